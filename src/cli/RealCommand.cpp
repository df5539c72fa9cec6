#include "cli/Commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "cli/DeviceInfo.h"
#include "cli/Json.h"
#include "cli/LogFile.h"
#include "cli/RunRecord.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/Drive.h"
#include "core/DriveSpace.h"
#include "core/Estimation.h"
#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "core/SharedState.h"
#include "core/TapeVerdict.h"
#include "platform/FileReader.h"
#include "platform/Listing.h"
#include "platform/RawDevice.h"
#include "platform/Volumes.h"

namespace cli
{

namespace
{

// As long as the drive page waits for a space query.
constexpr std::chrono::milliseconds kSpaceTimeout{2000};
// The Image test's amount: the window's hidden edit holds it, nobody changes it.
constexpr char kImageAmount[] = "512";

void Error(CCommandOutput* pOut, const std::string& strLine)
{
    pOut->strErr += "ulvo: " + strLine + "\n";
}

// Counts the bytes the raw reads actually get, for the JSON and the notes;
// everything else goes to the backend that was in place.
class CCountingDeviceBackend final : public platform::CDeviceForwarder
{
public:
    bool Read(platform::Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        const bool bOk = Inner().Read(h, pBuffer, nBytes, nOffset, pRead, pErr);
        if (bOk && pRead)
            m_nBytes += *pRead;
        return bOk;
    }
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    std::atomic<std::uint64_t> m_nBytes{0};
    platform::CScopedDeviceBackend m_installed{*this};
};

// Counts the bytes the Real test's file reads actually get.
class CCountingFileReader final : public platform::CFileReaderForwarder
{
public:
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        const bool bOk = Inner().Read(h, pBuffer, nBytes, pRead, pErr);
        if (bOk && pRead)
            m_nBytes += *pRead;
        return bOk;
    }
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    std::atomic<std::uint64_t> m_nBytes{0};
    platform::CScopedFileReaderBackend m_installed{*this};
};

// The window's message box text, one "ulvo: " line per line of it.
void ErrorLines(CCommandOutput* pOut, const std::string& strMessage)
{
    std::size_t b = 0;
    while (b <= strMessage.size())
    {
        std::size_t e = strMessage.find('\n', b);
        if (e == std::string::npos)
            e = strMessage.size();
        if (e > b)
            Error(pOut, strMessage.substr(b, e - b));
        b = e + 1;
    }
}

// One line per network drive whose server did not answer the test open.
void ReportUnanswered(CCommandOutput* pOut, const std::vector<char>& letters)
{
    for (const char cLetter : letters)
    {
        std::string strLine = "network drive ";
        strLine += cLetter;
        strLine += ":";
        if (const auto volume = platform::FindVolume(cLetter))
            strLine += " (" + volume->strMountPoint + ")";
        Error(pOut, strLine + " does not answer and was left out; check its server");
    }
}

// The catalogue record of the drive, with the volume behind it. On failure
// the error is written and the exit code answered.
struct CTarget
{
    platform::VolumeInfo volume;
    CDeviceInfo device;
};

int FindTarget(const std::string& strDrive, CTarget* pTarget, CCommandOutput* pOut)
{
    std::vector<char> unanswered;
    EnumerateDrives(&unanswered, {});
    const std::optional<platform::VolumeInfo> volume = platform::FindVolume(strDrive[0]);
    if (!FindDriveByName("\\\\.\\" + strDrive))
    {
        if (std::find(unanswered.begin(), unanswered.end(), strDrive[0]) != unanswered.end())
            ReportUnanswered(pOut, {strDrive[0]});
        else if (volume)
            Error(pOut, "drive " + strDrive + " (" + volume->strMountPoint + ", " +
                            DriveTypeName(volume->nDriveType) +
                            ") is not a testable drive; 'ulvo drives' lists them");
        else
            Error(pOut, "no drive " + strDrive + " on this machine; 'ulvo drives' lists them");
        return kExitNoSuchTarget;
    }
    if (volume)
    {
        pTarget->volume = *volume;
        pTarget->device = ReadDeviceInfo(volume->strDevice);
    }
    return kExitOk;
}

// Exit code of a failed raw read: the device refused, or the reading failed.
int ReadFailureExit(const CReadFailure& why)
{
    return why.nStage == CReadFailure::kOpen ? kExitNoRawAccess : kExitTestFailed;
}

// Prints a finished run: the log first, so a log that cannot be written is
// reported while the result still reaches standard output.
int FinishRun(const CUlvoOptions& options, const CRunRecord& run, CCommandOutput* pOut)
{
    int nExit = kExitOk;
    if (!options.strLogFile.empty())
    {
        std::string strWhy;
        CLogAppendOptions append;
        append.stopRequested = [] { return g_bCancel.load(); };
        if (!AppendLogBlock(options.strLogFile, run.strReport, &strWhy, append))
        {
            // Stopped while the log did not answer: the run ends as stopped.
            if (g_bCancel)
                return kInterrupted;
            Error(pOut, strWhy);
            nExit = kExitLogFailed;
        }
    }
    if (options.bJson)
        pOut->strOut += RunToJson(run);
    else
    {
        pOut->strOut += PlainLineEnds(run.strReport);
        if (!options.bQuiet)
            pOut->strOut += RunNotes(run);
    }
    return nExit;
}

void StartRecord(const std::string& strCommand, const std::string& strTestName,
                 const std::string& strDrive, const CTarget& target, CRunRecord* pRun)
{
    pRun->strCommand = strCommand;
    pRun->strTestName = strTestName;
    pRun->strDrive = strDrive;
    pRun->volume = target.volume;
    pRun->device = target.device;
    pRun->strTime = UtcNow();
}

bool ShowProgress(const CUlvoOptions& options)
{
    return !options.bQuiet && StderrIsTerminal();
}

} // namespace

int RunDrives(const CUlvoOptions& options, CCommandOutput* pOut)
{
    const std::string strTime = UtcNow();
    g_bShowNetworkDrives = options.bNetwork ? 1 : 0;
    std::vector<char> unanswered;
    EnumerateDrives(&unanswered, {});
    // Shares whose server did not answer are left out; say so when they were asked for.
    if (options.bNetwork)
        ReportUnanswered(pOut, unanswered);

    // The drive page's choice: fixed drives, and the network ones on request.
    std::vector<std::string> names;
    std::vector<std::string> roots;
    for (const CListedDrive& drive : ListedDrives(options.bNetwork))
    {
        names.push_back(drive.strName);
        roots.push_back(drive.strName + "\\");
    }
    const std::vector<CDriveSpace> spaces = QueryDriveSpaces(roots, kSpaceTimeout);
    if (g_bCancel)
        return kInterrupted;

    CJsonWriter w;
    if (options.bJson)
    {
        w.BeginObject();
        WriteJsonHeader(w, "drives", strTime);
        w.Bool("network", options.bNetwork);
        w.BeginArray("drives");
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        platform::VolumeInfo volume;
        if (const auto v = platform::FindVolume(names[i][0]))
            volume = *v;
        const std::string strLabel =
            FormatDriveLabel(names[i], spaces[i].nTotal, spaces[i].nFreeToCaller,
                             volume.strMountPoint, ShownDevice(volume), volume.strFsType);
        if (!options.bJson)
        {
            pOut->strOut += strLabel + "\n";
            continue;
        }
        w.BeginObject();
        w.String("drive", names[i]);
        w.String("drive_type", DriveTypeName(volume.nDriveType));
        w.String("mount_point", volume.strMountPoint);
        w.String("device", ShownDevice(volume));
        w.String("fs_type", volume.strFsType);
        if (spaces[i].bAnswered)
            w.Unsigned("capacity_bytes", spaces[i].nTotal)
                .Unsigned("free_bytes", spaces[i].nFreeToCaller);
        else
            w.Null("capacity_bytes").Null("free_bytes");
        WriteDeviceInfo(w, ReadDeviceInfo(volume.strDevice));
        w.String("label", strLabel);
        w.EndObject();
    }
    if (options.bJson)
    {
        w.EndArray();
        w.EndObject();
        pOut->strOut += w.Text() + "\n";
    }
    return kExitOk;
}

int RunImage(const CUlvoOptions& options, CCommandOutput* pOut)
{
    CTarget target;
    if (const int nExit = FindTarget(options.strDrive, &target, pOut))
        return nExit;
    CRunRecord run;
    StartRecord("image", "Image Test", options.strDrive, target, &run);

    CAtomicProgress progress;
    CImageRun result;
    {
        CCountingDeviceBackend counter;
        CTermProgress bar(ShowProgress(options),
                          [&progress, strDrive = options.strDrive]
                          {
                              const int n = ProgressPercent(progress);
                              return "Image test " + strDrive + "  reading " + FormatBar(n, 30) +
                                     " " + std::to_string(n) + "%";
                          });
        result = RunImageRead(options.strDrive, kImageAmount, &progress);
        bar.Stop();
        run.nBytesRead = counter.Bytes();
    }
    if (g_bCancel)
        return kInterrupted;
    if (!result.bOk)
    {
        ErrorLines(pOut, ImageFailureMessage(result.why));
        return ReadFailureExit(result.why);
    }
    if (run.nBytesRead == 0)
    {
        // The window would report 512 MB; with nothing read there is no rate.
        Error(pOut, "Problem during the sequential test");
        Error(pOut, "nothing was read from " + ShownDevice(run.volume) +
                        ": the volume's size is unknown or below 2 MB");
        return kExitTestFailed;
    }
    run.dElapsed = result.dElapsed;
    // The window's report: on a volume smaller than the amount it states the
    // megabytes read and the rate from them.
    const std::uint64_t nReportBytes = result.why.nBytesRead;
    run.strReport =
        FormatImageReport(options.strDrive, kImageAmount, result.dElapsed, nReportBytes);
    run.dReportAmountMB = AmountFromText(kImageAmount);
    if (static_cast<double>(nReportBytes) < run.dReportAmountMB * kReportMB)
        run.dReportAmountMB = static_cast<double>(nReportBytes) / kReportMB;
    run.dReportRateMB = ImageTestRate(run.dReportAmountMB, result.dElapsed);
    const double dSeconds = result.dElapsed < kMinRateSeconds ? kMinRateSeconds : result.dElapsed;
    run.dRateBytes = static_cast<double>(run.nBytesRead) / dSeconds;
    run.bCachesBypassed = true; // every raw read is O_DIRECT
    return FinishRun(options, run, pOut);
}

int RunEstimate(const CUlvoOptions& options, CCommandOutput* pOut)
{
    CTarget target;
    if (const int nExit = FindTarget(options.strDrive, &target, pOut))
        return nExit;
    CRunRecord run;
    StartRecord("estimate", "Estimation Test", options.strDrive, target, &run);

    CAtomicProgress progress;
    CSurveyProgress survey;
    CEstimationRun result;
    {
        CCountingDeviceBackend counter;
        CTermProgress bar(ShowProgress(options),
                          [&progress, &survey, strDrive = options.strDrive]
                          {
                              const std::string strHead = "Estimation " + strDrive + "  ";
                              // The survey holds the bar at 1 of 100; the plan then sets
                              // the range of the reads.
                              if (progress.Upper() == 100 && progress.Pos() == 1)
                                  return strHead + "survey: " + std::to_string(survey.nFolders) +
                                         " folders, " + std::to_string(survey.nFiles) + " files";
                              const int n = ProgressPercent(progress);
                              return strHead + "reading " + FormatBar(n, 30) + " " +
                                     std::to_string(n) + "%";
                          });
        result = EstimateDrive(options.strDrive, &progress, &survey);
        bar.Stop();
        run.nBytesRead = counter.Bytes();
    }
    if (g_bCancel || result.bCancelled)
        return kInterrupted;
    if (result.bNoFiles)
    {
        Error(pOut, "the survey met no file on " + options.strDrive + ": nothing to time");
        return kExitTestFailed;
    }
    if (!result.bOk)
    {
        std::string strMessage = kEstimationFailure;
        while (!strMessage.empty() && strMessage.back() == ' ')
            strMessage.pop_back();
        if (result.why.nStage != CReadFailure::kNone &&
            result.why.nStage != CReadFailure::kNoSuchDrive)
            strMessage += "\n" + DescribeReadFailure(result.why);
        ErrorLines(pOut, strMessage);
        return ReadFailureExit(result.why);
    }
    const CEstimation& e = result.estimation;
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        CBucketRecord b;
        b.nLowerBound = g_nBucketBound[i];
        b.nFiles = result.plan.nFiles[i];
        b.dKilobytes = g_dBucketKB[i];
        b.nAverageBytes = result.plan.nAverage[i];
        b.nSamples = result.plan.nSamples[i];
        b.dSeriesSeconds = result.dSeries[i];
        b.dTimeSeconds = e.dTime[i];
        b.dRateMBps = e.dRate[i];
        run.dElapsed += result.dSeries[i];
        run.buckets.push_back(b);
    }
    // What the event log gets: the summary and the narrow table.
    run.strReport = result.report.strSummary + result.report.strNarrowTable;
    run.dReportAmountMB = e.dMB;
    run.dReportRateMB = e.dRateMB;
    run.dRateBytes = e.dRateMB * kReportMB;
    run.bRateEstimated = true;
    run.dEstimateSeconds = e.dTotalSeconds;
    run.dEstimateMB = e.dMB;
    run.bCachesBypassed = true;
    return FinishRun(options, run, pOut);
}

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
