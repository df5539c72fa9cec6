#include "core/FileSurvey.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "core/SharedState.h"
#include "platform/Listing.h"

std::uint32_t g_nBucketBound[8];
std::int32_t g_nBucketFiles[7];
double g_dBucketKB[7];
double g_dTotalKB;

namespace
{

std::atomic<unsigned> g_nSurveyThreads{0};

constexpr std::uint32_t kBucketBounds[8] = {0, 1024, 5120, 10240, 51200, 204800, 1048576, 10485760};

bool Cancelled()
{
    return g_bCancel.load(std::memory_order_relaxed);
}

// Bytes rather than kilobytes while walking: integer sums do not depend on the
// order of the files, and bytes / 1,024 is exactly the sum of the files'
// kilobytes as doubles.
struct CTally
{
    std::uint64_t nBytes[7] = {};
    std::uint64_t nFiles[7] = {};

    void Add(std::uint64_t nSize)
    {
        int i = 6;
        while (i > 0 && nSize < g_nBucketBound[i])
            --i;
        nBytes[i] += nSize;
        ++nFiles[i];
    }
};

// One folder listed and waiting for its sub-folders to be walked.
struct CLevel
{
    platform::FolderHandle hFolder = platform::kInvalidFolder;
    int nDepth = 0; // level its sub-folders get
    std::vector<std::string> subFolders;
    std::size_t nNext = 0;
};

// Lists one folder: files into the tally, sub-folder names into subFolders.
void ListFolder(platform::IListingBackend& backend, platform::FolderHandle hFolder,
                std::vector<std::string>& subFolders, CTally& tally, CSurveyProgress* pProgress)
{
    std::uint64_t nFiles = 0;
    int nErr = 0;
    backend.List(
        hFolder,
        [&](const platform::ListEntry& entry)
        {
            if (Cancelled())
                return false;
            if (entry.bFolder)
            {
                subFolders.emplace_back(entry.name);
            }
            else
            {
                tally.Add(entry.nSize);
                ++nFiles;
            }
            return true;
        },
        &nErr);
    // A listing that broke off keeps what it delivered.
    if (pProgress)
    {
        pProgress->nFolders.fetch_add(subFolders.size(), std::memory_order_relaxed);
        pProgress->nFiles.fetch_add(nFiles, std::memory_order_relaxed);
    }
}

void ListFolder(platform::IListingBackend& backend, CLevel& level, CTally& tally,
                CSurveyProgress* pProgress)
{
    ListFolder(backend, level.hFolder, level.subFolders, tally, pProgress);
    if (level.subFolders.empty())
    {
        backend.CloseFolder(level.hFolder);
        level.hFolder = platform::kInvalidFolder;
    }
}

// Depth-first in listing order: a folder goes to the sink right before the
// walk descends into it. A folder's handle is closed once its last sub-folder
// is open, so a chain of folders holds one handle, whatever its depth.
void WalkSerial(IFolderSink* pSink, const std::string& strStartPath, CSurveyProgress* pProgress,
                CTally& tally)
{
    platform::IListingBackend& backend = platform::ListingBackend();
    int nErr = 0;
    std::vector<CLevel> stack;
    stack.emplace_back();
    stack.back().hFolder = backend.OpenFolder(strStartPath, &nErr);
    if (stack.back().hFolder == platform::kInvalidFolder)
        return;
    ListFolder(backend, stack.back(), tally, pProgress);
    while (!stack.empty() && !Cancelled())
    {
        CLevel& top = stack.back();
        if (top.nNext == top.subFolders.size())
        {
            stack.pop_back();
            continue;
        }
        const int nLevel = top.nDepth;
        const std::string strName = std::move(top.subFolders[top.nNext++]);
        if (pSink)
            pSink->AddItem(strName, nLevel, true);
        CLevel child;
        child.nDepth = nLevel + 1;
        child.hFolder = backend.OpenSubFolder(top.hFolder, strName, &nErr);
        if (top.nNext == top.subFolders.size())
        {
            backend.CloseFolder(top.hFolder);
            stack.pop_back();
        }
        // Unreadable, removed meanwhile, a link or another volume: it adds nothing.
        if (child.hFolder == platform::kInvalidFolder)
            continue;
        stack.push_back(std::move(child));
        ListFolder(backend, stack.back(), tally, pProgress);
    }
    for (CLevel& level : stack)
        if (level.hFolder != platform::kInvalidFolder)
            backend.CloseFolder(level.hFolder);
}

// Each thread holds the handles of the folders on its way down whose
// sub-folders are not all open yet, so many threads on a deep tree need more
// descriptors than the usual soft limit of 1,024: raise it towards the hard
// limit once, and never run more threads than the limit leaves room for.
unsigned ThreadsToUse()
{
    static const rlim_t nDescriptors = []
    {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return rlim_t{1024};
        const rlim_t nWanted = std::min<rlim_t>(limit.rlim_max, 65536);
        if (limit.rlim_cur < nWanted)
        {
            rlimit raised = limit;
            raised.rlim_cur = nWanted;
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
                return nWanted;
        }
        return limit.rlim_cur;
    }();
    unsigned n = g_nSurveyThreads.load();
    // By default twice the cores: on a cold cache the threads mostly wait
    // for the disk, and more requests in flight let it answer sooner.
    if (n == 0)
    {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // The cores this process may run on, which a container or taskset can limit.
        const int nCores = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                               ? CPU_COUNT(&cpus)
                               : static_cast<int>(std::thread::hardware_concurrency());
        n = std::clamp(2u * static_cast<unsigned>(std::max(nCores, 1)), 4u, 32u);
    }
    const auto nRoom = static_cast<unsigned>(std::max<rlim_t>(nDescriptors / 128, 1));
    return std::min(n, nRoom);
}

// Several threads take folders from one stack of folders still to list, so
// the walk stays roughly depth-first and holds few handles. Files are counted
// per thread and added up at the end. With a sink, every folder is kept with
// its sub-folders, and the caller's thread hands them over in exact
// depth-first order, waiting where the listing has not got that far yet.
// The caller's thread makes no call on the drive itself: after a cancel it
// gives the threads a moment to end and leaves one that hangs in a call (a
// network drive whose server is gone) to end by itself; the state they share
// goes with the last of them.
class CParallelWalk
{
public:
    static void Run(IFolderSink* pSink, CSurveyProgress* pProgress, unsigned nThreads,
                    const std::string& strStartPath, CTally* pTally)
    {
        const auto pWalk = std::make_shared<CParallelWalk>(pSink != nullptr, strStartPath);
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < nThreads; ++i)
        {
            try
            {
                threads.emplace_back([pWalk, i] { pWalk->Work(i); });
            }
            catch (...)
            {
                break; // fewer threads, same result
            }
        }
        {
            std::lock_guard lock(pWalk->m_mutex);
            pWalk->m_nThreads = static_cast<unsigned>(threads.size());
        }
        if (threads.empty())
            pWalk->Work(0); // no thread at all: the whole walk here
        if (pSink)
            pWalk->Emit(*pSink, pProgress);
        else
            pWalk->WaitForWorkers(pProgress);
        pWalk->Finish(threads, pProgress, pTally);
    }

    CParallelWalk(bool bKeep, const std::string& strStartPath)
        : m_backend(platform::ListingBackend()), m_bKeep(bKeep), m_strStartPath(strStartPath)
    {
        m_pRoot = new CNode;
        m_stack.push_back(m_pRoot);
        m_nPending = 1;
    }

    ~CParallelWalk() { DeleteLeftOver(); }

private:
    enum : int
    {
        kQueued,
        kDone,
    };

    struct CNode
    {
        CNode* pParent = nullptr; // null for the start folder
        std::string strName;
        int nLevel = -1; // the level the sink gets; -1 for the start folder
        platform::FolderHandle hFolder = platform::kInvalidFolder;
        // Its own listing plus one per sub-folder not yet opened: the handle
        // is needed until then.
        std::atomic<int> nRefs{1};
        std::atomic<int> nState{kQueued};
        std::vector<CNode*> children; // only with a sink
    };

    struct CFrame
    {
        CNode* pNode;
        std::size_t nNext;
    };

    void Work(unsigned nIndex)
    {
        CTally tally;
        std::vector<std::string> names;
        std::vector<CNode*> children;
        std::unique_lock lock(m_mutex);
        for (;;)
        {
            m_work.wait(lock,
                        [this] { return !m_stack.empty() || m_nPending == 0 || Cancelled(); });
            if (m_stack.empty())
            {
                // After a cancel, what others still list they release themselves.
                if (m_nPending == 0 || Cancelled())
                    break;
                continue;
            }
            CNode* pNode = m_stack.back();
            m_stack.pop_back();
            lock.unlock();
            children.clear();
            Process(pNode, tally, names, children);
            lock.lock();
            // Reversed, so the first sub-folder is taken first.
            m_stack.insert(m_stack.end(), children.rbegin(), children.rend());
            m_nPending += children.size();
            if (--m_nPending == 0)
                m_work.notify_all();
            else
                for (std::size_t i = 1; i < children.size() && i < m_nThreads; ++i)
                    m_work.notify_one();
        }
        for (int i = 0; i < 7; ++i)
        {
            m_tally.nBytes[i] += tally.nBytes[i];
            m_tally.nFiles[i] += tally.nFiles[i];
        }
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
        if (pNode->hFolder != platform::kInvalidFolder && !bCancelled)
        {
            names.clear();
            ListFolder(m_backend, pNode->hFolder, names, tally, &m_progress);
            if (!names.empty())
            {
                children.reserve(names.size());
                for (std::string& strName : names)
                {
                    CNode* pChild = new CNode;
                    pChild->pParent = pNode;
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

    void WakeWorkersOnCancel()
    {
        std::lock_guard lock(m_mutex);
        m_work.notify_all();
    }

    void WaitForWorkers(CSurveyProgress* pProgress)
    {
        std::unique_lock lock(m_mutex);
        while (m_ended.size() < m_nThreads && !Cancelled())
        {
            m_end.wait_for(lock, std::chrono::milliseconds(20));
            Publish(pProgress);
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
        }
        m_pAwaited.store(nullptr);
        return bDone;
    }

    void Emit(IFolderSink& sink, CSurveyProgress* pProgress)
    {
        m_frames.push_back(CFrame{m_pRoot, 0});
        if (!WaitDone(m_pRoot, pProgress))
            return;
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
                Publish(pProgress);
            if (!WaitDone(pChild, pProgress))
                return;
            ++frame.nNext;
            m_frames.push_back(CFrame{pChild, 0});
        }
    }

    void Finish(std::vector<std::thread>& threads, CSurveyProgress* pProgress, CTally* pTally)
    {
        std::unique_lock lock(m_mutex);
        if (Cancelled())
        {
            m_work.notify_all();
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

    platform::IListingBackend& m_backend;
    const bool m_bKeep; // with a sink: the folders stay until the sink has had them
    const std::string m_strStartPath;
    CNode* m_pRoot = nullptr;
    CSurveyProgress m_progress; // counted by the threads, copied out by the caller's

    std::mutex m_mutex; // guards what follows up to m_doneMutex
    std::condition_variable m_work;
    std::condition_variable m_end;
    std::vector<CNode*> m_stack;
    std::size_t m_nPending = 0; // queued or being listed
    unsigned m_nThreads = 0;
    std::vector<unsigned> m_ended; // the threads that have left
    CTally m_tally;

    std::mutex m_doneMutex;
    std::condition_variable m_done;
    std::atomic<CNode*> m_pAwaited{nullptr};
    std::vector<CFrame> m_frames; // the caller's thread only, then the destructor
};

} // namespace

void SetSurveyThreads(unsigned nThreads)
{
    g_nSurveyThreads.store(nThreads);
}

unsigned SurveyThreads()
{
    return g_nSurveyThreads.load();
}

CFileSurvey::CFileSurvey()
{
    for (int i = 0; i < 8; ++i)
        g_nBucketBound[i] = kBucketBounds[i];
    for (int i = 0; i < 7; ++i)
    {
        g_nBucketFiles[i] = 0;
        g_dBucketKB[i] = 0.0;
    }
    g_dTotalKB = 0.0;
}

CFileSurvey::~CFileSurvey() = default;

void CFileSurvey::Run(IFolderSink* pTreeSink, const std::string& strStartPath,
                      CSurveyProgress* pProgress)
{
    CTally tally;
    const unsigned nThreads = ThreadsToUse();
    if (nThreads <= 1)
        WalkSerial(pTreeSink, strStartPath, pProgress, tally);
    else
        CParallelWalk::Run(pTreeSink, pProgress, nThreads, strStartPath, &tally);

    std::uint64_t nTotalBytes = 0;
    for (int i = 0; i < 7; ++i)
    {
        // A count beyond the 32-bit table stays at its largest value instead
        // of turning negative.
        const std::uint64_t nFiles =
            static_cast<std::uint64_t>(g_nBucketFiles[i]) + tally.nFiles[i];
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        g_nBucketFiles[i] = static_cast<std::int32_t>(nFiles < kMax ? nFiles : kMax);
        g_dBucketKB[i] += static_cast<double>(tally.nBytes[i]) / 1024.0;
        nTotalBytes += tally.nBytes[i];
    }
    g_dTotalKB += static_cast<double>(nTotalBytes) / 1024.0;

    const double dCap = static_cast<double>(g_nBucketBound[7]);
    if (g_dBucketKB[6] > dCap)
        g_dBucketKB[6] = dCap;
}
