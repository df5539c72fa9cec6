// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NetworkCalls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/FolderTree.h"
#include "core/NetworkProtocol.h"
#include "platform/DriveName.h"
#include "platform/FileReader.h"
#include "platform/HelperProcess.h"
#include "platform/Listing.h"

#include <sys/wait.h>

using platform::CFrame;
using platform::CFrameReader;
using platform::CFrameWriter;
using platform::CHelperProcess;

namespace
{

// Puts questions, surveys and reads of network drives to a helper process, and runs surveys and
// reads of other drives in this one. LookUpRealCalls decides which, and SurveyDrive and ReadDrive
// follow the CRealCalls it returned. For a helper, the job is written into one frame and sent by a
// CJob; the frames that come back are checked before their figures reach a sink, a progress object
// or a result. How a wait ended travels as ENetworkEnd, with a CNetworkFault for the details,
// which NetworkFaultMessage puts into words.
std::mutex g_deadlinesMutex;
// Read and written only under g_deadlinesMutex, through the two accessors below, which copy the
// whole struct.
CNetworkDeadlines g_deadlines;

// Whether the kernel has a mount at strMountPoint (the mount table only; no
// call reaches the file system).
bool KernelMount(const std::string& strMountPoint)
{
    // The table is fetched anew on each call and compared as exact text, so the mount point must
    // be spelled as ParseMountInfo spells it.
    const std::vector<platform::MountEntry> entries =
        platform::ParseMountInfo(platform::KernelMountInfoText());
    return std::any_of(entries.begin(), entries.end(), [&](const platform::MountEntry& e)
                       { return e.strMountPoint == strMountPoint; });
}

// One job's helper and the wait for what it sends, with the deadline moved
// on by every frame when bProgress (a walk), fixed otherwise (a query).
class CJob
{
public:
    CJob(const platform::VolumeInfo& volume, CFrame job)
        : m_pHelper(CHelperProcess::Start(volume.strMountPoint))
    {
        // Without a helper the job is already over, and Next tells the two cases apart by m_fault:
        // with kNotStarted it answers kHelperFailed, with no fault recorded kNoAnswer.
        if (!m_pHelper)
        {
            // Refused while a helper of the share is stuck: it does not answer.
            if (!platform::HelperStuck(volume.strMountPoint))
                m_fault.nKind = CNetworkFault::kNotStarted;
            return;
        }
        // A failed send is followed by one wait whose deadline is now, which finds out how the
        // helper ended. The result need not be looked at: a recorded fault or the dropped helper
        // makes the caller's own Next report the failure.
        if (!m_pHelper->Send(job))
            Next(nullptr, {std::chrono::steady_clock::now(), {}, {}});
    }
    ~CJob() = default;

    bool Started() const { return m_pHelper != nullptr; }
    const CNetworkFault& Fault() const { return m_fault; }

    // The next frame, or how the wait ended; a job that did not answer is
    // given up at once.
    ENetworkEnd Next(CFrame* pFrame, const CHelperProcess::CWait& how)
    {
        // The fault is tested before the missing helper, because a failure also drops the helper
        // and would otherwise read as kNoAnswer on a second call. After kStopped a further call
        // does answer kNoAnswer, so the first result is the one to keep.
        if (m_fault.Any())
            return ENetworkEnd::kHelperFailed;
        if (!m_pHelper)
            return ENetworkEnd::kNoAnswer;
        CFrame unused;
        switch (m_pHelper->Receive(pFrame ? pFrame : &unused, how))
        {
        case CHelperProcess::EEnd::kFrame:
            return ENetworkEnd::kAnswered;
        case CHelperProcess::EEnd::kStopped:
            GiveUp();
            return ENetworkEnd::kStopped;
        case CHelperProcess::EEnd::kLate:
            GiveUp();
            return ENetworkEnd::kNoAnswer;
        case CHelperProcess::EEnd::kGone:
        {
            // The status has to be fetched before GiveUp, which destroys the helper object. A
            // negative status sets neither signal nor exit code, and the fault then says only that
            // the helper ended.
            const int nStatus = m_pHelper->EndStatus();
            m_fault.nKind = CNetworkFault::kEnded;
            if (nStatus >= 0 && WIFSIGNALED(nStatus))
                m_fault.nSignal = WTERMSIG(nStatus);
            else if (nStatus >= 0 && WIFEXITED(nStatus))
                m_fault.nExitCode = WEXITSTATUS(nStatus);
            GiveUp();
            return ENetworkEnd::kHelperFailed;
        }
        case CHelperProcess::EEnd::kBroken:
            break;
        }
        return Malformed();
    }

    // What the helper sent cannot be right: the job fails and the helper goes.
    ENetworkEnd Malformed()
    {
        // Replaces the whole fault, so no signal or exit code from before remains beside
        // kMalformed.
        m_fault = {CNetworkFault::kMalformed};
        if (m_pHelper)
            GiveUp();
        return ENetworkEnd::kHelperFailed;
    }

    // Frames until the answer; onFrame takes the others, and false from it
    // (a frame that cannot be right) fails the job.
    template <class F>
    ENetworkEnd Walk(const CRunContextPtr& pRun, CFrame* pAnswer, F&& onFrame)
    {
        // Taken once, so a change of the deadlines does not touch a walk under way. The time point
        // is made anew for each frame: it limits the silence between two frames, not the length of
        // the walk. With 20 s, a helper that sends something every 15 s may go on for hours.
        const auto progress = NetworkDeadlines().progress;
        for (;;)
        {
            const ENetworkEnd nEnd = Next(
                pAnswer, {std::chrono::steady_clock::now() + progress,
                          [pRun] { return pRun->Stopped(); },
                          {}});
            // pAnswer is the buffer for every frame, so it holds the answer only when kAnswered is
            // returned; after any other end it may hold an earlier progress or folder frame.
            if (nEnd != ENetworkEnd::kAnswered || pAnswer->nKind == netproto::kAnswer)
                return nEnd;
            if (!onFrame(*pAnswer))
                return Malformed();
        }
    }

private:
    void GiveUp()
    {
        // Needs a helper: Next has tested for one before it gets here, and Malformed tests itself.
        // The reset marks the job as over.
        m_pHelper->GiveUp();
        m_pHelper.reset();
    }
    // Null when no helper was started or once it was given up.
    std::unique_ptr<CHelperProcess> m_pHelper;
    CNetworkFault m_fault;
};

// What frames may hold. The helper is our own program: these catch one that
// broke or is not ours, and keep its figures from reaching a report.
constexpr std::uint64_t kLargestCount = std::uint64_t{1} << 62;
constexpr std::uint64_t kLargestErrno = 4095;
// A file may grow while it is read: by as much again as it was listed, and a
// mebibyte.
constexpr std::uint64_t kGrowthPerFile = 1u << 20;

// Comparing alone would let infinity pass; isfinite refuses it along with NaN. Zero is accepted.
// The survey's KB figures go through the same test.
bool Time(double d)
{
    return std::isfinite(d) && d >= 0;
}

bool Count(std::uint64_t n)
{
    return n <= kLargestCount;
}

// The most a run over bytes listed in nFiles files can read.
std::uint64_t MostRead(std::uint64_t nListed, std::uint64_t nFiles)
{
    // The caps keep the sum from wrapping: twice the listed bytes is at most 2^63 and the growth
    // at most 2^62, together below 2^64. 10 MiB listed in 3 files allow 10 + 10 + 3 = 23 MiB.
    const std::uint64_t nGrowth =
        nFiles > kLargestCount / kGrowthPerFile ? kLargestCount : nFiles * kGrowthPerFile;
    return std::min(kLargestCount, 2 * std::min(nListed, kLargestCount) + nGrowth);
}

bool SurveyProgressOk(CSurveyProgress& progress)
{
    return Count(progress.nFolders.load()) && Count(progress.nFiles.load());
}

bool SurveyStatsOk(const CSurveyStats& stats)
{
    for (const std::int32_t n : stats.nFiles)
        if (n < 0)
            return false;
    for (const double d : stats.dKB)
        if (!Time(d)) // finite and not negative, as a time is
            return false;
    return Time(stats.dLargeRealKB) && Time(stats.dTotalKB);
}

// A survey's folder frame, record by record, into pSink; *pLevel is the
// level of the last item so far (-1: the drive item), which the next may go
// one below at most.
bool TakeFolders(const CFrame& frame, IFolderSink* pSink, std::int32_t* pLevel)
{
    // Records are passed on as they are read, so when a bad one makes this return false, the sink
    // already holds those before it. A caller that gets a failure must not take the sink's content
    // for a whole tree.
    CFrameReader r(frame.strData);
    while (!r.AtEnd())
    {
        std::uint8_t nRecord = 0;
        if (!r.Get(nRecord))
            return false;
        if (nRecord == netproto::kRecordItem)
        {
            std::string strName;
            // From -1 only level 0 is accepted; after an item at level 2, levels 0 to 3 are, and 4
            // is refused. This keeps the promise IFolderSink's AddItem relies on, that no level is
            // skipped on the way down.
            std::int32_t nLevel = 0;
            bool bExpand = false;
            if (!r.Get(strName) || !r.Get(nLevel) || !r.Get(bExpand) || nLevel < 0 ||
                nLevel > *pLevel + 1)
                return false;
            *pLevel = nLevel;
            if (pSink)
                pSink->AddItem(strName, nLevel, bExpand);
        }
        else if (nRecord == netproto::kRecordBytes)
        {
            // The record names no item: the bytes belong to the item added last, so the order of
            // the records carries meaning.
            std::uint64_t nBytes = 0;
            if (!r.Get(nBytes) || !Count(nBytes))
                return false;
            if (pSink)
                pSink->AddFileBytes(nBytes);
        }
        else
            return false;
    }
    return true;
}

} // namespace

CNetworkDeadlines NetworkDeadlines()
{
    // Returns a copy, so the caller works with one consistent set after the lock is released.
    std::lock_guard lock(g_deadlinesMutex);
    return g_deadlines;
}

void SetNetworkDeadlines(const CNetworkDeadlines& deadlines)
{
    std::lock_guard lock(g_deadlinesMutex);
    g_deadlines = deadlines;
}

std::optional<platform::VolumeInfo> HelperVolume(const std::string& strDrivePath)
{
    return LookUpRealCalls(strDrivePath, CRealOptions()).helper;
}

std::vector<CVolumeAnswer> AskVolumes(const std::vector<CVolumeQuestion>& questions,
                                      std::chrono::steady_clock::time_point deadline,
                                      const std::function<void()>& step,
                                      const std::function<bool()>& stop)
{
    // Held by pointer because a CJob can be neither copied nor moved: its helper is a unique_ptr,
    // and the declared destructor suppresses the move operations.
    std::vector<std::unique_ptr<CJob>> jobs;
    for (const CVolumeQuestion& q : questions)
    {
        CFrameWriter w;
        netproto::PutVolume(w, q.volume);
        jobs.push_back(std::make_unique<CJob>(q.volume, w.Frame(q.nKind)));
    }
    // All were asked at once and share the deadline; each helper's answer is
    // read whenever it came, so a share that does not answer costs the
    // others nothing.
    std::vector<CVolumeAnswer> answers(questions.size());
    // answers[i] belongs to questions[i], whatever order the helpers finish in.
    for (std::size_t i = 0; i < jobs.size(); ++i)
    {
        CFrame frame;
        CVolumeAnswer& a = answers[i];
        a.nEnd = jobs[i]->Next(&frame, {deadline, stop, step});
        if (a.nEnd == ENetworkEnd::kAnswered)
        {
            CFrameReader r(frame.strData);
            // A question has a single frame as its reply, so a progress or folder frame here
            // counts as malformed.
            bool bOk = frame.nKind == netproto::kAnswer;
            if (questions[i].nKind == CVolumeQuestion::kOpen)
            {
                // Read as 64 bits and checked before it is relied on as 32: narrowed first, 2^32 +
                // 5 would pass as error 5.
                std::uint64_t nError = 0;
                bOk = bOk && r.Get(a.open.bOpened) && r.Get(nError) && nError <= kLargestErrno;
                a.open.nLastError = static_cast<std::uint32_t>(nError);
            }
            else
            {
                // The three figures must be in the frame even when bSpace is false, but only with
                // bSpace true do they have to agree, free space not above the total.
                bOk = bOk && r.Get(a.bSpace) && r.Get(a.space.nFreeToCaller) &&
                      r.Get(a.space.nTotal) && r.Get(a.space.nTotalFree) &&
                      (!a.bSpace || (a.space.nFreeToCaller <= a.space.nTotal &&
                                     a.space.nTotalFree <= a.space.nTotal));
            }
            if (!bOk || !r.AtEnd())
            {
                // Wipes the fields a bad frame has half filled; the end is set after that, or the
                // wipe would take it too.
                a = CVolumeAnswer{};
                a.nEnd = jobs[i]->Malformed();
            }
        }
        // Also reached after Malformed above. For kNoAnswer and kStopped the fault stays empty.
        if (a.nEnd == ENetworkEnd::kHelperFailed)
            a.fault = jobs[i]->Fault();
    }
    return answers;
}

ENetworkEnd SurveyInHelper(const CRunContextPtr& pRun, const platform::VolumeInfo& volume,
                           IFolderSink* pSink, const std::string& strStartPath,
                           CSurveyProgress* pProgress, CSurveyStats* pStats,
                           CNetworkFault* pFault)
{
    // The helper must read the job in the order it is written here: the volume, then the start
    // path.
    CFrameWriter w;
    netproto::PutVolume(w, volume);
    w.Put(strStartPath);
    CJob job(volume, w.Frame(netproto::kJobSurvey));
    // Lives outside the callback, so the depth check carries on from one folder frame to the next.
    std::int32_t nLevel = -1;
    CFrame answer;
    ENetworkEnd nEnd = job.Walk(
        pRun, &answer,
        [&](const CFrame& frame)
        {
            if (frame.nKind == netproto::kFolders)
                return TakeFolders(frame, pSink, &nLevel);
            if (frame.nKind != netproto::kProgress)
                return false;
            // Decoded into a local first, so a frame that fails the checks leaves *pProgress as it
            // was.
            CSurveyProgress got;
            CFrameReader r(frame.strData);
            netproto::EachSurveyProgressField(got, netproto::CGet{r});
            if (!r.Ok() || !r.AtEnd() || !SurveyProgressOk(got))
                return false;
            if (pProgress)
            {
                pProgress->nFolders.store(got.nFolders.load());
                pProgress->nFiles.store(got.nFiles.load());
            }
            return true;
        });
    if (nEnd == ENetworkEnd::kAnswered)
    {
        // *pStats is written only for an answer that passes every check. Folders already handed to
        // pSink stay there even when the answer is refused.
        CSurveyStats stats;
        CFrameReader r(answer.strData);
        netproto::EachSurveyStatsField(stats, netproto::CGet{r});
        if (r.Ok() && r.AtEnd() && SurveyStatsOk(stats))
        {
            if (pStats)
                *pStats = stats;
        }
        else
            nEnd = job.Malformed();
    }
    if (pFault)
        *pFault = job.Fault();
    return nEnd;
}

CRealRun ReadInHelper(const CRunContextPtr& pRun, const platform::VolumeInfo& volume,
                      const CFolderTree& tree, const std::string& strRoot,
                      CRealProgress* pProgress)
{
    CRealRun run;
    // Cleared just before the only return, so an early return added in between would have to clear
    // it as well.
    g_bTestRunning.store(true);
    if (pProgress)
        pProgress->Reset();
    CFrameWriter w;
    netproto::PutVolume(w, volume);
    w.Put(strRoot);
    w.Put(static_cast<std::uint64_t>(tree.Count()));
    // Items go out in the tree's depth-first order, the drive item first with level -1, so name
    // and level are enough to rebuild the tree without parent indices.
    for (std::int32_t i = 0; i < tree.Count(); ++i)
    {
        w.Put(tree.Text(i))
            .Put(static_cast<std::int32_t>(tree.Level(i)))
            .Put(tree.GetCheck(i))
            .Put(tree.OwnBytes(i));
        run.bFolderChecked = run.bFolderChecked || tree.GetCheck(i);
    }
    // Kept apart because EachRunField writes over run; the checks on the answer need the value
    // found in this tree.
    const bool bFolderChecked = run.bFolderChecked;
    // The limit for the helper's byte counts comes from our own tree, not from anything the helper
    // sends.
    const std::uint64_t nListed = tree.TickedBytes();
    std::uint64_t nFiles = 0; // files the reads have met, as the last progress said
    CJob job(volume, w.Frame(netproto::kJobRead));
    CFrame answer;
    ENetworkEnd nEnd = job.Walk(
        pRun, &answer,
        [&](const CFrame& frame)
        {
            if (frame.nKind != netproto::kProgress)
                return false;
            CRealProgress got;
            CFrameReader r(frame.strData);
            netproto::EachReadProgressField(got, netproto::CGet{r});
            std::string strFile;
            // -1.0 is accepted beside real times; any other negative value, infinity or NaN fails
            // the frame.
            const double dStart = got.dStart.load();
            if (!r.Get(strFile) || !r.AtEnd() || !Count(got.nFolders.load()) ||
                !Count(got.nFiles.load()) || got.nTotalBytes.load() > nListed ||
                got.nBytes.load() > MostRead(nListed, got.nFiles.load()) ||
                !(Time(dStart) || dStart == -1.0))
                return false;
            // Noted before the return for a missing pProgress, since the check of the answer needs
            // it either way.
            nFiles = got.nFiles.load();
            if (!pProgress)
                return true;
            // The frame is decoded a second time, now straight into the caller's object, which is
            // touched only once all checks have passed.
            CFrameReader again(frame.strData);
            netproto::EachReadProgressField(*pProgress, netproto::CGet{again});
            if (strFile != pProgress->File())
                pProgress->SetFile(strFile);
            return true;
        });
    if (nEnd == ENetworkEnd::kAnswered)
    {
        // The byte limits use the file count of the last progress frame. With 100 MiB listed and 2
        // files reported, up to 202 MiB pass; if no progress came, the limit is twice the listed
        // bytes. A helper must therefore report its files before it answers.
        CFrameReader r(answer.strData);
        netproto::EachRunField(run, netproto::CGet{r});
        // A walk may fail to reach a ticked folder, never reach one that is not.
        const bool bOk = r.Ok() && r.AtEnd() && (bFolderChecked || !run.bFolderChecked) &&
                         Time(run.dElapsed) && run.nLostErrno >= 0 &&
                         static_cast<std::uint64_t>(run.nLostErrno) <= kLargestErrno &&
                         run.nBytesRead <= MostRead(nListed, nFiles) &&
                         run.nSkippedBytes <= MostRead(nListed, nFiles) &&
                         Count(run.nSkippedFiles) &&
                         run.nSkippedFolders <= static_cast<std::uint64_t>(tree.Count()) &&
                         run.skippedNames.size() <= kRealSkippedNamesKept;
        if (!bOk)
        {
            // Drops everything the refused answer wrote and restores the one value that came from
            // this side.
            run = CRealRun{};
            run.bFolderChecked = bFolderChecked;
            nEnd = job.Malformed();
        }
    }
    // A stopped walk sets neither this nor a fault; it shows only in the two flags taken from pRun
    // below.
    run.bGaveUp = nEnd == ENetworkEnd::kNoAnswer;
    run.helperFault = job.Fault();
    if (pProgress)
        pProgress->SetFile({});
    // Set after the answer was decoded, so this side's run context has the last word on how the
    // run ended.
    run.bAborted = pRun->Aborted();
    run.bCancelled = pRun->Cancelled();
    g_bTestRunning.store(false);
    return run;
}

bool NetworkRunInHelper(const CRealOptions& options)
{
    return options.nCalls == CRealOptions::kAuto;
}

CRealCalls LookUpRealCalls(const std::string& strPath, const CRealOptions& calls)
{
    // When the options already name a way of calling, they go back unchanged and without a helper.
    CRealCalls where{std::nullopt, calls};
    if (!NetworkRunInHelper(calls))
        return where;
    // Both forms lead to the drive, but path stays empty for text that only ParseRoot accepts.
    // Such text can still get a helper, but never kGuarded.
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strPath);
    const std::optional<platform::CDriveName> drive =
        path ? path : platform::CDriveName::ParseRoot(strPath);
    const std::optional<platform::VolumeInfo> volume =
        drive ? platform::FindVolume(drive->Letter()) : std::nullopt;
    // A helper needs both a remote type and a mount the kernel lists. From here on kAuto is always
    // replaced, by kGuarded or kDirect, so the later run has nothing left to choose.
    const bool bRemote = volume && volume->nDriveType == platform::kDriveRemote;
    if (bRemote && KernelMount(volume->strMountPoint))
        where.helper = volume;
    // Here, a network drive (a row only a test's table holds) is called on a
    // helper thread: RunRealRead's choice for kAuto, made now.
    where.calls.nCalls = path && bRemote ? CRealOptions::kGuarded : CRealOptions::kDirect;
    return where;
}

CSurveyStats SurveyDrive(const CRunContextPtr& pRun, IFolderSink* pSink,
                         const std::string& strStartPath, CSurveyProgress* pProgress,
                         const CRealCalls& calls, CRealRun* pFailed)
{
    // On this way calls.calls is not consulted and pFailed is not touched.
    if (!calls.helper)
        return CFileSurvey(pRun).Run(pSink, strStartPath, pProgress);
    CSurveyStats stats;
    CNetworkFault fault;
    const ENetworkEnd nEnd =
        SurveyInHelper(pRun, *calls.helper, pSink, strStartPath, pProgress, &stats, &fault);
    // Written only when the helper gave no answer or failed. A finished or stopped survey leaves
    // *pFailed alone, so the caller should pass in a fresh one.
    if (pFailed && (nEnd == ENetworkEnd::kNoAnswer || nEnd == ENetworkEnd::kHelperFailed))
    {
        *pFailed = CRealRun{};
        // Set by hand, as a survey has no ticks to take it from.
        pFailed->bFolderChecked = true;
        pFailed->bGaveUp = nEnd == ENetworkEnd::kNoAnswer;
        pFailed->helperFault = fault;
        pFailed->bAborted = pRun->Aborted();
    }
    return stats;
}

CRealRun ReadDrive(const CRunContextPtr& pRun, const CFolderTree& tree, const std::string& strRoot,
                   CRealProgress* pProgress, const CRealCalls& calls)
{
    // calls should come from LookUpRealCalls for the same drive: a helper in it takes precedence
    // over the calling mode beside it.
    if (calls.helper)
        return ReadInHelper(pRun, *calls.helper, tree, strRoot, pProgress);
    return RunRealRead(pRun, tree, strRoot, pProgress, calls.calls);
}

bool SurveyFailed(const CRealRun& run)
{
    // Meant for the run SurveyDrive filled; a survey the user stopped does not count as failed.
    return run.bGaveUp || run.helperFault.Any();
}

std::string NetworkFaultMessage(const CNetworkFault& fault)
{
    const std::string strEnd = ": the test was given up.";
    switch (fault.nKind)
    {
    case CNetworkFault::kNone:
        break;
    case CNetworkFault::kNotStarted:
        return "The helper process for network drives (ostrevane-helper) could not be started" +
               strEnd;
    case CNetworkFault::kEnded:
        // The signal is tried before the exit code, and with neither known the last sentence is
        // used. sigabbrev_np gives null for a number it has no name for, which leaves the bracket
        // out; signal 11 reads "signal 11 (SIGSEGV)".
        if (fault.nSignal > 0)
        {
            const char* pszName = ::sigabbrev_np(fault.nSignal);
            return "The helper process ended on signal " + std::to_string(fault.nSignal) +
                   (pszName ? std::string(" (SIG") + pszName + ")" : std::string()) +
                   " before it answered" + strEnd;
        }
        if (fault.nExitCode >= 0)
            return "The helper process ended with exit code " + std::to_string(fault.nExitCode) +
                   " before it answered" + strEnd;
        return "The helper process closed its end before it answered" + strEnd;
    case CNetworkFault::kMalformed:
        return "The helper sent a malformed answer" + strEnd;
    }
    // Reached for kNone: an empty text means there is no fault to tell.
    return {};
}
