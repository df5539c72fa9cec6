// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A listing backend over an in-memory table of folders, files and sizes, for
// tests of the survey and of what is built on it. Failures a real file system
// only shows by chance (a folder removed between its parent's listing and its
// own, a listing that breaks off) are set per folder. Safe to use from several
// threads at once.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/Listing.h"

namespace platform
{

class CMemoryListing final : public IListingBackend
{
public:
    CMemoryListing();
    ~CMemoryListing() override;
    CMemoryListing(const CMemoryListing&) = delete;
    CMemoryListing& operator=(const CMemoryListing&) = delete;

    // Drive paths ("C:", "C:/a/b"); the folders on the way are created. Entries
    // list in the order they were first added. Adding a file again sets its size.
    // False for what is not a drive path or clashes with an entry of the other kind.
    bool AddFolder(const std::string& strDrivePath);
    bool AddFile(const std::string& strDrivePath, std::uint64_t nSize);

    // Opening the folder fails with nErr (errno) from now on: EACCES for an
    // unreadable folder, ENOENT for one removed after its parent was listed,
    // EXDEV for another volume mounted there. 0 clears it.
    bool SetOpenError(const std::string& strDrivePath, int nErr);
    // Listing the folder delivers its first nEntries entries, then fails with nErr.
    bool SetListError(const std::string& strDrivePath, std::size_t nEntries, int nErr);

    // Handles opened and not yet closed (a walk must leave none).
    int OpenHandles() const;
    // Successful opens so far.
    std::uint64_t Opens() const;

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override;
    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override;
    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr) override;
    void CloseFolder(FolderHandle h) override;

private:
    struct CFolder;
    CFolder* FolderOf(const std::string& strDrivePath, bool bCreate);
    FolderHandle Open(CFolder* pFolder, int* pErr);

    mutable std::mutex m_mutex;
    std::map<char, std::unique_ptr<CFolder>> m_drives;
    std::unordered_map<FolderHandle, CFolder*> m_handles;
    FolderHandle m_hNext = 1;
    std::uint64_t m_nOpens = 0;
};

} // namespace platform
