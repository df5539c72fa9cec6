#include "platform/FileReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

class CLinuxFileReader final : public IFileReaderBackend
{
public:
    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override
    {
        if (hFolder == kInvalidFolder || strName.empty() ||
            strName.find('/') != std::string_view::npos)
            return Fail(EINVAL, pErr);
        const std::string strCopy(strName); // openat wants the name NUL-terminated
        return Finish(::openat(hFolder, strCopy.c_str(), kFlags), pErr);
    }

    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        return Finish(::open(strNativePath.c_str(), kFlags), pErr);
    }

    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        ssize_t n;
        do
            n = ::read(h, pBuffer, nBytes);
        while (n < 0 && errno == EINTR);
        if (n < 0)
        {
            if (pErr)
                *pErr = errno;
            if (pRead)
                *pRead = 0;
            return false;
        }
        if (pRead)
            *pRead = static_cast<std::uint32_t>(n);
        return true;
    }

    void Close(FileHandle h) override
    {
        if (h != kInvalidFile)
            ::close(h);
    }

private:
    // O_NONBLOCK so that a FIFO cannot hang the open; it is cleared again for
    // the regular file that is all we read.
    static constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

    static FileHandle Finish(int fd, int* pErr)
    {
        if (fd < 0)
            return Fail(errno, pErr);
        struct stat st = {};
        int nErr = 0;
        if (::fstat(fd, &st) != 0)
            nErr = errno;
        else if (!S_ISREG(st.st_mode))
            nErr = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (nErr)
        {
            ::close(fd);
            return Fail(nErr, pErr);
        }
        const int nFlags = ::fcntl(fd, F_GETFL);
        if (nFlags >= 0)
            ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
        // Drop what the cache holds of the file so the read comes from the
        // disk, and ask for the read-ahead a sequential read deserves.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return fd;
    }

    static FileHandle Fail(int nErr, int* pErr)
    {
        if (pErr)
            *pErr = nErr;
        errno = nErr;
        return kInvalidFile;
    }
};

std::atomic<IFileReaderBackend*> g_pBackend{nullptr};

} // namespace

IFileReaderBackend& LinuxFileReaderBackend()
{
    static CLinuxFileReader backend;
    return backend;
}

IFileReaderBackend& FileReaderBackend()
{
    IFileReaderBackend* p = g_pBackend.load();
    return p ? *p : LinuxFileReaderBackend();
}

void SetFileReaderBackend(IFileReaderBackend* pBackend)
{
    g_pBackend.store(pBackend);
}

// The in-memory backend.

std::string CFolderPathListing::PathOf(FolderHandle h) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_paths.find(h);
    return it == m_paths.end() ? std::string() : it->second;
}

FolderHandle CFolderPathListing::OpenFolder(const std::string& strDrivePath, int* pErr)
{
    const FolderHandle h = m_inner.OpenFolder(strDrivePath, pErr);
    if (h != kInvalidFolder)
    {
        std::lock_guard lock(m_mutex);
        m_paths[h] = strDrivePath;
    }
    return h;
}

FolderHandle CFolderPathListing::OpenSubFolder(FolderHandle hParent, std::string_view strName,
                                               int* pErr)
{
    const FolderHandle h = m_inner.OpenSubFolder(hParent, strName, pErr);
    if (h != kInvalidFolder)
    {
        std::string strPath = PathOf(hParent);
        strPath += '/';
        strPath += strName;
        std::lock_guard lock(m_mutex);
        m_paths[h] = std::move(strPath);
    }
    return h;
}

bool CFolderPathListing::List(FolderHandle h, const EntryVisitor& visit, int* pErr)
{
    return m_inner.List(h, visit, pErr);
}

void CFolderPathListing::CloseFolder(FolderHandle h)
{
    {
        std::lock_guard lock(m_mutex);
        m_paths.erase(h);
    }
    m_inner.CloseFolder(h);
}

CMemoryFileReader::CMemoryFileReader(FolderResolver folderOf) : m_folderOf(std::move(folderOf))
{
}

CMemoryFileReader::CMemoryFileReader(IListingBackend& listing)
    : m_pListing(std::make_unique<CFolderPathListing>(listing))
{
    CFolderPathListing* pTracker = m_pListing.get();
    m_folderOf = [pTracker](FolderHandle h) { return pTracker->PathOf(h); };
}

void CMemoryFileReader::AddFile(const std::string& strPath, std::uint64_t nBytes)
{
    std::lock_guard lock(m_mutex);
    m_files[strPath].nBytes = nBytes;
}

void CMemoryFileReader::FailOpen(const std::string& strPath, int nErr)
{
    std::lock_guard lock(m_mutex);
    m_files[strPath].nOpenErr = nErr;
}

void CMemoryFileReader::FailReadAt(const std::string& strPath, std::uint64_t nOffset, int nErr)
{
    std::lock_guard lock(m_mutex);
    CFile& f = m_files[strPath];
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

FileHandle CMemoryFileReader::Open(const std::string& strPath, int* pErr)
{
    std::lock_guard lock(m_mutex);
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
        nReads = m_nReads++;
    }
    if (hook)
        hook(nReads);
    std::lock_guard lock(m_mutex);
    if (pRead)
        *pRead = 0;
    auto itOpen = m_open.find(h);
    if (itOpen == m_open.end())
    {
        if (pErr)
            *pErr = EBADF;
        return false;
    }
    COpen& o = itOpen->second;
    CFile& f = m_files[o.strPath];
    const std::uint64_t nLeft = f.nBytes > o.nPos ? f.nBytes - o.nPos : 0;
    std::uint64_t nCount = std::min<std::uint64_t>(nBytes, nLeft);
    bool bFail = false;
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
