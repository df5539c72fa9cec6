/*
 * Times the reading of the files in the ticked folders of a tree and turns the result into a
 * report or a refusal message. RunRealRead starts the timer, lets CRealWalk go through the tree,
 * and collects totals and stop flags into a CRealRun, which the functions at the end judge and
 * format. When the drive may hang, the walk's calls pass through CGuardedCalls, which makes them
 * on a helper thread and stops waiting after a limit. State shared with that helper sits in
 * CAgentState under its mutex; progress goes out through CRealProgress.
 */
#include "measure/RealTest.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "app/SharedState.h"
#include "measure/FileSurvey.h"
#include "measure/FolderTree.h"
#include "measure/ImageTest.h"
#include "measure/Stopwatch.h"
#include "measure/Timer.h"
#include "platform/FileReader.h"
#include "platform/Listing.h"
#include "platform/Volumes.h"

std::atomic<bool> g_bTestRunning{false};

std::string CRealProgress::File() const
{
    std::lock_guard lock(m_mutex);
    return m_strFile;
}

void CRealProgress::SetFile(std::string_view strName)
{
    {
        std::lock_guard lock(m_mutex);
        m_strFile.assign(strName.data(), strName.size());
    }
    // Raised only after the name is stored, so a reader that acquires the new number and then
    // calls File gets this name or a later one.
    m_nFileSeq.fetch_add(1, std::memory_order_release);
}

void CRealProgress::Reset()
{
    nFolders.store(0);
    nFiles.store(0);
    nKB.store(0);
    SetFile({});
}

namespace
{

bool Stopped()
{
    return g_bAbort.load() || g_bCancel.load();
}

// Counts helper threads left behind in a hung call: ~CGuardedCalls raises it, and AgentLoop lowers
// it when such a thread finally ends.
std::atomic<int> g_nAbandoned{0};

// A helper thread that makes calls on the drive one after the other.
struct CAgentState
{
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    // Tasks finished so far. Call compares it with the number of tasks queued, which works because
    // a single helper runs them in order.
    std::uint64_t nDone = 0;
    bool bQuit = false;
    bool bAbandoned = false;
};

// The state is held by shared_ptr because a detached helper goes on using it after the
// CGuardedCalls that created it is gone.
void AgentLoop(std::shared_ptr<CAgentState> pState)
{
    std::unique_lock lock(pState->mutex);
    for (;;)
    {
        pState->wake.wait(lock, [&] { return !pState->tasks.empty() || pState->bQuit; });
        // bQuit alone does not end the loop; the queue must be empty too, so closes posted before
        // the quit are still made.
        if (pState->tasks.empty())
            break;
        std::function<void()> task = std::move(pState->tasks.front());
        pState->tasks.pop_front();
        // The mutex is released during the task. Otherwise a hung call would keep Call from waking
        // to give up, and Keep, which takes the same mutex inside a task, would deadlock.
        lock.unlock();
        task();
        lock.lock();
        ++pState->nDone;
        pState->wake.notify_all();
    }
    // Still under the mutex. The destructor sets bAbandoned and raises the count under it as well,
    // so the count cannot be lowered before it was raised.
    if (pState->bAbandoned)
        g_nAbandoned.fetch_sub(1);
}

// The listing and the reader of a run with every call made on the helper
// thread. A call the walk has given up makes every later one fail at once
// with ETIMEDOUT; closes are still handed to the helper, which makes them
// once the hung call has returned.
class CGuardedCalls final : public platform::IListingBackend, public platform::IFileReaderBackend
{
public:
    CGuardedCalls(platform::IListingBackend& listing, platform::IFileReaderBackend& reader,
                  double dGiveUpSeconds)
        : m_listing(listing), m_reader(reader), m_dGiveUp(dGiveUpSeconds),
          m_pState(std::make_shared<CAgentState>())
    {
        try
        {
            m_thread = std::thread(AgentLoop, m_pState);
        }
        catch (const std::system_error&)
        {
            // With this set, Call refuses each open, list and read with ETIMEDOUT, and Post drops
            // closes because there is no thread to join.
            m_bGaveUp = true; // no helper: nothing can be called safely
        }
    }

    // Ends the helper in one of two ways: after a normal run it is joined once the queue is
    // drained; after a given-up call it is detached, since a join would hang as long as the call
    // does.
    ~CGuardedCalls()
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

    platform::FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override
    {
        auto p = std::make_shared<CResult>();
        // The task captures the backend itself and not this, because it may still run after this
        // object has been destroyed. The backend must therefore outlive any abandoned helper.
        auto& listing = m_listing;
        if (!Call(p,
                  [p, s = m_pState, &listing, strDrivePath]
                  {
                      Keep(*s, *p, listing.OpenFolder(strDrivePath, &p->nErr),
                           [&](int h) { listing.CloseFolder(h); });
                  }))
            return Refused<platform::FolderHandle>(platform::kInvalidFolder, pErr);
        return Answer(*p, pErr);
    }

    platform::FolderHandle OpenSubFolder(platform::FolderHandle hParent, std::string_view strName,
                                         int* pErr) override
    {
        auto p = std::make_shared<CResult>();
        auto& listing = m_listing;
        // The name is copied into the task, as the caller's view may be gone by the time a
        // given-up call gets its turn.
        if (!Call(p,
                  [p, s = m_pState, &listing, hParent, strCopy = std::string(strName)]
                  {
                      Keep(*s, *p, listing.OpenSubFolder(hParent, strCopy, &p->nErr),
                           [&](int h) { listing.CloseFolder(h); });
                  }))
            return Refused<platform::FolderHandle>(platform::kInvalidFolder, pErr);
        return Answer(*p, pErr);
    }

    // Collects the whole folder on the helper and calls the visitor afterwards on the walk's
    // thread. The visitor opens and reads files through this same helper, so running it inside the
    // task would wait for a thread that is busy with that very task.
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        auto p = std::make_shared<CResult>();
        auto& listing = m_listing;
        if (!Call(p,
                  [p, &listing, h]
                  {
                      p->bOk = listing.List(
                          h,
                          [&](const platform::ListEntry& e)
                          {
                              p->entries.push_back(CEntry{std::string(e.name), e.bFolder, e.nSize});
                              return true;
                          },
                          &p->nErr);
                  }))
            return Refused(false, pErr);
        // Entries gathered before a failed listing are still visited, and the error is reported
        // after them. A visitor that stops early makes the result true.
        for (const CEntry& e : p->entries)
            if (!visit(platform::ListEntry{e.strName, e.bFolder, e.nSize}))
                return true;
        if (!p->bOk && pErr)
            *pErr = p->nErr;
        return p->bOk;
    }

    void CloseFolder(platform::FolderHandle h) override
    {
        auto& listing = m_listing;
        // Nobody waits for a close, so a slow one delays only the next call that needs an answer.
        Post([&listing, h] { listing.CloseFolder(h); });
    }

    platform::FileHandle OpenFile(platform::FolderHandle hFolder, std::string_view strName,
                                  int* pErr) override
    {
        auto p = std::make_shared<CResult>();
        auto& reader = m_reader;
        if (!Call(p,
                  [p, s = m_pState, &reader, hFolder, strCopy = std::string(strName)] {
                      Keep(*s, *p, reader.OpenFile(hFolder, strCopy, &p->nErr),
                           [&](int h) { reader.Close(h); });
                  }))
            return Refused<platform::FileHandle>(platform::kInvalidFile, pErr);
        return Answer(*p, pErr);
    }

    platform::FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        auto p = std::make_shared<CResult>();
        auto& reader = m_reader;
        if (!Call(p,
                  [p, s = m_pState, &reader, strNativePath] {
                      Keep(*s, *p, reader.OpenPath(strNativePath, &p->nErr),
                           [&](int h) { reader.Close(h); });
                  }))
            return Refused<platform::FileHandle>(platform::kInvalidFile, pErr);
        return Answer(*p, pErr);
    }

    // pBuffer must outlive a hung call: it is the program's read buffer.
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        auto p = std::make_shared<CResult>();
        auto& reader = m_reader;
        // The byte count and error go into the shared result, not into the caller's variables,
        // which may no longer exist when a late read returns.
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

    void Close(platform::FileHandle h) override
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
        // Closed directly, as this already runs on the helper, and after the mutex is released, so
        // that a slow close does not block the walk.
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
        // *pErr is written only on failure; after a successful open it keeps its old value.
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
            // Changed only here, on the walk's thread, which lets Call read it without the mutex.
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
        // This call's place in the queue. If one open is done and two closes are queued behind it,
        // a read becomes number 4 and is answered when nDone reaches 4, so time spent on those
        // closes counts towards its limit.
        const std::uint64_t nMine = m_nQueued;
        const double dStart = StopwatchNow();
        std::unique_lock lock(m_pState->mutex);
        for (;;)
        {
            // Waits in slices of 50 ms because setting the abort or cancel flag does not notify
            // this condition; the flags are looked at between slices.
            if (m_pState->wake.wait_for(lock, std::chrono::milliseconds(50),
                                        [&] { return m_pState->nDone >= nMine; }))
                return true;
            const double dWaited = StopwatchNow() - dStart;
            // Abort and Cancel still act within about a second.
            if (dWaited >= m_dGiveUp || (Stopped() && dWaited >= kStoppedGraceSeconds))
            {
                m_bGaveUp = true;
                // Set while the mutex is held, so that Keep, finishing later, sees it and closes
                // the handle nobody will take.
                p->bGivenUp = true;
                return false;
            }
        }
    }

    static constexpr double kStoppedGraceSeconds = 0.5;

    platform::IListingBackend& m_listing;
    platform::IFileReaderBackend& m_reader;
    const double m_dGiveUp;
    std::shared_ptr<CAgentState> m_pState;
    std::thread m_thread;
    std::uint64_t m_nQueued = 0;
    // Used by the walk's thread only and never reset: one given-up call ends the use of this
    // object for anything but closes.
    bool m_bGaveUp = false;
};

// The walk over the tree's flat depth-first arrays. Folder handles of the
// items on the way down to the current one are opened when a ticked item
// first needs them and closed when the walk leaves them, so a ticked folder
// deep in the tree is opened relative to its parent, never by a long path,
// and an unticked one is never opened at all.
class CRealWalk
{
public:
    CRealWalk(const CFolderTree& tree, const std::string& strRoot, CRealProgress* pProgress,
              platform::IListingBackend& listing, platform::IFileReaderBackend& reader,
              const CGuardedCalls* pGuard)
        : m_tree(tree), m_strRoot(strRoot), m_pProgress(pProgress), m_listing(listing),
          m_reader(reader), m_pGuard(pGuard)
    {
    }
    ~CRealWalk() { Truncate(0); }

    // Answers whether a ticked item was reached.
    bool Run()
    {
        bool bFolderChecked = false;
        const std::int32_t nCount = m_tree.Count();
        for (std::int32_t i = 0; i < nCount; ++i)
        {
            if (Stopped() || GaveUp())
                break;
            // The path is cut to the item's depth, so the item lands at index Level + 1. After an
            // item at level 1 (index 2), one at level 0 cuts the path to a single step, closing
            // the deeper handles, and becomes index 1. An item at level -1 lands at index 0, where
            // Handle opens the root.
            const std::size_t nDepth = static_cast<std::size_t>(m_tree.Level(i) + 1);
            Truncate(nDepth);
            // Added whether ticked or not, since a ticked item further down needs it as a parent.
            // No folder is opened yet.
            m_path.push_back(CStep{i, platform::kInvalidFolder, false});
            if (!m_tree.GetCheck(i))
                continue;
            if (Stopped())
                break;
            // Set before the open, so a ticked folder that cannot be opened still counts as a
            // selection and is not reported as none chosen.
            bFolderChecked = true;
            if (m_pProgress)
                m_pProgress->nFolders.fetch_add(1);
            const platform::FolderHandle h = Handle(m_path.size() - 1);
            if (h != platform::kInvalidFolder)
                ReadFolder(h);
        }
        return bFolderChecked;
    }

private:
    bool GaveUp() const { return m_pGuard && m_pGuard->GaveUp(); }

    struct CStep
    {
        std::int32_t nItem;
        platform::FolderHandle h;
        bool bTried;
    };

    void Truncate(std::size_t nSize)
    {
        while (m_path.size() > nSize)
        {
            if (m_path.back().h != platform::kInvalidFolder)
                m_listing.CloseFolder(m_path.back().h);
            m_path.pop_back();
        }
    }

    // Opens the step's folder on first use, going up through the parents until one has been tried
    // already or the root is reached. The reference to the step stays valid because nothing is
    // added to m_path meanwhile.
    platform::FolderHandle Handle(std::size_t k)
    {
        CStep& step = m_path[k];
        if (step.bTried)
            return step.h;
        // Marked before the attempt, so a folder that failed to open is not tried again for each
        // ticked item below it.
        step.bTried = true;
        int nErr = 0;
        if (k == 0)
        {
            step.h = m_listing.OpenFolder(m_strRoot, &nErr);
        }
        else
        {
            // Below a folder that does not open nothing opens either; a
            // folder on another volume (EXDEV) stays unread.
            const platform::FolderHandle hParent = Handle(k - 1);
            if (hParent != platform::kInvalidFolder)
                step.h = m_listing.OpenSubFolder(hParent, m_tree.Text(step.nItem), &nErr);
        }
        return step.h;
    }

    // Reads the files directly in the folder. The handle stays open afterwards, as it belongs to
    // m_path and may serve as parent for items below; Truncate closes it.
    void ReadFolder(platform::FolderHandle hFolder)
    {
        int nErr = 0;
        try
        {
            m_listing.List(
                hFolder,
                [&](const platform::ListEntry& entry)
                {
                    if (Stopped() || GaveUp())
                        return false;
                    // Subfolders are passed over because they are read only through their own
                    // ticked items in the tree.
                    if (!entry.bFolder)
                        ReadFile(hFolder, entry);
                    return true;
                },
                &nErr);
        }
        catch (...)
        {
            // Whatever a folder raises ends that folder only.
        }
    }

    void ReadFile(platform::FolderHandle hFolder, const platform::ListEntry& entry)
    {
        int nErr = 0;
        const platform::FileHandle h = m_reader.OpenFile(hFolder, entry.name, &nErr);
        if (h == platform::kInvalidFile)
            return; // skipped: neither shown nor counted
        if (m_pProgress)
            m_pProgress->SetFile(entry.name);
        // To the end or the first error; the data is not looked at.
        for (;;)
        {
            if (Stopped() || GaveUp())
                break;
            std::uint32_t nRead = 0;
            if (!m_reader.Read(h, g_pReadBuffer, kRealReadRequest, &nRead, &nErr) || nRead == 0)
                break;
        }
        // The listed size counts, in whole kilobytes, whatever the read gave.
        const std::uint64_t nKB = entry.nSize / 1024;
        g_dTotalKB += static_cast<double>(nKB);
        if (m_pProgress)
        {
            m_pProgress->nKB.fetch_add(nKB);
            m_pProgress->nFiles.fetch_add(1);
        }
        m_reader.Close(h);
    }

    const CFolderTree& m_tree;
    const std::string& m_strRoot;
    CRealProgress* m_pProgress;
    platform::IListingBackend& m_listing;
    platform::IFileReaderBackend& m_reader;
    const CGuardedCalls* m_pGuard;
    std::vector<CStep> m_path; // the items from the drive item down to the current one
};

} // namespace

int RealCallsAbandoned()
{
    return g_nAbandoned.load();
}

// Blocks the caller until the walk ends or gives up. The timer and the global totals are shared,
// so one run must end before the next starts.
CRealRun RunRealRead(const CFolderTree& tree, const std::string& strRoot, CRealProgress* pProgress,
                     const CRealOptions& options)
{
    CRealRun run;
    g_bTestRunning.store(true);
    g_dTotalKB = 0.0;
    // Only the abort flag is cleared. A cancel set before the run stays in force, stops the walk
    // at its first item and shows up in bCancelled.
    g_bAbort.store(0);
    if (pProgress)
        pProgress->Reset();

    CTimer* pTimer = StartTimerThread();
    g_pTimerThread.store(pTimer);
    ActivateTimer(pTimer);

    bool bGuarded = options.nCalls == CRealOptions::kGuarded;
    if (options.nCalls == CRealOptions::kAuto)
        bGuarded = platform::GetDriveType(strRoot.substr(0, 2)) == platform::kDriveRemote;

    const double dStart = StopwatchNow();
    if (bGuarded)
    {
        CGuardedCalls guard(platform::ListingBackend(), platform::FileReaderBackend(),
                            options.dGiveUpSeconds);
        {
            // The inner scope destroys the walk before the guard, because the walk's destructor
            // still posts closes for the folders left open.
            CRealWalk walk(tree, strRoot, pProgress, guard, guard, &guard);
            run.bFolderChecked = walk.Run();
        }
        run.bGaveUp = guard.GaveUp();
    }
    else
    {
        CRealWalk walk(tree, strRoot, pProgress, platform::ListingBackend(),
                       platform::FileReaderBackend(), nullptr);
        run.bFolderChecked = walk.Run();
    }
    // Taken after the guard is gone, so unless a call was given up, the time includes the queued
    // closes that its destructor waited for.
    run.dElapsed = StopwatchNow() - dStart;

    DeactivateTimer(pTimer);
    StopTimer(pTimer);
    // The shared pointer is cleared before EndTimerThread, so it does not go on naming a timer
    // that has ended.
    g_pTimerThread.store(nullptr);
    EndTimerThread(pTimer);

    if (pProgress)
        pProgress->SetFile({});
    run.bAborted = g_bAbort.load() != 0;
    run.bCancelled = g_bCancel.load();
    run.dTotalKB = g_dTotalKB;
    g_bTestRunning.store(false);
    return run;
}

std::string FormatRealReport(const std::string& strDrive, double dTotalKB, double dElapsed)
{
    const CMinutesSeconds ms = SplitElapsed(dElapsed);
    const double dAmount = dTotalKB / 1024.0;
    // 30720 KB in 75 seconds make 30.00 MB and a rate of 0.40. With no elapsed time the rate is
    // shown as 0.00 and nothing is divided by zero.
    const double dRate = dElapsed > 0 ? dAmount / dElapsed : 0.0;
    char szBody[256];
    std::snprintf(szBody, sizeof szBody,
                  " \r\n     Time: %dmin., %dsec.  (%.2fMB Processed)\r\n     Transfer rate: "
                  "%.2fMb/Sec \r\n ",
                  ms.nMinutes, ms.nSeconds, dAmount, dRate);
    return "-> Result of the 'Real Test' for the drive " + strDrive + szBody + "\r\n \r\n";
}

bool RealRunSucceeded(const CRealRun& run)
{
    return run.dElapsed != 0.0 && run.bFolderChecked && !run.bAborted && !run.bCancelled &&
           !run.bGaveUp;
}

// Differs from RealRunSucceeded only in accepting an elapsed time of zero: such a run moves on,
// yet RealRefusalMessage still has a text for it.
bool RealRunMovesOn(const CRealRun& run)
{
    return run.bFolderChecked && !run.bAborted && !run.bCancelled && !run.bGaveUp;
}

std::string RealRefusalMessage(const CRealRun& run)
{
    // An empty text means there is nothing to show; a cancelled run is silent whatever else
    // happened.
    if (run.bCancelled || RealRunSucceeded(run))
        return {};
    if (!run.bFolderChecked)
        return "You have not selected any folders to test.\n\nClick the check box next to the "
               "folders you want to test.";
    // Tested before bGaveUp because an abort during a hung call sets both: the shortened wait
    // gives the call up, but the user's abort is the reason to name.
    if (run.bAborted)
        return "Test aborted by the user";
    if (run.bGaveUp)
        return "The drive does not answer: the test was given up.";
    return "Problem during the test or not enough data";
}

void PublishRealReport(const std::string& strDrive, const CRealRun& run)
{
    g_dTotalKB = run.dTotalKB;
    // The summary holds the latest report only, while the two logs below collect one after
    // another.
    g_strSummary = FormatRealReport(strDrive, run.dTotalKB, run.dElapsed);
    g_strEventLog += g_strSummary;
    g_strLogAppend += g_strSummary;
}
