#include "core/RealRun.h"

#include "core/FolderTree.h"
#include "core/NetworkCalls.h"
#include "platform/DriveName.h"

namespace
{

// The survey step; *pAnswered is false when the drive did not answer.
bool Survey(CFolderTree& tree, const CRunContextPtr& pRun, const CRealRunOptions& options,
            CSurveyStats* pStats, bool* pAnswered)
{
    if (options.pProgress)
        options.pProgress->bReading = false;
    tree.AddRoot(options.strDrive, true);
    const CSurveyStats stats = SurveyDrive(
        pRun, &tree, options.StartPath(), options.pProgress ? &options.pProgress->survey : nullptr,
        options.calls, pAnswered);
    if (pStats)
        *pStats = stats;
    if (options.pProgress)
        options.pProgress->reading.SetSurvey(stats);
    return !pRun->Cancelled();
}

} // namespace

bool SurveyRealTree(CFolderTree& tree, const CRunContextPtr& pRun, const CRealRunOptions& options,
                    CSurveyStats* pStats)
{
    bool bAnswered = true;
    return Survey(tree, pRun, options, pStats, &bAnswered);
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
    if (options.pProgress)
        options.pProgress->bReading = true;
    return ReadDrive(pRun, tree, options.StartPath(),
                       options.pProgress ? &options.pProgress->reading : nullptr, options.calls);
}

bool RealFolderOnDrive(const std::string& strPath, const std::string& strDrive)
{
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strPath);
    const std::optional<platform::CDriveName> drive = platform::CDriveName::ParsePath(strDrive);
    return path && drive && path->Letter() == drive->Letter();
}

CRealFoldersRun RunRealFolders(const std::vector<std::string>& folders, const CRunContextPtr& pRun,
                               const CRealRunOptions& options)
{
    CRealFoldersRun result;
    for (std::size_t k = 0; k < folders.size(); ++k)
    {
        if (!RealFolderOnDrive(folders[k], options.strDrive))
        {
            result.nOutcome = CRealFoldersRun::kOffDrive;
            result.nFolder = k;
            return result;
        }
    }
    CFolderTree tree;
    bool bAnswered = true;
    if (!Survey(tree, pRun, options, nullptr, &bAnswered))
    {
        result.nOutcome = CRealFoldersRun::kCancelled;
        return result;
    }
    if (!bAnswered)
    {
        result.run = GivenUpRun(pRun);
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
    result.run = ReadRealTree(tree, pRun, options);
    return result;
}
