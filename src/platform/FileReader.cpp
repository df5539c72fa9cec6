#include "platform/FileReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/Clock.h"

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
        return Finish(::openat(hFolder, strCopy.c_str(), kFlags), hFolder, strCopy.c_str(), pErr);
    }

    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        return Finish(::open(strNativePath.c_str(), kFlags), AT_FDCWD, strNativePath.c_str(), pErr);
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

    static FileHandle Finish(int fd, int fdFolder, const char* pszName, int* pErr)
    {
        if (fd < 0)
        {
            const int nErr = errno;
            // A socket (ENXIO) or a device node without its driver (ENODEV,
            // ENXIO) refuses the open the way a lost drive would.
            struct stat st = {};
            if ((nErr == ENXIO || nErr == ENODEV) &&
                ::fstatat(fdFolder, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
                return Fail(EINVAL, pErr);
            return Fail(nErr, pErr);
        }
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

bool DriveStopped(int nErr)
{
    // The disk failed to deliver; the device or its medium went away; the
    // share's handles, connection or server are gone.
    switch (nErr)
    {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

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

IFileReaderBackend* SetFileReaderBackend(IFileReaderBackend* pBackend)
{
    return g_pBackend.exchange(pBackend);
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
    const FolderHandle h = Inner().OpenFolder(strDrivePath, pErr);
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
    const FolderHandle h = Inner().OpenSubFolder(hParent, strName, pErr);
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

void CFolderPathListing::CloseFolder(FolderHandle h)
{
    {
        std::lock_guard lock(m_mutex);
        m_paths.erase(h);
    }
    Inner().CloseFolder(h);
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

// Calls through a helper thread.

namespace
{

std::atomic<int> g_nAbandoned{0};

// A helper thread that makes calls on the drive one after the other.
struct CAgentState
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::uint64_t nDone = 0;
    bool bQuit = false;
    bool bAbandoned = false;
};

void AgentLoop(std::shared_ptr<CAgentState> pState)
{
    std::unique_lock lock(pState->mutex);
    for (;;)
    {
        pState->wake.wait(lock, [&] { return !pState->tasks.empty() || pState->bQuit; });
        if (pState->tasks.empty())
            break;
        std::function<void()> task = std::move(pState->tasks.front());
        pState->tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
        ++pState->nDone;
        pState->wake.notify_all();
    }
    if (pState->bAbandoned)
        g_nAbandoned.fetch_sub(1);
}

double Seconds()
{
    return static_cast<double>(MonotonicMilliseconds()) / 1000.0;
}

} // namespace

class CGuardedCalls::CImpl
{
public:
    CImpl(IListingBackend& listing, IFileReaderBackend& reader, double dGiveUpSeconds,
          std::function<bool()> stopRequested)
        : m_listing(listing), m_reader(reader), m_dGiveUp(dGiveUpSeconds),
          m_stop(std::move(stopRequested)), m_pState(std::make_shared<CAgentState>())
    {
        try
        {
            m_thread = std::thread(AgentLoop, m_pState);
        }
        catch (const std::system_error&)
        {
            m_bGaveUp = true; // no helper: nothing can be called safely
        }
    }

    ~CImpl()
    {
        {
            std::lock_guard lock(m_pState->mutex);
            m_pState->bQuit = true;
            if (m_bGaveUp && m_thread.joinable())
            {
                m_pState->bAbandoned = true;
                g_nAbandoned.fetch_add(1);
            }
        }
        m_pState->wake.notify_all();
        if (!m_thread.joinable())
            return;
        if (m_bGaveUp)
            m_thread.detach(); // it ends when the hung call returns
        else
            m_thread.join();
    }

    bool GaveUp() const { return m_bGaveUp; }

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr)
    {
        auto p = std::make_shared<CResult>();
        auto& listing = m_listing;
        if (!Call(p,
                  [p, s = m_pState, &listing, strDrivePath]
                  {
                      Keep(*s, *p, listing.OpenFolder(strDrivePath, &p->nErr),
                           [&](int h) { listing.CloseFolder(h); });
                  }))
            return Refused<FolderHandle>(kInvalidFolder, pErr);
        return Answer(*p, pErr);
    }

    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr)
    {
        auto p = std::make_shared<CResult>();
        auto& listing = m_listing;
        if (!Call(p,
                  [p, s = m_pState, &listing, hParent, strCopy = std::string(strName)]
                  {
                      Keep(*s, *p, listing.OpenSubFolder(hParent, strCopy, &p->nErr),
                           [&](int h) { listing.CloseFolder(h); });
                  }))
            return Refused<FolderHandle>(kInvalidFolder, pErr);
        return Answer(*p, pErr);
    }

    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr)
    {
        auto p = std::make_shared<CResult>();
        auto& listing = m_listing;
        if (!Call(p,
                  [p, &listing, h]
                  {
                      p->bOk = listing.List(
                          h,
                          [&](const ListEntry& e)
                          {
                              p->entries.push_back(CEntry{std::string(e.name), e.bFolder, e.nSize});
                              return true;
                          },
                          &p->nErr);
                  }))
            return Refused(false, pErr);
        for (const CEntry& e : p->entries)
            if (!visit(ListEntry{e.strName, e.bFolder, e.nSize}))
                return true;
        if (!p->bOk && pErr)
            *pErr = p->nErr;
        return p->bOk;
    }

    void CloseFolder(FolderHandle h)
    {
        auto& listing = m_listing;
        Post([&listing, h] { listing.CloseFolder(h); });
    }

    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr)
    {
        auto p = std::make_shared<CResult>();
        auto& reader = m_reader;
        if (!Call(p,
                  [p, s = m_pState, &reader, hFolder, strCopy = std::string(strName)] {
                      Keep(*s, *p, reader.OpenFile(hFolder, strCopy, &p->nErr),
                           [&](int h) { reader.Close(h); });
                  }))
            return Refused<FileHandle>(kInvalidFile, pErr);
        return Answer(*p, pErr);
    }

    FileHandle OpenPath(const std::string& strNativePath, int* pErr)
    {
        auto p = std::make_shared<CResult>();
        auto& reader = m_reader;
        if (!Call(p,
                  [p, s = m_pState, &reader, strNativePath] {
                      Keep(*s, *p, reader.OpenPath(strNativePath, &p->nErr),
                           [&](int h) { reader.Close(h); });
                  }))
            return Refused<FileHandle>(kInvalidFile, pErr);
        return Answer(*p, pErr);
    }

    // pBuffer must outlive a hung call: it is the program's read buffer.
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead, int* pErr)
    {
        auto p = std::make_shared<CResult>();
        auto& reader = m_reader;
        if (!Call(p, [p, &reader, h, pBuffer, nBytes]
                  { p->bOk = reader.Read(h, pBuffer, nBytes, &p->nRead, &p->nErr); }))
        {
            if (pRead)
                *pRead = 0;
            return Refused(false, pErr);
        }
        if (pRead)
            *pRead = p->nRead;
        if (!p->bOk && pErr)
            *pErr = p->nErr;
        return p->bOk;
    }

    void Close(FileHandle h)
    {
        auto& reader = m_reader;
        Post([&reader, h] { reader.Close(h); });
    }

private:
    struct CEntry
    {
        std::string strName;
        bool bFolder;
        std::uint64_t nSize;
    };
    // Written by the helper; read by the walk only after the call returned.
    struct CResult
    {
        int h = -1;
        int nErr = 0;
        bool bOk = false;
        std::uint32_t nRead = 0;
        std::vector<CEntry> entries;
        bool bGivenUp = false; // under the helper's mutex
    };

    // Stores what an open gave; a handle that arrives after the walk gave the
    // call up is closed at once, so nothing stays open behind the run.
    template <class Closer> static void Keep(CAgentState& s, CResult& r, int h, Closer close)
    {
        bool bLate;
        {
            std::lock_guard lock(s.mutex);
            r.h = h;
            bLate = r.bGivenUp;
        }
        if (bLate && h >= 0)
            close(h);
    }

    template <class T> static T Refused(T value, int* pErr)
    {
        if (pErr)
            *pErr = ETIMEDOUT;
        return value;
    }
    static int Answer(const CResult& r, int* pErr)
    {
        if (r.h < 0 && pErr)
            *pErr = r.nErr;
        return r.h;
    }

    void Post(std::function<void()> task)
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_pState->mutex);
            m_pState->tasks.push_back(std::move(task));
            ++m_nQueued;
        }
        m_pState->wake.notify_all();
    }

    // Answers false when the call was not made or was given up.
    bool Call(const std::shared_ptr<CResult>& p, std::function<void()> task)
    {
        if (m_bGaveUp)
            return false;
        Post(std::move(task));
        const std::uint64_t nMine = m_nQueued;
        const double dStart = Seconds();
        std::unique_lock lock(m_pState->mutex);
        for (;;)
        {
            if (m_pState->wake.wait_for(lock, std::chrono::milliseconds(50),
                                        [&] { return m_pState->nDone >= nMine; }))
                return true;
            const double dWaited = Seconds() - dStart;
            // Abort and Cancel still act within about a second.
            if (dWaited >= m_dGiveUp || (m_stop && m_stop() && dWaited >= kStoppedGraceSeconds))
            {
                m_bGaveUp = true;
                p->bGivenUp = true;
                return false;
            }
        }
    }

    static constexpr double kStoppedGraceSeconds = 0.5;

    IListingBackend& m_listing;
    IFileReaderBackend& m_reader;
    const double m_dGiveUp;
    std::function<bool()> m_stop;
    std::shared_ptr<CAgentState> m_pState;
    std::thread m_thread;
    std::uint64_t m_nQueued = 0;
    bool m_bGaveUp = false;
};

CGuardedCalls::CGuardedCalls(IListingBackend& listing, IFileReaderBackend& reader,
                             double dGiveUpSeconds, std::function<bool()> stopRequested)
    : m_pImpl(std::make_unique<CImpl>(listing, reader, dGiveUpSeconds, std::move(stopRequested)))
{
}

CGuardedCalls::~CGuardedCalls() = default;

bool CGuardedCalls::GaveUp() const
{
    return m_pImpl->GaveUp();
}

FolderHandle CGuardedCalls::OpenFolder(const std::string& strDrivePath, int* pErr)
{
    return m_pImpl->OpenFolder(strDrivePath, pErr);
}

FolderHandle CGuardedCalls::OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr)
{
    return m_pImpl->OpenSubFolder(hParent, strName, pErr);
}

bool CGuardedCalls::List(FolderHandle h, const EntryVisitor& visit, int* pErr)
{
    return m_pImpl->List(h, visit, pErr);
}

void CGuardedCalls::CloseFolder(FolderHandle h)
{
    m_pImpl->CloseFolder(h);
}

FileHandle CGuardedCalls::OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr)
{
    return m_pImpl->OpenFile(hFolder, strName, pErr);
}

FileHandle CGuardedCalls::OpenPath(const std::string& strNativePath, int* pErr)
{
    return m_pImpl->OpenPath(strNativePath, pErr);
}

bool CGuardedCalls::Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
                         int* pErr)
{
    return m_pImpl->Read(h, pBuffer, nBytes, pRead, pErr);
}

void CGuardedCalls::Close(FileHandle h)
{
    m_pImpl->Close(h);
}

int GuardedCallsAbandoned()
{
    return g_nAbandoned.load();
}

} // namespace platform
