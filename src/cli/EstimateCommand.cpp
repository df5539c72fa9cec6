#include <string>

#include "cli/ByteCounters.h"
#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/RunRecord.h"
#include "cli/Target.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/AtomicProgress.h"
#include "core/Drive.h"
#include "core/Estimation.h"
#include "core/FileSurvey.h"
#include "core/SharedState.h"
#include "core/TapeVerdict.h"

namespace cli
{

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

} // namespace cli
