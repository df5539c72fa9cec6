// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MemoryListing.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "platform/DriveName.h"

namespace platform
{

// Keeps a tree of folders per drive letter, filled by the setup calls and read through handles as
// a walk reads a disk. FolderOf finds or builds folders for the setup calls; OpenFolder and
// OpenSubFolder go down the tree themselves, to report the exact error, and end in Open, which
// maps a new handle to the folder. List copies the entries out and hands them to the visitor.
// Handles map to bare pointers, which stay valid because a CFolder lives on the heap in its own
// unique_ptr and no method here removes one. One mutex guards tree, handles and counters.
struct CMemoryListing::CFolder
{
    struct CEntry
    {
        std::string strName;
        bool bFolder = false;
        std::uint64_t nSize = 0;
        std::unique_ptr<CFolder> pFolder; // for a folder
    };
    std::vector<CEntry> entries;
    int nOpenError = 0;
    int nListError = 0;
    std::size_t nListErrorAfter = 0;

    // Compares bytes exactly, so case matters. Entries are added only after a search here, which
    // keeps names unique within a folder. The pointer holds until the next entry is added, since
    // the vector may then move its elements.
    CEntry* Find(std::string_view strName)
    {
        for (CEntry& e : entries)
            if (e.strName == strName)
                return &e;
        return nullptr;
    }
};

// Defaulted here, where CFolder is complete: destroying the unique_ptrs in m_drives needs its
// definition.
CMemoryListing::CMemoryListing() = default;
CMemoryListing::~CMemoryListing() = default;

// The caller holds m_mutex. Answers null for a path that does not parse, for a name on the way
// that is a file, and for a missing folder when bCreate is false. A failed call with bCreate
// leaves no new folder behind: below a folder just made there is no file to stop at.
CMemoryListing::CFolder* CMemoryListing::FolderOf(const std::string& strDrivePath, bool bCreate)
{
    const std::optional<CDriveName> path = CDriveName::ParsePath(strDrivePath);
    if (!path)
        return nullptr;
    // The subscript adds an empty slot for the letter even when bCreate is false, so a drive in
    // the map can have a null root; OpenFolder treats that as a missing drive.
    std::unique_ptr<CFolder>& pRoot = m_drives[path->Letter()];
    if (!pRoot)
    {
        if (!bCreate)
            return nullptr;
        pRoot = std::make_unique<CFolder>();
    }
    CFolder* pFolder = pRoot.get();
    for (const std::string& name : path->Names())
    {
        CFolder::CEntry* pEntry = pFolder->Find(name);
        if (!pEntry)
        {
            if (!bCreate)
                return nullptr;
            CFolder::CEntry& e = pFolder->entries.emplace_back();
            e.strName.assign(name);
            e.bFolder = true;
            e.pFolder = std::make_unique<CFolder>();
            pEntry = &e;
        }
        if (!pEntry->bFolder)
            return nullptr;
        pFolder = pEntry->pFolder.get();
    }
    return pFolder;
}

bool CMemoryListing::AddFolder(const std::string& strDrivePath)
{
    std::lock_guard lock(m_mutex);
    return FolderOf(strDrivePath, true) != nullptr;
}

bool CMemoryListing::AddFile(const std::string& strDrivePath, std::uint64_t nSize)
{
    // "C:/a/b.txt" splits into the folder "C:/a" and the name "b.txt"; a path without a slash, or
    // ending in one, is refused.
    const std::size_t nSlash = strDrivePath.rfind('/');
    if (nSlash == std::string::npos || nSlash + 1 == strDrivePath.size())
        return false;
    const std::string_view name = std::string_view(strDrivePath).substr(nSlash + 1);
    // The last name does not go through ParsePath, so the two names that a listing leaves out are
    // refused here.
    if (name == "." || name == "..")
        return false;
    std::lock_guard lock(m_mutex);
    CFolder* pFolder = FolderOf(strDrivePath.substr(0, nSlash), true);
    if (!pFolder)
        return false;
    if (CFolder::CEntry* pEntry = pFolder->Find(name))
    {
        if (pEntry->bFolder)
            return false;
        // Adding a file again changes its size and keeps its place in the listing order.
        pEntry->nSize = nSize;
        return true;
    }
    CFolder::CEntry& e = pFolder->entries.emplace_back();
    e.strName.assign(name);
    e.nSize = nSize;
    return true;
}

// The folder must exist already. The error stops later opens of it and OpenFolder calls for paths
// below it; handles already open go on working, and nErr 0 lifts it.
bool CMemoryListing::SetOpenError(const std::string& strDrivePath, int nErr)
{
    std::lock_guard lock(m_mutex);
    CFolder* pFolder = FolderOf(strDrivePath, false);
    if (!pFolder)
        return false;
    pFolder->nOpenError = nErr;
    return true;
}

bool CMemoryListing::SetListError(const std::string& strDrivePath, std::size_t nEntries, int nErr)
{
    std::lock_guard lock(m_mutex);
    CFolder* pFolder = FolderOf(strDrivePath, false);
    if (!pFolder)
        return false;
    pFolder->nListError = nErr;
    pFolder->nListErrorAfter = nEntries;
    return true;
}

int CMemoryListing::OpenHandles() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_handles.size());
}

std::uint64_t CMemoryListing::Opens() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpens;
}

// The caller holds m_mutex and passes a folder that exists. A refused open uses up no handle
// number and is not counted in Opens().
FolderHandle CMemoryListing::Open(CFolder* pFolder, int* pErr)
{
    if (pFolder->nOpenError != 0)
    {
        if (pErr)
            *pErr = pFolder->nOpenError;
        return kInvalidFolder;
    }
    const FolderHandle h = m_hNext++;
    m_handles.emplace(h, pFolder);
    ++m_nOpens;
    return h;
}

FolderHandle CMemoryListing::OpenFolder(const std::string& strDrivePath, int* pErr)
{
    const std::optional<CDriveName> path = CDriveName::ParsePath(strDrivePath);
    std::lock_guard lock(m_mutex);
    if (!path)
    {
        if (pErr)
            *pErr = EINVAL;
        return kInvalidFolder;
    }
    const std::vector<std::string>& names = path->Names();
    const auto it = m_drives.find(path->Letter());
    CFolder* pFolder = it != m_drives.end() ? it->second.get() : nullptr;
    // Down one name at a time, as the real one goes: a folder on the way that
    // cannot be opened stops it.
    for (std::size_t i = 0; pFolder && i <= names.size(); ++i)
    {
        if (pFolder->nOpenError != 0)
            break;
        // i runs one past the last name, so the target's own error is checked before it opens:
        // "C:/a/b" finds a at 0 and b at 1 and opens at 2, while "C:" opens at 0.
        if (i == names.size())
            return Open(pFolder, pErr);
        CFolder::CEntry* pEntry = pFolder->Find(names[i]);
        if (pEntry && !pEntry->bFolder)
        {
            if (pErr)
                *pErr = ENOTDIR;
            return kInvalidFolder;
        }
        pFolder = pEntry ? pEntry->pFolder.get() : nullptr;
    }
    // A folder is left here only when its open error broke the loop; null means the drive or a
    // name is missing.
    if (pErr)
        *pErr = pFolder ? pFolder->nOpenError : ENOENT;
    return kInvalidFolder;
}

FolderHandle CMemoryListing::OpenSubFolder(FolderHandle hParent, std::string_view strName,
                                           int* pErr)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_handles.find(hParent);
    if (it == m_handles.end())
    {
        if (pErr)
            *pErr = EBADF;
        return kInvalidFolder;
    }
    // Starts from the open parent, so an error set on the parent or above it since then plays no
    // part.
    CFolder::CEntry* pEntry = it->second->Find(strName);
    if (!pEntry || !pEntry->bFolder)
    {
        if (pErr)
            *pErr = pEntry ? ENOTDIR : ENOENT;
        return kInvalidFolder;
    }
    return Open(pEntry->pFolder.get(), pErr);
}

bool CMemoryListing::List(FolderHandle h, const EntryVisitor& visit, int* pErr)
{
    // A copy, so the visitor runs without the lock and may call back in.
    std::vector<ListEntry> entries;
    std::vector<std::string> names;
    int nListError = 0;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(h);
        if (it == m_handles.end())
        {
            if (pErr)
                *pErr = EBADF;
            return false;
        }
        const CFolder& folder = *it->second;
        std::size_t n = folder.entries.size();
        if (folder.nListError != 0)
        {
            // With five entries and an error after two, two are delivered and then the call fails;
            // a limit above five delivers all five and still fails.
            n = std::min(n, folder.nListErrorAfter);
            nListError = folder.nListError;
        }
        names.reserve(n);
        entries.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
        {
            const CFolder::CEntry& e = folder.entries[i];
            names.push_back(e.strName);
            entries.push_back(ListEntry{{}, e.bFolder, e.nSize});
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        // The view points into names, a copy that lasts until List returns, so it holds even if
        // the visitor changes the tree or closes h.
        entries[i].name = names[i];
        // A visitor that stops early gets true even when a list error is set, since the walk did
        // not reach it.
        if (!visit(entries[i]))
            return true;
    }
    if (nListError != 0)
    {
        if (pErr)
            *pErr = nListError;
        return false;
    }
    return true;
}

void CMemoryListing::CloseFolder(FolderHandle h)
{
    std::lock_guard lock(m_mutex);
    // An unknown or already closed handle is ignored.
    m_handles.erase(h);
}

} // namespace platform
