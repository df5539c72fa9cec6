// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <functional>
#include <string>

#include "cli/ByteCounters.h"
#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/RunRecord.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/AtomicProgress.h"
#include "core/ImageRead.h"
#include "core/ReportFigures.h"
#include "core/TapeVerdict.h"
#include "core/Units.h"

namespace cli
{

namespace
{

std::function<std::string()> ImageProgressLine(const std::string& strDrive,
                                               const CAtomicProgress& progress)
{
    return [&progress, strDrive]
    {
        const int n = ProgressPercent(progress);
        return "Image test " + strDrive + "  reading " + FormatBar(n, 30) + " " +
               std::to_string(n) + "%";
    };
}

} // namespace

int RunImage(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut)
{
    CRunRecord run;
    CFoundDrive drive;
    if (const int nExit = StartRun(options, "image", "Image Test", &run, pOut, &drive))
        return nExit;
    // Any authorization is asked for now, before the progress line starts.
    const CDriveHold hold(*pRun, drive);

    // The window's standard amount, or what --size asks.
    const std::string strAmount =
        std::to_string(options.nImageMB > 0 ? options.nImageMB : kImageDefaultMB);
    CAtomicProgress progress;
    const CImageRun result = MeasuredRun<CCountingDeviceBackend>(
        options, ImageProgressLine(options.strDrive, progress), &run,
        [&] { return RunImageRead(*pRun, drive, strAmount, &progress); });
    if (pRun->Cancelled())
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
    run.strReport = FormatImageReport(options.strDrive, strAmount, result.dElapsed, nReportBytes);
    run.figures = ImageReportFigures(strAmount, result.dElapsed, nReportBytes, result.compression);
    run.dReportAmountMB = ImageReportAmountMB(strAmount, nReportBytes);
    run.dReportRateMB = run.figures.dReportRateMB;
    const double dSeconds = result.dElapsed < kMinRateSeconds ? kMinRateSeconds : result.dElapsed;
    run.dRateBytes = static_cast<double>(run.nBytesRead) / dSeconds;
    run.bCachesBypassed = true; // every raw read is O_DIRECT
    const int nExit = FinishRun(options, pRun, run, pOut);
    if (nExit != kInterrupted && !options.bQuiet)
    {
        const CDrive* pDrive = FindDriveOfName(options.strDrive);
        if (const std::string strNote =
                ImageShortRunNote(result.dElapsed, result.why.nBytesRead,
                                  pDrive ? pDrive->GetCapacity() : 0, " with --size {}");
            !strNote.empty())
            Error(pOut, strNote);
    }
    return nExit;
}

} // namespace cli
