// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include "core/SurveyWalk.h"

namespace survey
{

namespace
{

// Several threads take folders from one stack of folders still to list, so
// the walk stays roughly depth-first and holds few handles. Files are counted
// per thread and added up at the end. With a sink, every folder is kept with
// its sub-folders, and the caller's thread hands them over in exact
// depth-first order, waiting where the listing has not got that far yet.
// The caller's thread makes no call on the drive itself: after a cancel it
// gives the threads a moment to end and leaves one that hangs in a call (a
// network drive whose server is gone) to end by itself; the state they share,
// the run's context with it, goes with the last of them, so such a thread
// answers to its own run's cancel whatever later runs do.
//
// The caller's thread also sizes the walk while it waits: when folders wait
// for a thread and the threads mostly wait for the drive (the cores idle), it
// starts more of them, and takes a step back that did not raise the pace. More
// threads make no more requests, they only have more of them in flight.
class CParallelWalk : public std::enable_shared_from_this<CParallelWalk>
{
public:
    static void Run(const CRunContextPtr& pRun, IFolderSink* pSink, CSurveyProgress* pProgress,
                    const CWalkers& walkers, const std::string& strStartPath, CTally* pTally)
    {
        const auto pWalk =
            std::make_shared<CParallelWalk>(pRun, pSink != nullptr, strStartPath, walkers);
        {
            std::lock_guard lock(pWalk->m_mutex);
            pWalk->AddThreads(walkers.nStart);
        }
        if (pWalk->m_threads.empty())
            pWalk->Work(0); // no thread at all: the whole walk here
        if (pSink)
            pWalk->Emit(*pSink, pProgress);
        else
            pWalk->WaitForWorkers(pProgress);
        pWalk->Finish(pProgress, pTally);
    }

    CParallelWalk(CRunContextPtr pRun, bool bKeep, const std::string& strStartPath,
                  const CWalkers& walkers)
        : m_pRun(std::move(pRun)), m_backend(platform::ListingBackend()), m_bKeep(bKeep),
          m_strStartPath(strStartPath), m_walkers(walkers),
          m_tick(std::chrono::steady_clock::now()), m_dCpu(CpuSeconds())
    {
        m_pRoot = new CNode;
        m_pRoot->strPath = strStartPath;
        m_stack.push_back(m_pRoot);
        m_nPending = 1;
    }

    ~CParallelWalk() { DeleteLeftOver(); }

private:
    bool Cancelled() const { return m_pRun->Cancelled(); }

    enum : int
    {
        kQueued,
        kDone,
    };

    struct CNode
    {
        CNode* pParent = nullptr; // null for the start folder
        std::string strName;
        std::string strPath; // its drive path, for the tally's notes
        int nLevel = -1; // the level the sink gets; -1 for the start folder
        platform::FolderHandle hFolder = platform::kInvalidFolder;
        // Its own listing plus one per sub-folder not yet opened: the handle
        // is needed until then.
        std::atomic<int> nRefs{1};
        std::atomic<int> nState{kQueued};
        std::vector<CNode*> children; // only with a sink
        std::uint64_t nFileBytes = 0; // of its own files, for the sink
    };

    struct CFrame
    {
        CNode* pNode;
        std::size_t nNext;
    };

    // Help for the listing of a large folder: its pieces go to threads that
    // wait for a folder, as many as wait.
    class CHelp final : public platform::IListingHelp
    {
    public:
        explicit CHelp(CParallelWalk& walk) : m_walk(walk) {}
        void Offer(std::function<void()> work) override
        {
            {
                std::lock_guard lock(m_walk.m_mutex);
                const unsigned nIdle =
                    m_walk.m_nAllowed > m_walk.m_nBusy ? m_walk.m_nAllowed - m_walk.m_nBusy : 0;
                if (m_walk.Cancelled() || m_walk.m_help.size() >= nIdle)
                    return;
                m_walk.m_help.push_back(std::move(work));
            }
            m_walk.m_work.notify_one();
        }

    private:
        CParallelWalk& m_walk;
    };

    void Work(unsigned nIndex)
    {
        const platform::CScopedListingHelp help(m_listingHelp);
        CTally tally;
        std::vector<std::string> names;
        std::vector<CNode*> children;
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            // A thread beyond the number allowed stays out of the walk, and
            // waits apart, so that no wake-up meant for a walker reaches it;
            // after a cancel it helps release what is left like any other.
            if (nIndex >= m_nAllowed && !Cancelled())
            {
                if (m_nPending == 0)
                    break;
                m_setAside.wait(lock, [this, nIndex]
                                { return nIndex < m_nAllowed || m_nPending == 0 || Cancelled(); });
                continue;
            }
            m_work.wait(lock,
                        [this, nIndex]
                        {
                            return !m_stack.empty() || !m_help.empty() || m_nPending == 0 ||
                                   Cancelled() || nIndex >= m_nAllowed;
                        });
            if (nIndex >= m_nAllowed && !Cancelled())
                continue;
            if (!m_help.empty())
            {
                // Stats of a large folder another thread lists: before any
                // folder, as that listing waits for them.
                const std::function<void()> work = std::move(m_help.front());
                m_help.pop_front();
                ++m_nBusy;
                lock.unlock();
                work();
                lock.lock();
                --m_nBusy;
                continue;
            }
            if (m_stack.empty())
            {
                // After a cancel, what others still list they release themselves.
                if (m_nPending == 0 || Cancelled())
                    break;
                continue;
            }
            CNode* pNode = m_stack.back();
            m_stack.pop_back();
            ++m_nBusy;
            lock.unlock();
            children.clear();
            Process(pNode, tally, names, children);
            lock.lock();
            --m_nBusy;
            // Reversed, so the first sub-folder is taken first.
            m_stack.insert(m_stack.end(), children.rbegin(), children.rend());
            m_nPending += children.size();
            if (--m_nPending == 0)
                WakeAll();
            else
                for (std::size_t i = 1; i < children.size() && i < m_nThreads; ++i)
                    m_work.notify_one();
        }
        m_tally.Merge(tally);
        m_ended.push_back(nIndex);
        m_end.notify_all();
    }

    void Process(CNode* pNode, CTally& tally, std::vector<std::string>& names,
                 std::vector<CNode*>& children)
    {
        // After a cancel the folders still queued are only released.
        const bool bCancelled = Cancelled();
        int nErr = 0;
        if (CNode* pParent = pNode->pParent)
        {
            if (!bCancelled)
                pNode->hFolder = m_backend.OpenSubFolder(pParent->hFolder, pNode->strName, &nErr);
            Release(pParent);
        }
        else if (!bCancelled)
        {
            pNode->hFolder = m_backend.OpenFolder(m_strStartPath, &nErr);
        }
        if (pNode->hFolder == platform::kInvalidFolder && !bCancelled && !Cancelled())
            tally.FolderFailed(nErr, pNode->strPath);
        if (pNode->hFolder != platform::kInvalidFolder && !bCancelled)
        {
            names.clear();
            pNode->nFileBytes = ListFolder(*m_pRun, m_backend, pNode->hFolder, pNode->strPath,
                                           names, tally, &m_progress);
            if (!names.empty())
            {
                children.reserve(names.size());
                for (std::string& strName : names)
                {
                    CNode* pChild = new CNode;
                    pChild->pParent = pNode;
                    pChild->strPath = pNode->strPath + "/" + strName;
                    pChild->strName = std::move(strName);
                    pChild->nLevel = pNode->nLevel + 1;
                    children.push_back(pChild);
                }
                pNode->nRefs.fetch_add(static_cast<int>(children.size()));
                if (m_bKeep)
                    pNode->children = children;
            }
        }
        Release(pNode); // without a sink this may free the node
        if (m_bKeep)
        {
            pNode->nState.store(kDone);
            if (m_pAwaited.load() == pNode)
            {
                std::lock_guard lock(m_doneMutex);
                m_done.notify_one();
            }
        }
    }

    void Release(CNode* pNode)
    {
        if (pNode->nRefs.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        if (pNode->hFolder != platform::kInvalidFolder)
            m_backend.CloseFolder(pNode->hFolder);
        pNode->hFolder = platform::kInvalidFolder;
        if (!m_bKeep)
            delete pNode;
    }

    // The threads' counts, for whoever watches the walk.
    void Publish(CSurveyProgress* pProgress)
    {
        if (!pProgress)
            return;
        pProgress->nFolders.store(m_progress.nFolders.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        pProgress->nFiles.store(m_progress.nFiles.load(std::memory_order_relaxed),
                                std::memory_order_relaxed);
    }

    // Every thread, the ones set aside too (m_mutex held).
    void WakeAll()
    {
        m_work.notify_all();
        m_setAside.notify_all();
    }

    // Starts up to n more threads (m_mutex held); fewer when the system has
    // none to give, with the same result.
    void AddThreads(unsigned n)
    {
        const std::shared_ptr<CParallelWalk> pSelf = shared_from_this();
        for (unsigned i = 0; i < n; ++i)
        {
            const auto nIndex = static_cast<unsigned>(m_threads.size());
            try
            {
                m_threads.emplace_back([pSelf, nIndex] { pSelf->Work(nIndex); });
            }
            catch (...)
            {
                m_walkers.nMost = nIndex; // no more later either
                break;
            }
        }
        m_nThreads = static_cast<unsigned>(m_threads.size());
        m_nAllowed = std::max(m_nThreads, 1u); // no thread at all: the caller's walk
    }

    static double CpuSeconds()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

    // Called by the caller's thread while it waits, every 50 ms at most: one
    // step of growth (twice the walkers) when folders wait for a thread and
    // the cores are less than half busy. The look after a step judges it: a
    // step that did not make the walk faster by a tenth is taken back (its
    // threads set aside until a later step lets them walk again): threads
    // that wait on each other rather than on the drive, or a drive that
    // answers no faster for more of them, gain nothing. After a step taken
    // back the walk holds its size for a while, since a narrow part of the
    // tree also makes a step look vain; after three it keeps that size.
    void Adapt()
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (m_nTakenBack >= 3 || m_threads.empty() ||
            now - m_tick < std::chrono::milliseconds(50) ||
            (m_nAllowed >= m_walkers.nMost && m_dPaceBefore < 0.0))
            return;
        const double dCpu = CpuSeconds();
        const std::uint64_t nSeen = m_progress.nFolders.load(std::memory_order_relaxed) +
                                    m_progress.nFiles.load(std::memory_order_relaxed);
        const double dWall = std::chrono::duration<double>(now - m_tick).count();
        const double dPace = static_cast<double>(nSeen - m_nSeen) / dWall;
        const double dCpuShare = (dCpu - m_dCpu) / dWall;
        m_tick = now;
        m_dCpu = dCpu;
        m_nSeen = nSeen;
        if (Cancelled())
            return;
        std::lock_guard lock(m_mutex);
        if (m_dPaceBefore >= 0.0)
        {
            // Near the drive's own limit a step gains less than it costs to
            // judge with a wider margin: 30 to 60 threads on a disk of 32
            // requests at once are a tenth faster, and a rule of a quarter
            // took that step back as often as not.
            const bool bPaid = dPace >= 1.10 * m_dPaceBefore;
            m_dPaceBefore = -1.0;
            if (!bPaid)
            {
                m_nAllowed = m_nAllowedBefore;
                ++m_nTakenBack;
                m_nHold = 4;
                m_work.notify_all(); // the threads beyond it go and wait apart
                return;
            }
        }
        if (m_nHold > 0)
        {
            --m_nHold;
            return;
        }
        const bool bWaiting = !m_stack.empty() && m_nBusy >= m_nAllowed;
        if (!bWaiting || dCpuShare > 0.5 * m_walkers.nCores || m_nAllowed >= m_walkers.nMost)
            return;
        m_dPaceBefore = dPace;
        m_nAllowedBefore = m_nAllowed;
        const unsigned nWanted = std::min(2 * m_nAllowed, m_walkers.nMost);
        if (nWanted > m_threads.size())
            AddThreads(nWanted - static_cast<unsigned>(m_threads.size()));
        m_nAllowed = std::min(nWanted, m_nThreads);
        m_setAside.notify_all();
    }

    void WaitForWorkers(CSurveyProgress* pProgress)
    {
        for (;;)
        {
            {
                std::unique_lock lock(m_mutex);
                if (m_ended.size() >= m_nThreads || Cancelled())
                    return;
                m_end.wait_for(lock, std::chrono::milliseconds(20));
                if (m_ended.size() >= m_nThreads || Cancelled())
                    return;
            }
            Publish(pProgress);
            Adapt();
        }
    }

    bool WaitDone(CNode* pNode, CSurveyProgress* pProgress)
    {
        if (pNode->nState.load() == kDone)
            return true;
        std::unique_lock lock(m_doneMutex);
        m_pAwaited.store(pNode);
        bool bDone = true;
        while (pNode->nState.load() != kDone)
        {
            if (Cancelled())
            {
                bDone = false;
                break;
            }
            m_done.wait_for(lock, std::chrono::milliseconds(20));
            Publish(pProgress);
            Adapt();
        }
        m_pAwaited.store(nullptr);
        return bDone;
    }

    void Emit(IFolderSink& sink, CSurveyProgress* pProgress)
    {
        m_frames.push_back(CFrame{m_pRoot, 0});
        if (!WaitDone(m_pRoot, pProgress))
            return;
        sink.AddFileBytes(m_pRoot->nFileBytes);
        std::uint32_t nEmitted = 0;
        while (!m_frames.empty())
        {
            CFrame& frame = m_frames.back();
            if (frame.nNext == frame.pNode->children.size())
            {
                delete frame.pNode;
                m_frames.pop_back();
                continue;
            }
            if (Cancelled())
                return;
            CNode* pChild = frame.pNode->children[frame.nNext];
            sink.AddItem(pChild->strName, pChild->nLevel, true);
            if ((++nEmitted & 1023) == 0)
            {
                Publish(pProgress);
                Adapt();
            }
            if (!WaitDone(pChild, pProgress))
                return;
            sink.AddFileBytes(pChild->nFileBytes);
            ++frame.nNext;
            m_frames.push_back(CFrame{pChild, 0});
        }
    }

    void Finish(CSurveyProgress* pProgress, CTally* pTally)
    {
        std::vector<std::thread>& threads = m_threads;
        std::unique_lock lock(m_mutex);
        if (Cancelled())
        {
            WakeAll();
            // A thread inside a call that does not return is left behind.
            m_end.wait_for(lock, std::chrono::milliseconds(500),
                           [&] { return m_ended.size() >= threads.size(); });
        }
        else
        {
            m_end.wait(lock, [&] { return m_ended.size() >= threads.size(); });
        }
        std::vector<bool> ended(threads.size(), false);
        for (const unsigned i : m_ended)
            if (i < ended.size())
                ended[i] = true;
        *pTally = m_tally;
        Publish(pProgress);
        lock.unlock();
        for (std::size_t i = 0; i < threads.size(); ++i)
        {
            if (ended[i])
                threads[i].join();
            else
                threads[i].detach();
        }
    }

    // The folders the sink has not had yet (after a cancel).
    void DeleteLeftOver()
    {
        std::vector<CNode*> doomed;
        for (const CFrame& frame : m_frames)
        {
            const std::vector<CNode*>& children = frame.pNode->children;
            doomed.insert(doomed.end(), children.begin() + static_cast<std::ptrdiff_t>(frame.nNext),
                          children.end());
            delete frame.pNode;
        }
        m_frames.clear();
        while (!doomed.empty())
        {
            CNode* pNode = doomed.back();
            doomed.pop_back();
            doomed.insert(doomed.end(), pNode->children.begin(), pNode->children.end());
            delete pNode;
        }
    }

    const CRunContextPtr m_pRun; // held by every thread: its flags outlive a hung call
    platform::IListingBackend& m_backend;
    const bool m_bKeep; // with a sink: the folders stay until the sink has had them
    const std::string m_strStartPath;
    CWalkers m_walkers;
    CNode* m_pRoot = nullptr;
    CSurveyProgress m_progress; // counted by the threads, copied out by the caller's
    CHelp m_listingHelp{*this};

    std::mutex m_mutex; // guards what follows up to m_doneMutex
    std::condition_variable m_work;
    std::condition_variable m_setAside; // the threads beyond m_nAllowed
    std::condition_variable m_end;
    std::vector<CNode*> m_stack;
    std::deque<std::function<void()>> m_help; // pieces of a large folder's stats
    std::size_t m_nPending = 0;               // queued or being listed
    unsigned m_nThreads = 0; // started, the size of m_threads
    unsigned m_nBusy = 0;    // of them, inside a folder
    unsigned m_nAllowed = 0; // the first so many take folders; the rest wait for the end
    std::vector<unsigned> m_ended; // the threads that have left
    CTally m_tally;

    std::mutex m_doneMutex;
    std::condition_variable m_done;
    std::atomic<CNode*> m_pAwaited{nullptr};
    std::vector<CFrame> m_frames; // the caller's thread only, then the destructor

    // The caller's thread only (m_threads grows under m_mutex, since the
    // threads' count is read there).
    std::vector<std::thread> m_threads;
    std::chrono::steady_clock::time_point m_tick; // of the last look
    double m_dCpu;                                // the process's CPU seconds then
    std::uint64_t m_nSeen = 0;
    double m_dPaceBefore = -1.0; // entries per second before a step not judged yet
    unsigned m_nAllowedBefore = 0;
    int m_nTakenBack = 0; // steps taken back
    int m_nHold = 0;      // looks to wait before the next step
};

} // namespace

void WalkParallel(const CRunContextPtr& pRun, IFolderSink* pSink, CSurveyProgress* pProgress,
                  const CWalkers& walkers, const std::string& strStartPath, CTally* pTally)
{
    CParallelWalk::Run(pRun, pSink, pProgress, walkers, strStartPath, pTally);
}

} // namespace survey
