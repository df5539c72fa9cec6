#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/ByteCounters.h"
#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/RunRecord.h"
#include "cli/Target.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "core/SharedState.h"
#include "platform/Listing.h"
#include "platform/Volumes.h"

namespace cli
{

namespace
{

// The names of a folder below the drive, from "D:/a/b" or a path on this
// machine below the drive's mount point. False when it is not on the drive.
bool FolderNames(const std::string& strArg, const std::string& strDrive,
                 const platform::VolumeInfo& volume, std::vector<std::string>* pNames)
{
    std::string strRest;
    std::string strDriveOfArg;
    if (strArg.size() >= 2 && strArg[1] == ':' &&
        NormaliseDriveName(strArg.substr(0, 2), &strDriveOfArg))
    {
        if (strDriveOfArg != strDrive || (strArg.size() > 2 && strArg[2] != '/'))
            return false;
        strRest = strArg.substr(2);
    }
    else if (!strArg.empty() && strArg[0] == '/')
    {
        const std::string strPath = std::filesystem::path(strArg).lexically_normal().string();
        const std::string& strMount = volume.strMountPoint;
        if (strMount == "/")
            strRest = strPath;
        else if (strPath == strMount || strPath == strMount + "/")
            strRest.clear();
        else if (strPath.rfind(strMount + "/", 0) == 0)
            strRest = strPath.substr(strMount.size());
        else
            return false;
    }
    else
        return false;
    // The same reading of a drive path as the listing's.
    // The names point into strPath: it outlives them.
    const std::string strPath = strDrive + strRest;
    char cLetter = 0;
    std::vector<std::string_view> names;
    if (!platform::SplitDrivePath(strPath, &cLetter, &names))
        return false; // a ".." above the drive, or a detour the tree cannot follow
    pNames->assign(names.begin(), names.end());
    return true;
}

std::int32_t FindFolder(const CFolderTree& tree, const std::vector<std::string>& names)
{
    std::int32_t i = tree.Root();
    for (const std::string& strName : names)
    {
        if (i == CFolderTree::kNone)
            break;
        std::int32_t c = tree.FirstChild(i);
        while (c != CFolderTree::kNone && tree.Text(c) != strName)
            c = tree.NextSibling(c);
        i = c;
    }
    return i;
}

// A name fit for one terminal line.
std::string Printable(const std::string& strName, std::size_t nMax)
{
    std::string s;
    for (char c : strName)
        s += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    if (s.size() > nMax)
        s = s.substr(0, nMax - 3) + "...";
    return s;
}

} // namespace

int RunReal(const CUlvoOptions& options, CCommandOutput* pOut)
{
    CTarget target;
    if (const int nExit = FindTarget(options.strDrive, &target, pOut))
        return nExit;
    // Every folder must lie on the drive before anything is walked.
    std::vector<std::vector<std::string>> wanted;
    for (const std::string& strFolder : options.folders)
    {
        std::vector<std::string> names;
        if (!FolderNames(strFolder, options.strDrive, target.volume, &names))
        {
            Error(pOut, "folder " + strFolder + " is not on drive " + options.strDrive +
                            (target.volume.strMountPoint.empty()
                                 ? std::string()
                                 : " (mounted at " + target.volume.strMountPoint + ")"));
            return kExitNoSuchTarget;
        }
        wanted.push_back(std::move(names));
    }
    CRunRecord run;
    StartRecord("real", "Real Test", options.strDrive, target, &run);

    // The folder tree as the Real-test page fills it: the survey of the whole
    // drive with the tree as its sink.
    std::atomic<bool> bReading{false};
    std::atomic<std::uint64_t> nDriveKB{0}; // known when the whole drive is read
    CSurveyProgress survey;
    CRealProgress reading;
    CTermProgress bar(ShowProgress(options),
                      [&, strHead = "Real test " + options.strDrive + "  "]
                      {
                          if (!bReading)
                              return strHead + "survey: " + std::to_string(survey.nFolders) +
                                     " folders, " + std::to_string(survey.nFiles) + " files";
                          std::string strBar;
                          if (const std::uint64_t nTotal = nDriveKB)
                          {
                              const std::uint64_t nDone = reading.nKB;
                              const int n =
                                  static_cast<int>(nDone >= nTotal ? 100 : nDone * 100 / nTotal);
                              strBar = FormatBar(n, 20) + " " + std::to_string(n) + "%  ";
                          }
                          return strHead + "reading " + strBar + std::to_string(reading.nFiles) +
                                 " files, " + std::to_string(reading.nKB / 1024) + " MB  " +
                                 Printable(reading.File(), 32);
                      });
    CFolderTree tree;
    tree.AddRoot(options.strDrive, true);
    {
        CFileSurvey walk;
        walk.Run(&tree, options.strDrive, &survey);
    }
    if (g_bCancel)
        return kInterrupted;
    if (options.folders.empty())
        nDriveKB = static_cast<std::uint64_t>(g_dTotalKB);

    // A folder stands for itself and every folder below it.
    if (wanted.empty())
        wanted.emplace_back();
    for (std::size_t k = 0; k < wanted.size(); ++k)
    {
        const std::int32_t i = FindFolder(tree, wanted[k]);
        if (i == CFolderTree::kNone)
        {
            bar.Stop();
            Error(pOut, "no folder " + options.folders[k] + " on drive " + options.strDrive);
            return kExitNoSuchTarget;
        }
        for (std::int32_t j = i; j < tree.SubtreeEnd(i); ++j)
            tree.SetCheck(j, true);
        run.folders.push_back(tree.FolderPath(i));
    }

    CRealRun result;
    {
        CCountingFileReader counter;
        bReading = true;
        g_bAbort = 0; // the caller's to clear; only a cancel stops ulvo's run
        result = RunRealRead(tree, options.strDrive, &reading);
        bar.Stop();
        run.nBytesRead = counter.Bytes();
    }
    if (g_bCancel || result.bCancelled)
        return kInterrupted;
    if (!RealRunSucceeded(result))
    {
        ErrorLines(pOut, RealRefusalMessage(result));
        return kExitTestFailed;
    }
    run.dElapsed = result.dElapsed;
    run.strReport = FormatRealReport(options.strDrive, result.dTotalKB, result.dElapsed);
    run.dReportAmountMB = result.dTotalKB / 1024.0;
    run.dReportRateMB = run.dReportAmountMB / result.dElapsed;
    run.dRateBytes = static_cast<double>(run.nBytesRead) / result.dElapsed;
    run.bCachesDropped = true; // each file's cached pages go before it is read
    return FinishRun(options, run, pOut);
}

} // namespace cli
