#include "core/NetworkCalls.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "core/FolderTree.h"
#include "core/NetworkProtocol.h"
#include "platform/DriveName.h"
#include "platform/FileReader.h"
#include "platform/HelperProcess.h"
#include "platform/Listing.h"

using platform::CFrame;
using platform::CFrameReader;
using platform::CFrameWriter;
using platform::CHelperProcess;

namespace
{

std::mutex g_deadlinesMutex;
CNetworkDeadlines g_deadlines;

// Whether the kernel has a mount at strMountPoint (the mount table only; no
// call reaches the file system).
bool KernelMount(const std::string& strMountPoint)
{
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
        if (m_pHelper && !m_pHelper->Send(job))
            GiveUp();
    }
    ~CJob() = default;

    bool Started() const { return m_pHelper != nullptr; }

    // The next frame, or how the wait ended; a job that did not answer is
    // given up at once.
    ENetworkEnd Next(CFrame* pFrame, const CHelperProcess::CWait& how)
    {
        if (!m_pHelper)
            return ENetworkEnd::kNoAnswer;
        switch (m_pHelper->Receive(pFrame, how))
        {
        case CHelperProcess::EEnd::kFrame:
            return ENetworkEnd::kAnswered;
        case CHelperProcess::EEnd::kStopped:
            GiveUp();
            return ENetworkEnd::kStopped;
        default:
            GiveUp();
            return ENetworkEnd::kNoAnswer;
        }
    }

    // Frames until the answer; onFrame takes the others.
    template <class F>
    ENetworkEnd Walk(const CRunContextPtr& pRun, CFrame* pAnswer, F&& onFrame)
    {
        const auto progress = NetworkDeadlines().progress;
        for (;;)
        {
            const ENetworkEnd nEnd = Next(
                pAnswer, {std::chrono::steady_clock::now() + progress,
                          [pRun] { return pRun->Stopped(); },
                          {}});
            if (nEnd != ENetworkEnd::kAnswered || pAnswer->nKind == netproto::kAnswer)
                return nEnd;
            onFrame(*pAnswer);
        }
    }

private:
    void GiveUp()
    {
        m_pHelper->GiveUp();
        m_pHelper.reset();
    }
    std::unique_ptr<CHelperProcess> m_pHelper;
};

} // namespace

CNetworkDeadlines NetworkDeadlines()
{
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
                                      const std::function<void()>& step)
{
    std::vector<std::unique_ptr<CJob>> jobs;
    for (const CVolumeQuestion& q : questions)
    {
        CFrameWriter w;
        netproto::PutVolume(w, q.volume);
        jobs.push_back(std::make_unique<CJob>(q.volume, w.Frame(q.nKind)));
    }
    std::vector<CVolumeAnswer> answers(questions.size());
    for (std::size_t i = 0; i < jobs.size(); ++i)
    {
        CFrame frame;
        CVolumeAnswer& a = answers[i];
        a.nEnd = jobs[i]->Next(&frame, {deadline, {}, step});
        CFrameReader r(frame.strData);
        if (a.nEnd != ENetworkEnd::kAnswered || frame.nKind != netproto::kAnswer)
            a.nEnd = ENetworkEnd::kNoAnswer;
        else if (questions[i].nKind == CVolumeQuestion::kOpen)
        {
            std::uint64_t nError = 0;
            r.Get(a.open.bOpened);
            r.Get(nError);
            a.open.nLastError = static_cast<std::uint32_t>(nError);
        }
        else
        {
            r.Get(a.bSpace);
            r.Get(a.space.nFreeToCaller);
            r.Get(a.space.nTotal);
            r.Get(a.space.nTotalFree);
        }
        if (!r.Ok())
            a.nEnd = ENetworkEnd::kNoAnswer;
    }
    return answers;
}

ENetworkEnd SurveyInHelper(const CRunContextPtr& pRun, const platform::VolumeInfo& volume,
                           IFolderSink* pSink, const std::string& strStartPath,
                           CSurveyProgress* pProgress, CSurveyStats* pStats)
{
    CFrameWriter w;
    netproto::PutVolume(w, volume);
    w.Put(strStartPath);
    CJob job(volume, w.Frame(netproto::kJobSurvey));
    if (!job.Started())
        return ENetworkEnd::kNoAnswer;
    CFrame answer;
    const ENetworkEnd nEnd = job.Walk(
        pRun, &answer,
        [&](const CFrame& frame)
        {
            CFrameReader r(frame.strData);
            if (frame.nKind == netproto::kProgress && pProgress)
                netproto::EachSurveyProgressField(*pProgress, netproto::CGet{r});
            if (frame.nKind != netproto::kFolders)
                return;
            std::string strName;
            std::int32_t nLevel = 0;
            bool bExpand = false;
            std::uint64_t nBytes = 0;
            std::uint8_t nRecord = 0;
            while (!r.AtEnd() && r.Get(nRecord))
            {
                if (nRecord == netproto::kRecordItem && r.Get(strName) && r.Get(nLevel) &&
                    r.Get(bExpand))
                {
                    if (pSink)
                        pSink->AddItem(strName, nLevel, bExpand);
                }
                else if (nRecord == netproto::kRecordBytes && r.Get(nBytes))
                {
                    if (pSink)
                        pSink->AddFileBytes(nBytes);
                }
                else
                    break;
            }
        });
    if (nEnd == ENetworkEnd::kAnswered && pStats)
    {
        CFrameReader r(answer.strData);
        netproto::EachSurveyStatsField(*pStats, netproto::CGet{r});
    }
    return nEnd;
}

CRealRun ReadInHelper(const CRunContextPtr& pRun, const platform::VolumeInfo& volume,
                      const CFolderTree& tree, const std::string& strRoot,
                      CRealProgress* pProgress)
{
    CRealRun run;
    g_bTestRunning.store(true);
    if (pProgress)
        pProgress->Reset();
    CFrameWriter w;
    netproto::PutVolume(w, volume);
    w.Put(strRoot);
    w.Put(static_cast<std::uint64_t>(tree.Count()));
    for (std::int32_t i = 0; i < tree.Count(); ++i)
    {
        w.Put(tree.Text(i))
            .Put(static_cast<std::int32_t>(tree.Level(i)))
            .Put(tree.GetCheck(i))
            .Put(tree.OwnBytes(i));
        run.bFolderChecked = run.bFolderChecked || tree.GetCheck(i);
    }
    CJob job(volume, w.Frame(netproto::kJobRead));
    CFrame answer;
    const ENetworkEnd nEnd = !job.Started()
                                 ? ENetworkEnd::kNoAnswer
                                 : job.Walk(pRun, &answer,
                                            [&](const CFrame& frame)
                                            {
                                                if (frame.nKind != netproto::kProgress ||
                                                    !pProgress)
                                                    return;
                                                CFrameReader r(frame.strData);
                                                netproto::EachReadProgressField(
                                                    *pProgress, netproto::CGet{r});
                                                std::string strFile;
                                                if (r.Get(strFile) && strFile != pProgress->File())
                                                    pProgress->SetFile(strFile);
                                            });
    if (nEnd == ENetworkEnd::kAnswered)
    {
        CFrameReader r(answer.strData);
        netproto::EachRunField(run, netproto::CGet{r});
    }
    run.bGaveUp = nEnd == ENetworkEnd::kNoAnswer;
    if (pProgress)
        pProgress->SetFile({});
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
    CRealCalls where{std::nullopt, calls};
    if (!NetworkRunInHelper(calls))
        return where;
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strPath);
    const std::optional<platform::CDriveName> drive =
        path ? path : platform::CDriveName::ParseRoot(strPath);
    const std::optional<platform::VolumeInfo> volume =
        drive ? platform::FindVolume(drive->Letter()) : std::nullopt;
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
                         const CRealCalls& calls, bool* pAnswered)
{
    *pAnswered = true;
    if (!calls.helper)
        return CFileSurvey(pRun).Run(pSink, strStartPath, pProgress);
    CSurveyStats stats;
    *pAnswered = SurveyInHelper(pRun, *calls.helper, pSink, strStartPath, pProgress, &stats) !=
                 ENetworkEnd::kNoAnswer;
    return stats;
}

CRealRun ReadDrive(const CRunContextPtr& pRun, const CFolderTree& tree, const std::string& strRoot,
                   CRealProgress* pProgress, const CRealCalls& calls)
{
    if (calls.helper)
        return ReadInHelper(pRun, *calls.helper, tree, strRoot, pProgress);
    return RunRealRead(pRun, tree, strRoot, pProgress, calls.calls);
}

CRealRun GivenUpRun(const CRunContextPtr& pRun)
{
    CRealRun run;
    run.bFolderChecked = true;
    run.bGaveUp = true;
    run.bAborted = pRun->Aborted();
    return run;
}
