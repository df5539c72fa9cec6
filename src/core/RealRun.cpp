// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RealRun.h"

#include <algorithm>

#include "core/FolderTree.h"
#include "core/NetworkCalls.h"
#include "core/RealStreams.h"
#include "platform/DriveName.h"
#include "platform/Listing.h"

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

// The folder a run over folders needs surveyed: the deepest that holds them
// all, so that a run over one folder of a large volume does not list the
// rest of it. With several readers, a folder named is dealt whole, so it
// must stay a folder of the tree, not become its drive item: there the
// survey starts one level higher. The drive item's path when that is what
// the folders need, or when a folder cannot be opened directly (a drive
// whose calls are guarded or go to a helper is never called here; a path
// that does not open, or passes a link or another volume on the way, is
// left to the survey of the whole drive, which refuses it as before).
std::string SurveyStart(const std::vector<std::string>& folders, const CRealRunOptions& options,
                        const CRealCalls& calls)
{
    const std::string strWhole = options.StartPath();
    if (folders.empty() || !options.strStartPath.empty() || calls.helper ||
        calls.calls.nCalls != CRealOptions::kDirect)
        return strWhole;
    std::optional<platform::CDriveName> common;
    std::size_t nCommon = 0;
    bool bNamedIsCommon = false;
    for (const std::string& strFolder : folders)
    {
        const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strFolder);
        if (!path)
            return strWhole;
        if (!common)
        {
            common = path;
            nCommon = path->Names().size();
            continue;
        }
        std::size_t n = 0;
        while (n < nCommon && n < path->Names().size() && path->Names()[n] == common->Names()[n])
            ++n;
        nCommon = n;
    }
    for (const std::string& strFolder : folders)
        bNamedIsCommon = bNamedIsCommon ||
                         platform::CDriveName::ParsePath(strFolder)->Names().size() == nCommon;
    if (options.nStreams > 1 && bNamedIsCommon && nCommon > 0)
        --nCommon;
    if (nCommon == 0)
        return strWhole;
    std::string strStart = common->Name();
    for (std::size_t k = 0; k < nCommon; ++k)
        strStart += "/" + common->Names()[k];
    int nErr = 0;
    platform::IListingBackend& listing = platform::ListingBackend();
    const platform::FolderHandle h = listing.OpenFolder(strStart, &nErr);
    if (h == platform::kInvalidFolder)
        return strWhole;
    listing.CloseFolder(h);
    return strStart;
}

// strPath ("C:/a/b/c") as the tree of a survey from strStart ("C:/a") names
// it ("C:/b/c"), and back.
std::string BelowStart(const std::string& strPath, const std::string& strStart,
                       const std::string& strDrive)
{
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strPath);
    const std::optional<platform::CDriveName> start = platform::CDriveName::ParsePath(strStart);
    if (!path || !start)
        return strPath;
    std::string s = strDrive;
    for (std::size_t k = start->Names().size(); k < path->Names().size(); ++k)
        s += "/" + path->Names()[k];
    return s;
}

std::string AboveStart(const std::string& strTreePath, const std::string& strStart,
                       const std::string& strDrive)
{
    return strStart + strTreePath.substr(strDrive.size());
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
    // The survey and the reads start at the folder that holds the ones asked for.
    CRealRunOptions run = options;
    const std::string strStart = SurveyStart(folders, options, calls);
    const bool bNarrowed = strStart != options.StartPath();
    if (bNarrowed)
        run.strStartPath = strStart;
    CFolderTree tree;
    CRealRun failed;
    if (!Survey(tree, pRun, run, calls, nullptr, &failed))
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
        const std::int32_t i = tree.FindFolder(
            bNarrowed ? BelowStart(wanted[k], strStart, run.strDrive) : wanted[k]);
        if (i == CFolderTree::kNone)
        {
            result.nOutcome = CRealFoldersRun::kNoSuchFolder;
            result.nFolder = k;
            return result;
        }
        for (std::int32_t j = i; j < tree.SubtreeEnd(i); ++j)
            tree.SetCheck(j, true);
        result.ticked.push_back(
            bNarrowed ? AboveStart(tree.FolderPath(i), strStart, run.strDrive)
                      : tree.FolderPath(i));
    }
    result.run = Read(tree, pRun, run, calls);
    // One reader's share names the folders it read as several readers would
    // have been dealt them: each folder named, those inside another once.
    if (bNarrowed && options.pStreams && options.pStreams->size() == 1)
    {
        CRealStream& stream = options.pStreams->front();
        stream.units.clear();
        for (std::size_t k = 0; k < result.ticked.size(); ++k)
        {
            const std::string& strPath = result.ticked[k];
            bool bInside = false;
            for (std::size_t j = 0; j < result.ticked.size() && !bInside; ++j)
            {
                const std::string& strOther = result.ticked[j];
                bInside = (strOther == strPath && j < k) ||
                          (strPath.size() > strOther.size() &&
                           strPath.compare(0, strOther.size(), strOther) == 0 &&
                           strPath[strOther.size()] == '/');
            }
            if (!bInside)
                stream.units.push_back(stream.units.size());
        }
        stream.nUnits = stream.units.size();
    }
    return result;
}
