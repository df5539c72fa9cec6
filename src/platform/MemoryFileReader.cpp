// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MemoryFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform
{

// Serves opens and reads from a table of paths, which holds a size, error settings and a byte
// count for each. An open by folder handle turns the handle into a path and then shares Open with
// the open by path; the new handle gets its own position, which Read moves on. One mutex guards
// the table, the handles and the hooks. The hooks and the resolver are copied out under it and run
// without it, because a hook that calls back into the reader would otherwise lock a std::mutex its
// thread already holds.
CMemoryFileReader::CMemoryFileReader(FolderResolver folderOf) : m_folderOf(std::move(folderOf))
{
}

CMemoryFileReader::CMemoryFileReader(IListingBackend& listing)
    : m_pListing(std::make_unique<CFolderPathListing>(listing))
{
    // The resolver keeps the bare pointer, which stays valid because m_pListing owns the object on
    // the heap and is not replaced later.
    CFolderPathListing* pTracker = m_pListing.get();
    m_folderOf = [pTracker](FolderHandle h) { return pTracker->PathOf(h); };
}

void CMemoryFileReader::AddFile(const std::string& strPath, std::uint64_t nBytes)
{
    std::lock_guard lock(m_mutex);
    // Creates the entry or changes its size only, so errors set earlier for the path stay and the
    // setup calls may come in either order. A new size also reaches handles already open, at their
    // next read.
    m_files[strPath].nBytes = nBytes;
}

void CMemoryFileReader::FailOpen(const std::string& strPath, int nErr)
{
    std::lock_guard lock(m_mutex);
    // A path not added before becomes a file of 0 bytes here.
    m_files[strPath].nOpenErr = nErr;
}

void CMemoryFileReader::FailReadAt(const std::string& strPath, std::uint64_t nOffset, int nErr)
{
    std::lock_guard lock(m_mutex);
    CFile& f = m_files[strPath];
    // Has an effect only below the file's size: with nOffset at or past it, reads reach the end
    // without an error.
    f.nFailAt = nOffset;
    f.nReadErr = nErr;
}

void CMemoryFileReader::SetReadHook(std::function<void(std::uint64_t)> hook)
{
    std::lock_guard lock(m_mutex);
    m_readHook = std::move(hook);
}

std::vector<std::string> CMemoryFileReader::Opened() const
{
    std::lock_guard lock(m_mutex);
    return m_opened;
}

std::uint64_t CMemoryFileReader::BytesRead(const std::string& strPath) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_files.find(strPath);
    return it == m_files.end() ? 0 : it->second.nBytesRead;
}

int CMemoryFileReader::OpenHandles() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_open.size());
}

FileHandle CMemoryFileReader::OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr)
{
    FolderResolver folderOf;
    {
        std::lock_guard lock(m_mutex);
        folderOf = m_folderOf;
    }
    const std::string strFolder = folderOf ? folderOf(hFolder) : std::string();
    // These cases end before Open, so the open hook does not hear of them.
    if (strFolder.empty() || strName.empty() || strName.find('/') != std::string_view::npos)
    {
        if (pErr)
            *pErr = EBADF;
        return kInvalidFile;
    }
    return Open(strFolder + "/" + std::string(strName), pErr);
}

FileHandle CMemoryFileReader::OpenPath(const std::string& strNativePath, int* pErr)
{
    return Open(strNativePath, pErr);
}

void CMemoryFileReader::SetOpenHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard lock(m_mutex);
    m_openHook = std::move(hook);
}

FileHandle CMemoryFileReader::Open(const std::string& strPath, int* pErr)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(m_mutex);
        hook = m_openHook;
    }
    if (hook)
        hook(strPath);
    std::lock_guard lock(m_mutex);
    // Looked up after the hook, so a hook that calls AddFile or FailOpen for this very path
    // decides how this open ends.
    auto it = m_files.find(strPath);
    const int nErr = it == m_files.end() ? ENOENT : it->second.nOpenErr;
    if (nErr)
    {
        if (pErr)
            *pErr = nErr;
        return kInvalidFile;
    }
    const FileHandle h = m_nNext++;
    m_open[h] = COpen{strPath, 0};
    m_opened.push_back(strPath);
    return h;
}

bool CMemoryFileReader::Read(FileHandle h, void* pBuffer, std::uint32_t nBytes,
                             std::uint32_t* pRead, int* pErr)
{
    std::function<void(std::uint64_t)> hook;
    std::uint64_t nReads;
    {
        std::lock_guard lock(m_mutex);
        hook = m_readHook;
        // Taken before the handle is checked, so failing requests count too; the first one passes
        // 0 to the hook.
        nReads = m_nReads++;
    }
    if (hook)
        hook(nReads);
    std::lock_guard lock(m_mutex);
    if (pRead)
        *pRead = 0;
    // Looked up after the hook, which may have closed h.
    auto itOpen = m_open.find(h);
    if (itOpen == m_open.end())
    {
        if (pErr)
            *pErr = EBADF;
        return false;
    }
    COpen& o = itOpen->second;
    CFile& f = m_files[o.strPath];
    // AddFile can shrink a file below nPos; the comparison keeps the unsigned difference from
    // wrapping.
    const std::uint64_t nLeft = f.nBytes > o.nPos ? f.nBytes - o.nPos : 0;
    std::uint64_t nCount = std::min<std::uint64_t>(nBytes, nLeft);
    bool bFail = false;
    // With size 100, the bad spot at 60 and requests of 40, the first read delivers 40, the second
    // is cut to 20 and the third fails. The position stays at 60, so trying again fails again.
    if (f.nReadErr && o.nPos + nCount > f.nFailAt)
    {
        // Deliver what lies before the bad spot first, as a disk would.
        nCount = f.nFailAt > o.nPos ? f.nFailAt - o.nPos : 0;
        bFail = nCount == 0;
    }
    if (bFail)
    {
        if (pErr)
            *pErr = f.nReadErr;
        return false;
    }
    // At the end of the file nCount is 0 and the read succeeds with *pRead 0, which is how a
    // caller sees the end.
    std::memset(pBuffer, 0, static_cast<std::size_t>(nCount));
    o.nPos += nCount;
    f.nBytesRead += nCount;
    if (pRead)
        *pRead = static_cast<std::uint32_t>(nCount);
    return true;
}

void CMemoryFileReader::Close(FileHandle h)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(h);
}

} // namespace platform
