#pragma once
// File reads for the Real test. A file is opened relative to the folder handle
// of its listing (see Listing.h), so depth is not limited by PATH_MAX, or by a
// native path. Opening never follows a symbolic link and refuses anything but a
// regular file (a FIFO or a device would block or never end). The file's
// cached pages are dropped before it is read, so a repeated run measures the
// disk and not memory. The operations go through a replaceable backend: the
// Linux one, or an in-memory table for tests with failures to inject.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Listing.h"

namespace platform
{

using FileHandle = int;
inline constexpr FileHandle kInvalidFile = -1;

class IFileReaderBackend
{
public:
    virtual ~IFileReaderBackend() = default;
    // Opens the file strName of an open folder for reading. kInvalidFile with
    // *pErr (errno) on failure.
    virtual FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) = 0;
    // The same by a native path.
    virtual FileHandle OpenPath(const std::string& strNativePath, int* pErr) = 0;
    // Reads up to nBytes from the current position into pBuffer. *pRead gets
    // the bytes read, 0 at the end of the file. False with *pErr on error.
    virtual bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
                      int* pErr) = 0;
    virtual void Close(FileHandle h) = 0;
};

// Whether a failed call's error says that the drive stopped delivering data
// (its disk fails, its share's server or connection is gone, the device went
// away) rather than that one file or folder cannot be read (no right to it,
// its name gone, not a regular file).
bool DriveStopped(int nErr);

// The Linux backend, the default. An open answers EINVAL for anything but a
// regular file, so a socket's or a device node's ENXIO or ENODEV is not
// taken for the drive's.
IFileReaderBackend& LinuxFileReaderBackend();
// The backend in use. Tests may replace it; nullptr restores the default.
// Answers the one that was in place (nullptr for the default).
IFileReaderBackend& FileReaderBackend();
IFileReaderBackend* SetFileReaderBackend(IFileReaderBackend* pBackend);
using CScopedFileReaderBackend = CScopedBackend<IFileReaderBackend, SetFileReaderBackend>;

// Passes every call to another file reader (by default the one in place when
// it was made); a stand-in overrides only the calls it watches or changes.
class CFileReaderForwarder : public IFileReaderBackend
{
public:
    explicit CFileReaderForwarder(IFileReaderBackend& inner = FileReaderBackend()) : m_inner(inner)
    {
    }
    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override
    {
        return m_inner.OpenFile(hFolder, strName, pErr);
    }
    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        return m_inner.OpenPath(strNativePath, pErr);
    }
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        return m_inner.Read(h, pBuffer, nBytes, pRead, pErr);
    }
    void Close(FileHandle h) override { m_inner.Close(h); }

protected:
    IFileReaderBackend& Inner() const { return m_inner; }

private:
    IFileReaderBackend& m_inner;
};

// A listing that passes every call to another one and remembers the drive
// path of each handle it opened, so a memory file reader knows which folder
// a handle stands for.
class CFolderPathListing final : public CListingForwarder
{
public:
    explicit CFolderPathListing(IListingBackend& inner) : CListingForwarder(inner) {}
    // Empty for a handle that is not open.
    std::string PathOf(FolderHandle h) const;

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override;
    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override;
    void CloseFolder(FolderHandle h) override;

private:
    mutable std::mutex m_mutex;
    std::map<FolderHandle, std::string> m_paths;
};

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

// A listing and a reader whose calls are all made, one after the other, on a
// helper thread, for a drive whose calls can hang (a network drive whose
// server does not answer). The caller waits for each call only so long: it
// gives the call up after dGiveUpSeconds, or half a second after
// stopRequested() turns true. From then on every call fails at once with
// ETIMEDOUT, and the helper is left to end by itself when the hung call
// returns; it still makes the closes handed to it, and closes what an open
// that was given up brings back, so nothing stays open. A buffer given to
// Read must outlive a hung call (the program's read buffer does).
class CGuardedCalls final : public IListingBackend, public IFileReaderBackend
{
public:
    CGuardedCalls(IListingBackend& listing, IFileReaderBackend& reader, double dGiveUpSeconds,
                  std::function<bool()> stopRequested);
    ~CGuardedCalls() override;
    CGuardedCalls(const CGuardedCalls&) = delete;
    CGuardedCalls& operator=(const CGuardedCalls&) = delete;

    // A call has been given up.
    bool GaveUp() const;

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override;
    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override;
    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr) override;
    void CloseFolder(FolderHandle h) override;
    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override;
    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override;
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override;
    void Close(FileHandle h) override;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

// Helper threads left behind by given-up calls whose call has not returned yet.
int GuardedCallsAbandoned();

} // namespace platform
