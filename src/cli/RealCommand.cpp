// SPDX-License-Identifier: GPL-3.0-or-later
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/ByteCounters.h"
#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/RunRecord.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/RealRead.h"
#include "core/RealRun.h"
#include "core/ReportFigures.h"
#include "core/TapeVerdict.h"
#include "core/Units.h"
#include "platform/DriveName.h"
#include "platform/ShownName.h"
#include "platform/Volumes.h"

namespace cli
{

namespace
{

// The drive path of a folder below the drive, from "D:/a/b" or a path on this
// machine below the drive's mount point. False when it is not on the drive.
bool FolderDrivePath(const std::string& strArg, const std::string& strDrive,
                     const platform::VolumeInfo& volume, std::string* pPath)
{
    std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strArg);
    if (path && path->Name() != strDrive)
        return false;
    if (!path)
        path = platform::DrivePathBelow(strArg, volume);
    // Not a path, a ".." above the drive, or a detour the tree cannot follow.
    if (!path)
        return false;
    *pPath = path->Path();
    return true;
}

void NotOnDrive(const CUlvoOptions& options, const std::string& strFolder,
                const platform::VolumeInfo& volume, CCommandOutput* pOut)
{
    Error(pOut, "folder " + strFolder + " is not on drive " + options.strDrive +
                    (volume.strMountPoint.empty() ? std::string()
                                                  : " (mounted at " + volume.strMountPoint + ")"));
}

// The first symbolic link on the way from the drive's root to strDrivePath,
// as "D:/a is a symbolic link to /elsewhere"; empty when there is none. The
// survey follows no link, so a folder through one is never met. A network
// drive is not looked at: its calls may hang, and only its helper makes them.
std::string LinkOnTheWay(const std::string& strDrivePath, const platform::VolumeInfo& volume)
{
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strDrivePath);
    if (!path || volume.nDriveType == platform::kDriveRemote || volume.strMountPoint.empty())
        return {};
    std::string strNative = volume.strMountPoint == "/" ? std::string() : volume.strMountPoint;
    std::string strShown = path->Name();
    for (const std::string& strName : path->Names())
    {
        strNative += "/" + strName;
        strShown += "/" + strName;
        struct stat st
        {
        };
        if (::lstat(strNative.c_str(), &st) != 0)
            return {};
        if (S_ISLNK(st.st_mode))
        {
            char szTo[PATH_MAX];
            const ssize_t n = ::readlink(strNative.c_str(), szTo, sizeof szTo - 1);
            return strShown + " is a symbolic link to " +
                   (n > 0 ? std::string(szTo, static_cast<std::size_t>(n)) : "somewhere");
        }
        if (!S_ISDIR(st.st_mode))
            return {};
    }
    return {};
}

// The drive paths of the folders asked for; every one must lie on the drive
// before anything is walked, and not behind a symbolic link.
bool WantedFolders(const CUlvoOptions& options, const platform::VolumeInfo& volume,
                   std::vector<std::string>* pPaths, CCommandOutput* pOut)
{
    for (const std::string& strFolder : options.folders)
    {
        std::string strPath;
        if (!FolderDrivePath(strFolder, options.strDrive, volume, &strPath))
        {
            NotOnDrive(options, strFolder, volume, pOut);
            return false;
        }
        if (const std::string strLink = LinkOnTheWay(strPath, volume); !strLink.empty())
        {
            Error(pOut, "no folder " + strFolder + " on drive " + options.strDrive + " (" +
                            strLink +
                            ", and the test follows no link: name the folder it "
                            "points to)");
            return false;
        }
        pPaths->push_back(std::move(strPath));
    }
    return true;
}

// The terminal line: the survey's counts, then the bytes read of what the
// ticked folders hold, the rate and the time left, and the file in hand.
std::function<std::string()> RealProgressLine(const CUlvoOptions& options,
                                              const CRealRunProgress& progress)
{
    return [&progress, strHead = "Real test " + options.strDrive + "  "]
    {
        const CRealProgress& reading = progress.reading;
        if (!progress.bReading)
            return strHead + "survey: " + std::to_string(progress.survey.nFolders) + " folders, " +
                   std::to_string(progress.survey.nFiles) + " files";
        return strHead + "reading " + reading.ReadLine() + "  " +
               platform::ShownName(reading.File(), 24);
    };
}

// What the run could not read, on standard error after the report.
void SkippedNote(const CUlvoOptions& options, const CRealRun& run, CCommandOutput* pOut)
{
    const std::string strNote = FormatRealSkipped(run.nSkippedFiles, run.nSkippedBytes,
                                                  run.nSkippedFolders, run.nChangedFiles);
    if (!options.bQuiet && !strNote.empty())
        Error(pOut, strNote);
}

// The exit code of a run that did not read, or whose reads did not succeed.
int RealFailureExit(const CUlvoOptions& options, const CRunContext& run,
                    const platform::VolumeInfo& volume, const CRealFoldersRun& result,
                    CCommandOutput* pOut)
{
    switch (result.nOutcome)
    {
    case CRealFoldersRun::kCancelled:
        return kInterrupted;
    case CRealFoldersRun::kOffDrive:
        NotOnDrive(options, options.folders[result.nFolder], volume, pOut);
        return kExitNoSuchTarget;
    case CRealFoldersRun::kNoSuchFolder:
        Error(pOut,
              "no folder " + options.folders[result.nFolder] + " on drive " + options.strDrive);
        return kExitNoSuchTarget;
    case CRealFoldersRun::kRead:
        break;
    }
    if (run.Cancelled() || result.run.bCancelled)
        return kInterrupted;
    ErrorLines(pOut, RealRefusalMessage(result.run));
    SkippedNote(options, result.run, pOut);
    return kExitTestFailed;
}

} // namespace

int RunReal(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut)
{
    CRunRecord run;
    if (const int nExit = StartRun(options, "real", "Real Test", &run, pOut))
        return nExit;
    std::vector<std::string> folders;
    if (!WantedFolders(options, run.volume, &folders, pOut))
        return kExitNoSuchTarget;

    CRealRunProgress progress;
    CRealRunOptions real;
    real.strDrive = options.strDrive;
    real.pProgress = &progress;
    std::vector<CRealStream> streams;
    real.nStreams = options.nStreams;
    real.pStreams = &streams;
    const CRealFoldersRun result =
        MeasuredRun<CCountingFileReader>(options, RealProgressLine(options, progress), &run,
                                         [&] { return RunRealFolders(folders, pRun, real); });
    if (result.nOutcome != CRealFoldersRun::kRead || pRun->Cancelled() || result.run.bCancelled ||
        !RealRunSucceeded(result.run))
        return RealFailureExit(options, *pRun, run.volume, result, pOut);
    const CRealRun& read = result.run;
    run.folders = result.ticked;
    // One amount and one rate for the report, the verdict and the JSON: the
    // run's own count of the bytes the walk read (on a network drive its reads
    // are made in a helper, out of sight of the counter under it), taken once.
    run.figures = RealReportFigures(read);
    run.nBytesRead = run.figures.nBytes;
    run.dElapsed = run.figures.dSeconds;
    run.strReport = FormatRealReport(options.strDrive, run.nBytesRead, run.dElapsed);
    run.dReportAmountMB = static_cast<double>(run.nBytesRead) / kReportMB;
    run.dReportRateMB = run.figures.dReportRateMB;
    run.dRateBytes = run.figures.RateBytes();
    run.bCachesDropped = true; // each file's cached pages go before it is read
    run.nSkippedFiles = read.nSkippedFiles;
    run.nSkippedBytes = read.nSkippedBytes;
    run.nSkippedFolders = read.nSkippedFolders;
    run.skippedNames = read.skippedNames;
    run.nNotFiles = read.nNotFiles;
    run.nChangedFiles = read.nChangedFiles;
    run.changedNames = read.changedNames;
    run.streams = streams;
    if (options.nStreams > 1)
        run.strStreamLines = FormatRealStreams(streams, read.nBytesRead, read.dElapsed);
    const int nExit = FinishRun(options, pRun, run, pOut);
    if (nExit != kInterrupted)
    {
        SkippedNote(options, read, pOut);
        if (const std::string strNotes = RealRunNotes(read); !options.bQuiet && !strNotes.empty())
            ErrorLines(pOut, strNotes);
    }
    return nExit;
}

} // namespace cli
