// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File reads held in memory, for tests of the Real test's walk.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileReader.h"
#include "platform/FolderPathListing.h"

namespace platform
{

// The in-memory backend. Files are named by drive path, their folder's path
// and their name joined by '/' ("C:/a/b.txt", "C:/top.txt"); the contents are
// nBytes of zeros, which may differ from the size a listing states. OpenPath
// takes the drive path itself. OpenFile needs to know which folder a handle
// stands for: either from a resolver, or, given the listing the walk uses, by
// installing Listing() as the listing backend instead.
class CMemoryFileReader final : public IFileReaderBackend
{
public:
    using FolderResolver = std::function<std::string(FolderHandle)>;
    explicit CMemoryFileReader(FolderResolver folderOf);
    explicit CMemoryFileReader(IListingBackend& listing);
    // The listing to install beside this reader (see above); only with the
    // second constructor.
    IListingBackend& Listing() { return *m_pListing; }

    void AddFile(const std::string& strPath, std::uint64_t nBytes);
    // Opening strPath fails with nErr.
    void FailOpen(const std::string& strPath, int nErr);
    // The read that would pass nOffset fails with nErr (bytes before it are delivered).
    void FailReadAt(const std::string& strPath, std::uint64_t nOffset, int nErr);
    // Called before every read request with the count of requests made so far
    // in all files, on the reading thread (a test aborts a run from here).
    void SetReadHook(std::function<void(std::uint64_t)> hook);
    // Called before every open with the path, on the opening thread.
    void SetOpenHook(std::function<void(const std::string&)> hook);

    // Paths opened successfully, in order.
    std::vector<std::string> Opened() const;
    std::uint64_t BytesRead(const std::string& strPath) const;
    // Handles opened and not closed yet.
    int OpenHandles() const;

    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override;
    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override;
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override;
    void Close(FileHandle h) override;

private:
    struct CFile
    {
        std::uint64_t nBytes = 0;
        int nOpenErr = 0;
        std::uint64_t nFailAt = UINT64_MAX;
        int nReadErr = 0;
        std::uint64_t nBytesRead = 0;
    };
    struct COpen
    {
        std::string strPath;
        std::uint64_t nPos = 0;
    };
    FileHandle Open(const std::string& strPath, int* pErr);

    mutable std::mutex m_mutex;
    std::unique_ptr<CFolderPathListing> m_pListing;
    FolderResolver m_folderOf;
    std::function<void(std::uint64_t)> m_readHook;
    std::function<void(const std::string&)> m_openHook;
    std::map<std::string, CFile> m_files;
    std::map<FileHandle, COpen> m_open;
    std::vector<std::string> m_opened;
    FileHandle m_nNext = 1;
    std::uint64_t m_nReads = 0;
};

} // namespace platform
