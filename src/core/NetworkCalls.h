// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls on network drives, made in a helper process (platform/HelperProcess.h)
// so that a share whose server stopped answering never holds the window or
// ulvo: the test open and space query of the drive page, the Real test's
// survey and reads. Local volumes never come here.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "core/NetworkFault.h"
#include "core/RealRead.h"
#include "core/RunContext.h"
#include "platform/Volumes.h"

class CFolderTree;

// How long we wait for a network drive, in one place: the drive page's test
// open and space query, and a Real-test listing or read without progress.
struct CNetworkDeadlines
{
    std::chrono::milliseconds query{3000};
    std::chrono::milliseconds progress{15000};
};
CNetworkDeadlines NetworkDeadlines();
void SetNetworkDeadlines(const CNetworkDeadlines& deadlines);

// The volume of a drive path or root ("E:", "E:/sub", "E:\\") when its calls
// go to a helper: a network volume that the kernel has mounted (a row only a test's table
// holds cannot be reached from another process).
std::optional<platform::VolumeInfo> HelperVolume(const std::string& strDrivePath);

// Whether a Real test with these options may make its calls in a helper: it
// chooses its calls itself. The helper calls the drive directly: a listing or
// reader installed in this process is not called for a share the kernel
// mounted (kGuarded keeps such a run here, on a thread).
bool NetworkRunInHelper(const CRealOptions& options);

// How a job in a helper ended.
enum class ENetworkEnd
{
    kAnswered,
    kNoAnswer,     // late, or refused while a helper of the share is stuck
    kStopped,      // the caller stopped it (Cancel, Abort)
    kHelperFailed, // the helper ended before its answer or sent a malformed one
};

// What the test open of a network drive left.
struct CRemoteOpenAnswer
{
    bool bOpened = false;
    std::uint32_t nLastError = 0;
};

// One question to one volume: the test open or the space query.
struct CVolumeQuestion
{
    enum EKind : std::uint8_t
    {
        kOpen = 1,
        kSpace = 2,
    };
    EKind nKind = kSpace;
    platform::VolumeInfo volume;
};
struct CVolumeAnswer
{
    ENetworkEnd nEnd = ENetworkEnd::kNoAnswer;
    CNetworkFault fault; // kHelperFailed: how
    CRemoteOpenAnswer open;
    platform::VolumeSpace space;
    bool bSpace = false; // the space query succeeded
};

// Asks every question at once, each in a helper of its own, and waits until
// all have answered or the deadline has passed; an answer that came in time is
// taken whatever the others did. step runs between short waits; once stop
// answers true, every question not yet answered is given up (kStopped).
std::vector<CVolumeAnswer> AskVolumes(const std::vector<CVolumeQuestion>& questions,
                                      std::chrono::steady_clock::time_point deadline,
                                      const std::function<void()>& step = {},
                                      const std::function<bool()>& stop = {});

// The survey of strStartPath on a network volume, walked in a helper: pSink
// gets the folders, pProgress the counts, *pStats the statistics. Cancel and
// Abort give it up at once. *pFault (may be null) says how a kHelperFailed
// came about.
ENetworkEnd SurveyInHelper(const CRunContextPtr& pRun, const platform::VolumeInfo& volume,
                           IFolderSink* pSink, const std::string& strStartPath,
                           CSurveyProgress* pProgress, CSurveyStats* pStats,
                           CNetworkFault* pFault = nullptr);

// The reads of the tree's ticked folders, made in a helper; it sends back the
// counts, the progress and the names the page shows, never the data. The run
// is given up when the drive makes no progress for the deadline, and at once
// on Cancel or Abort. Every frame is checked: an answer cut short, of the
// wrong kind, or with figures out of range (negative or endless times, more
// bytes than the ticked folders listed and could have grown by, ...) fails
// the run (helperFault), as does a helper that ends before its answer.
CRealRun ReadInHelper(const CRunContextPtr& pRun, const platform::VolumeInfo& volume,
                      const CFolderTree& tree, const std::string& strRoot,
                      CRealProgress* pProgress);

// Where the Real test's calls on a drive go, looked up once for a run from the
// path it starts at: to a helper on a network volume the kernel mounted (when
// NetworkRunInHelper), else made here as calls says, kAuto settled (guarded on
// a network drive, direct otherwise).
struct CRealCalls
{
    std::optional<platform::VolumeInfo> helper;
    CRealOptions calls;
};
CRealCalls LookUpRealCalls(const std::string& strPath, const CRealOptions& calls);

// The survey and the reads of the Real test on any drive, where calls says.
// When the survey's drive did not answer or its helper failed, *pFailed (may
// be null) becomes the run that says so (SurveyFailed), and stays as it was
// otherwise.
CSurveyStats SurveyDrive(const CRunContextPtr& pRun, IFolderSink* pSink,
                         const std::string& strStartPath, CSurveyProgress* pProgress,
                         const CRealCalls& calls, CRealRun* pFailed);
CRealRun ReadDrive(const CRunContextPtr& pRun, const CFolderTree& tree, const std::string& strRoot,
                   CRealProgress* pProgress, const CRealCalls& calls);
// Whether run holds a survey's failure: the drive did not answer, or the
// helper failed. RealRefusalMessage gives its line.
bool SurveyFailed(const CRealRun& run);
