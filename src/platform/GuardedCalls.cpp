#include "platform/GuardedCalls.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Clock.h"

namespace platform
{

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
