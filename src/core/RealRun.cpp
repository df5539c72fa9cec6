// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RealRun.h"

#include <algorithm>

#include "core/FolderTree.h"
#include "core/NetworkCalls.h"
#include "core/RealStreams.h"
#include "platform/DriveName.h"

namespace
{

// The survey step, with its calls as looked up; *pFailed says so when the
// drive did not answer or its helper failed.
bool Survey(CFolderTree& tree, const CRunContextPtr& pRun, const CRealRunOptions& options,
            const CRealCalls& calls, CSurveyStats* pStats, CRealRun* pFailed)
{
    if (options.pProgress)
        options.pProgress->bReading = false;
    tree.AddRoot(options.strDrive, true);
    const CSurveyStats stats =
        SurveyDrive(pRun, &tree, options.StartPath(),
                    options.pProgress ? &options.pProgress->survey : nullptr, calls, pFailed);
    if (pStats)
        *pStats = stats;
    if (options.pProgress)
        options.pProgress->reading.SetSurvey(stats);
    return !pRun->Cancelled();
}

// The read step, likewise.
CRealRun Read(const CFolderTree& tree, const CRunContextPtr& pRun, const CRealRunOptions& options,
              const CRealCalls& calls)
{
    if (options.pProgress)
        options.pProgress->bReading = true;
    // Several readers read here, each through the calls the drive wants.
    if (options.nStreams > 1)
        return RunRealStreams(pRun, tree, options.StartPath(), options.nStreams,
                              options.pProgress ? &options.pProgress->reading : nullptr,
                              calls.calls, options.pStreams);
    CRealRun run = ReadDrive(pRun, tree, options.StartPath(),
                             options.pProgress ? &options.pProgress->reading : nullptr, calls);
    // One reader: its share is the whole run. A helper's reads count their
    // files in the progress only.
    if (options.pStreams)
    {
        CRealStream stream;
        stream.nBytesRead = run.nBytesRead;
        stream.nFiles = run.nFilesRead;
        if (options.pProgress)
            stream.nFiles = std::max<std::uint64_t>(stream.nFiles,
                                                    options.pProgress->reading.nFiles.load());
        stream.nUnits = RealStreamUnits(tree).size();
        for (std::size_t k = 0; k < stream.nUnits; ++k)
            stream.units.push_back(k);
        stream.dElapsed = run.dElapsed;
        *options.pStreams = {std::move(stream)};
    }
    return run;
}

// Whether strPath ("D:/a/b") can name a folder of the drive: a path of that
// drive that does not climb out of the folder it names.
bool FolderOnDrive(const std::string& strPath, const std::optional<platform::CDriveName>& drive)
{
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strPath);
    return path && drive && path->Letter() == drive->Letter();
}

} // namespace

bool SurveyRealTree(CFolderTree& tree, const CRunContextPtr& pRun, const CRealRunOptions& options,
                    CSurveyStats* pStats, CRealRun* pFailed)
{
    return Survey(tree, pRun, options, LookUpRealCalls(options.StartPath(), options.calls), pStats,
                  pFailed);
}

CRealRun ReadRealTree(const CFolderTree& tree, const CRunContextPtr& pRun,
                      const CRealRunOptions& options)
{
    CRealRun run;
    if (!pRun)
    {
        run.bFolderChecked = true; // nothing could be read: no time measured
        return run;
    }
    return Read(tree, pRun, options, LookUpRealCalls(options.StartPath(), options.calls));
}

CRealFoldersRun RunRealFolders(const std::vector<std::string>& folders, const CRunContextPtr& pRun,
                               const CRealRunOptions& options)
{
    CRealFoldersRun result;
    const std::optional<platform::CDriveName> drive =
        platform::CDriveName::ParsePath(options.strDrive);
    for (std::size_t k = 0; k < folders.size(); ++k)
    {
        if (!FolderOnDrive(folders[k], drive))
        {
            result.nOutcome = CRealFoldersRun::kOffDrive;
            result.nFolder = k;
            return result;
        }
    }
    // One look at where the calls go, for the survey and the reads alike.
    const CRealCalls calls = LookUpRealCalls(options.StartPath(), options.calls);
    CFolderTree tree;
    CRealRun failed;
    if (!Survey(tree, pRun, options, calls, nullptr, &failed))
    {
        result.nOutcome = CRealFoldersRun::kCancelled;
        return result;
    }
    if (SurveyFailed(failed))
    {
        result.run = failed;
        return result;
    }
    // A folder stands for itself and every folder below it.
    const std::vector<std::string> wanted =
        folders.empty() ? std::vector{options.strDrive} : folders;
    for (std::size_t k = 0; k < wanted.size(); ++k)
    {
        const std::int32_t i = tree.FindFolder(wanted[k]);
        if (i == CFolderTree::kNone)
        {
            result.nOutcome = CRealFoldersRun::kNoSuchFolder;
            result.nFolder = k;
            return result;
        }
        for (std::int32_t j = i; j < tree.SubtreeEnd(i); ++j)
            tree.SetCheck(j, true);
        result.ticked.push_back(tree.FolderPath(i));
    }
    result.run = Read(tree, pRun, options, calls);
    return result;
}
