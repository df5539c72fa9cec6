// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Real test from the drive to its result, for the page and for ulvo alike:
// the survey of the drive into a folder tree, the ticks, the reads of the
// ticked folders. The page ticks by hand between the two steps and runs each
// on its worker; a run without a page names its folders and makes one call.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "core/RealRead.h"
#include "core/RealStreams.h"
#include "core/RunContext.h"

class CFolderTree;

// What a run has done so far, written by its steps and read from any thread.
struct CRealRunProgress
{
    CSurveyProgress survey;
    CRealProgress reading;
    std::atomic<bool> bReading{false}; // the survey is over, the reads have begun
};

// What a run is given; every step takes it whole.
struct CRealRunOptions
{
    std::string strDrive;     // "C:": the drive item's text and the report's drive
    std::string strStartPath; // the folder the drive item stands for; empty: the drive
    CRealRunProgress* pProgress = nullptr;
    CRealOptions calls; // how the reads call the drive
    // Readers at once (RunRealStreams); 1 reads as one walk. With more, the
    // reads are made here on any drive. *pStreams (may be null) gets each
    // reader's share; with one reader, one share that is the whole run.
    int nStreams = 1;
    std::vector<CRealStream>* pStreams = nullptr;

    const std::string& StartPath() const { return strStartPath.empty() ? strDrive : strStartPath; }
};

// The survey step: the tree becomes the drive item and every folder below the
// start path, in the survey's order; *pStats (may be null) gets the survey's
// statistics. False when the run's Cancel stopped it. When the drive did not
// answer or the helper that walked it failed, *pFailed (may be null) becomes
// the run that says so (RealRefusalMessage gives its line).
bool SurveyRealTree(CFolderTree& tree, const CRunContextPtr& pRun, const CRealRunOptions& options,
                    CSurveyStats* pStats = nullptr, CRealRun* pFailed = nullptr);

// The read step: every file of the tree's ticked items (RunRealRead), into the
// run's buffer. Without a run context nothing is read and no time is measured.
CRealRun ReadRealTree(const CFolderTree& tree, const CRunContextPtr& pRun,
                      const CRealRunOptions& options);

struct CRealFoldersRun
{
    enum EOutcome
    {
        kRead,         // the reads ran; run says how they went
        kOffDrive,     // folders[nFolder] cannot lie on the drive; nothing was walked
        kCancelled,    // Cancel stopped the survey
        kNoSuchFolder, // the survey did not meet folders[nFolder]
    };
    EOutcome nOutcome = kRead;
    std::size_t nFolder = 0;
    std::vector<std::string> ticked; // the tree's paths of the folders ticked, in order
    CRealRun run;
};

// A whole run: the survey, then each of folders (drive paths as the tree
// names them; none: the drive item) ticked with every folder below it, then
// the reads. Only the run's Cancel stops such a run.
CRealFoldersRun RunRealFolders(const std::vector<std::string>& folders, const CRunContextPtr& pRun,
                               const CRealRunOptions& options);
