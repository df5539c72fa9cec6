// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>
#include <string>

#include "cli/ByteCounters.h"
#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/RunRecord.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/AtomicProgress.h"
#include "core/Drive.h"
#include "core/Estimation.h"
#include "core/FileSurvey.h"
#include "core/ReportFigures.h"
#include "core/SampledPrediction.h"
#include "core/TapeVerdict.h"
#include "core/Units.h"

namespace cli
{

namespace
{

// The terminal line: the survey's counts, then the series being timed and how
// far the reads have got, in the window's words.
std::function<std::string()> EstimationProgressLine(const std::string& strDrive,
                                                    const CAtomicProgress& progress,
                                                    const CSurveyProgress& survey,
                                                    const CSeriesProgress& series,
                                                    const CSampleProgress& sample)
{
    // The closure holds the four progress objects by reference and only the drive's name as a
    // copy, so the objects must outlive the progress line that calls it. RunEstimate declares them
    // before MeasuredRun for that reason.
    return [&progress, &survey, &series, &sample, strHead = "Estimation " + strDrive + "  "]
    {
        // Sample text, when there is any, takes the place of both the series and the survey text.
        if (const std::string strSample = SampleProgressText(sample); !strSample.empty())
            return strHead + strSample;
        // Taken once into a local, so the bucket test and the text below speak of the same series
        // even if the run moves on.
        const CSeriesProgress::CSeries now = series.Current();
        // A negative bucket means no series is being timed, so the survey's counts are shown
        // instead.
        if (now.nBucket < 0)
            return strHead + "survey: " + std::to_string(survey.nFolders) + " folders, " +
                   std::to_string(survey.nFiles) + " files";
        return strHead + TimingSeriesText(now) + ", " + std::to_string(ProgressPercent(progress)) +
               "%";
    };
}

// The exit code of a run that gave no estimate, with its error lines.
int EstimationFailureExit(const std::string& strDrive, const CEstimationRun& result,
                          CCommandOutput* pOut)
{
    // Tested before bNoFiles, so a survey that was lost and also counted no file is reported as
    // lost, not as an empty drive.
    if (result.bSurveyLost)
    {
        ErrorLines(pOut, std::string("Problem during the full method test\n") +
                             SurveyLostReason(result.survey));
        return kExitTestFailed;
    }
    if (result.bNoFiles)
    {
        Error(pOut, "the survey met no file on " + strDrive + ", so there is nothing to time");
        return kExitTestFailed;
    }
    std::string strMessage = kEstimationFailure;
    // The text ends an error line or is followed by a line break, so blanks at its end are
    // dropped. The empty test keeps back() off an empty string.
    while (!strMessage.empty() && strMessage.back() == ' ')
        strMessage.pop_back();
    // The reason goes on a line of its own, which ErrorLines prints as a second "ulvo: " line.
    // With no failed stage, or no such drive, the general message stands alone.
    if (result.why.nStage != CReadFailure::kNone && result.why.nStage != CReadFailure::kNoSuchDrive)
        strMessage += "\n" + DescribeReadFailure(result.why);
    ErrorLines(pOut, strMessage);
    // Only a failure at the open stage gives kExitNoRawAccess; the other stages, kNone included,
    // end as kExitTestFailed.
    return ReadFailureExit(result.why);
}

// The estimate into the record: a row per bucket, the report, the rates.
void RecordEstimation(const CEstimationRun& result, CRunRecord* pRun)
{
    CRunRecord& run = *pRun;
    const CEstimation& e = result.estimation;
    // One index runs through the plan, the survey, the series times and the estimation, so these
    // arrays must keep the same bucket order.
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        CBucketRecord b;
        b.nLowerBound = kBucketBound[i];
        b.nFiles = result.plan.nFiles[i];
        b.dKilobytes = result.survey.dKB[i];
        // Only the last bucket can list an amount that differs from dKilobytes; in the others both
        // fields get the same figure.
        b.dListedKilobytes =
            i == kEstimationBuckets - 1 ? result.survey.dLargeRealKB : result.survey.dKB[i];
        b.nAverageBytes = result.plan.nAverage[i];
        b.nSamples = result.plan.nSamples[i];
        b.dSeriesSeconds = result.dSeries[i];
        b.dTimeSeconds = e.dTime[i];
        b.dRateMBps = e.dRate[i];
        // The elapsed time is the sum of the series, without the survey: series of 2 and 3 seconds
        // add 5. Both this and the bucket list add to what the record holds, so a record must be
        // filled once only.
        run.dElapsed += result.dSeries[i];
        run.buckets.push_back(b);
    }
    // What the event log gets: the summary and the narrow table.
    run.strReport = result.report.strSummary + result.report.strNarrowTable;
    run.dReportAmountMB = e.dMB;
    // Set before the two rates below, which are read from it.
    run.figures = EstimationReportFigures(e);
    run.dReportRateMB = run.figures.dReportRateMB;
    run.dRateBytes = run.figures.RateBytes();
    run.bRateEstimated = true;
    // The estimation's own total, not the time the test took; that is dElapsed.
    run.dEstimateSeconds = e.dTotalSeconds;
    run.dEstimateMB = e.dMB;
    run.bCachesBypassed = true;
    run.nNotFiles = result.survey.nNotFiles;
    run.nSkippedFolders = result.survey.nSkippedFolders;
    run.skippedNames = result.survey.skippedNames;
    run.prediction = result.prediction;
}

} // namespace

int RunEstimate(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut)
{
    CRunRecord run;
    CFoundDrive drive;
    if (const int nExit = StartRun(options, "estimate", "Estimation Test", &run, pOut, &drive))
        return nExit;
    // Any authorization is asked for now, before the progress line starts.
    const CDriveHold hold(*pRun, drive);

    CAtomicProgress progress;
    CSurveyProgress survey;
    CSeriesProgress series;
    CSampleProgress sample;
    // A negative value leaves the sample length as it is, while 0 is passed on. It has to be set
    // before EstimateDrive starts.
    if (options.dSampleSeconds >= 0)
        SetSampleSeconds(options.dSampleSeconds);
    const CEstimationRun result = MeasuredRun<CCountingDeviceBackend>(
        options, EstimationProgressLine(options.strDrive, progress, survey, series, sample), &run,
        [&] { return EstimateDrive(pRun, drive, &progress, &survey, &series, &sample); });
    // Checked before the failure test, so a stopped run ends as kInterrupted without an error
    // line, even if the stop also left the result not ok.
    if (pRun->Cancelled() || result.bCancelled)
        return kInterrupted;
    if (result.bNoFiles || !result.bOk)
        return EstimationFailureExit(options.strDrive, result, pOut);
    RecordEstimation(result, &run);
    // A log or chart that could not be written still lets the notes below appear; only a stop
    // while the log was being written, or --quiet, holds them back.
    const int nExit = FinishRun(options, pRun, run, pOut);
    // Under the report: what the survey could not count, a run too short to trust.
    if (const std::string strNotes = EstimationNotes(result);
        nExit != kInterrupted && !options.bQuiet && !strNotes.empty())
        ErrorLines(pOut, strNotes);
    return nExit;
}

} // namespace cli
