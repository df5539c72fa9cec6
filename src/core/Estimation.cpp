// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Estimation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/FolderTree.h"
#include "core/Stopwatch.h"
#include "core/Units.h"
#include "platform/Random.h"

namespace
{

constexpr std::size_t kCells = 7; // characters kept of a narrow cell
// A value written with "%.2f" in up to so many characters keeps its whole part
// in its cells; a longer one would lose digits of it.
constexpr long long kWholeValueKept = 8;

// Formats in two passes: the first measures the text, the second writes it. Measuring uses up its
// argument list, hence the copy. A formatting error gives an empty string.
std::string Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
    va_end(copy);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The extra byte is the terminator, which lands on the string's own closing null.
    if (n > 0)
        std::vsnprintf(s.data(), s.size() + 1, pszFormat, args);
    va_end(args);
    return s;
}

// The first n characters, none when n is not positive.
std::string Left(const std::string& s, long long n)
{
    return n > 0 ? s.substr(0, static_cast<std::size_t>(n)) : std::string();
}

// A whole number of seconds or minutes from a time that may be huge.
int WholePart(double d)
{
    // Written as a negation so that NaN gives 0 too; the next test keeps the cast within the range
    // of int.
    if (!(d > 0))
        return 0;
    return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

// A bucket bound in the largest unit that holds it whole: "200 KB", "1 MB".
std::string BoundText(std::uint32_t nBytes)
{
    if (nBytes % kReportMB == 0)
        return Format("%u MB", static_cast<unsigned>(nBytes / kReportMB));
    if (nBytes % kReportKB == 0)
        return Format("%u KB", static_cast<unsigned>(nBytes / kReportKB));
    return Format("%u bytes", static_cast<unsigned>(nBytes));
}

// The format must hold exactly seven %s; it reaches Format as a variable, so a mismatch is easily
// missed. A change in the number of buckets has to be made here as well.
std::string Row(const char* pszFormat, const BucketArray<std::string>& cells)
{
    return Format(pszFormat, cells[0].c_str(), cells[1].c_str(), cells[2].c_str(), cells[3].c_str(),
                  cells[4].c_str(), cells[5].c_str(), cells[6].c_str());
}

} // namespace

// ComputeEstimation divides a series' time by this count, so it has to equal the number of reads
// RandomRead makes for the same request size.
int EstimationSamples(std::int64_t nRequestBytes)
{
    return RandomReadSamples(nRequestBytes);
}

// Leaves 2% on top of the planned kilobytes, which BarStart fills at once: a plan of 5000 gives an
// upper end of 5100 and a start of 100, so the reads cover the remaining 5000.
int CEstimationPlan::BarUpper() const
{
    return static_cast<int>(std::min<std::int64_t>(nProgress + nProgress / 50, INT_MAX));
}

int CEstimationPlan::BarStart() const
{
    return static_cast<int>(std::min<std::int64_t>(nProgress / 50, INT_MAX));
}

int CEstimationPlan::SeriesCount() const
{
    return static_cast<int>(
        std::count_if(nFiles.begin(), nFiles.end(), [](std::int32_t n) { return n > 0; }));
}

bool CEstimationPlan::HasFiles() const
{
    return SeriesCount() > 0;
}

CEstimationPlan PlanEstimation(const BucketArray<std::int32_t>& nFiles,
                               const BucketArray<double>& dKB)
{
    CEstimationPlan plan;
    plan.nFiles = nFiles;
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        const std::int32_t c = nFiles[i];
        // 64-bit: bucket 6 averages 2 GiB and more when it holds a few huge files.
        plan.nAverage[i] = c > 0 ? static_cast<std::int64_t>(dKB[i] * kReportKB / c) : 0;
        plan.nSamples[i] = EstimationSamples(plan.nAverage[i]);
        plan.nProgress += plan.nAverage[i] * plan.nSamples[i] / kReportKB;
    }
    return plan;
}

CEstimationPlan PlanEstimation(const CSurveyStats& stats)
{
    CEstimationPlan plan = PlanEstimation(stats.nFiles, stats.dKB);
    const double dCapped = stats.dKB[kEstimationBuckets - 1];
    // The two amounts are set together, and only when the real one is larger and the capped one is
    // above zero, so the later division by the capped amount is sound.
    if (stats.dLargeRealKB > dCapped && dCapped > 0)
    {
        plan.dLargeRealKB = stats.dLargeRealKB;
        plan.dLargeCappedKB = dCapped;
    }
    return plan;
}

CEstimation ComputeEstimation(const CEstimationPlan& plan, const BucketArray<double>& dSeries)
{
    CEstimation est;
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        const double c = plan.nFiles[i];
        const double a = static_cast<double>(plan.nAverage[i]);
        const double n = plan.nSamples[i];
        const double e = dSeries[i];
        // An empty bucket ran no series, and a series within one clock tick
        // measured nothing: both count 0 s at a rate of 0.
        // Beyond the cap the samples stand for the capped amount: the bucket's
        // time grows with its real one.
        const bool bCapped = i == kEstimationBuckets - 1 && plan.dLargeCappedKB > 0 &&
                             plan.dLargeRealKB > plan.dLargeCappedKB;
        const double dScale = bCapped ? plan.dLargeRealKB / plan.dLargeCappedKB : 1.0;
        if (c > 0 && e > 0)
        {
            est.dTime[i] = c * e / n * dScale;
            est.dRate[i] = (a / kReportMB) / (e / n);
        }
        est.dTotalKB += bCapped ? plan.dLargeRealKB : a / kReportKB * c;
        est.dTotalSeconds += est.dTime[i];
    }
    est.dMB = est.dTotalKB / kReportKB;
    est.dRateMB = est.dTotalSeconds > 0 ? est.dMB / est.dTotalSeconds : 0.0;
    est.nMinutes = WholePart(est.dTotalSeconds * 0.016666666666666666);
    est.nSeconds = WholePart(est.dTotalSeconds) % 60;
    return est;
}

// A cell's width shrinks as its value grows, so that the bars line up in the
// window's font, and a value of up to eight characters loses its last
// decimals to that ("    1234.5"). Only a value whose whole part would be cut
// keeps every digit instead and pushes the bars out.
std::string WideCountCell(std::int32_t nCount)
{
    const long long nLength = static_cast<long long>(Format("%d", nCount).size());
    // The count 5 gets 15 characters and 12345 gets 11. From seven digits on, 4 + nLength is the
    // larger width, which keeps the four leading blanks and the whole number.
    return Left(Format("    %d                ", nCount), std::max(16 - nLength, 4 + nLength));
}

std::string WideValueCell(double dValue)
{
    const long long nLength = static_cast<long long>(Format("%.2f", dValue).size());
    return Left(Format("    %.2f                ", dValue),
                nLength <= kWholeValueKept ? 17 - nLength : 4 + nLength);
}

std::string NarrowCountCell(std::int32_t nCount)
{
    const long long nLength = static_cast<long long>(Format("%d", nCount).size());
    // Pads to seven characters: 5 is followed by six blanks, while an eight-digit count keeps its
    // eight.
    return Left(Format("%d                ", nCount), std::max<long long>(kCells, nLength));
}

std::string NarrowValueCell(double dValue)
{
    const long long nLength = static_cast<long long>(Format("%.2f", dValue).size());
    const std::string s = Format("%s                ", WideValueCell(dValue).c_str());
    return Left(s.substr(std::min(s.find_first_not_of(' '), s.size())),
                nLength <= kWholeValueKept ? static_cast<long long>(kCells) : nLength);
}

namespace
{

// One of the report's two tables of details: its lines around its three rows,
// the row formats (one %s a bucket), and how a cell is written.
struct CDetailsLayout
{
    const char* pszTop;
    const char* pszSizes;
    const char* pszCountRow;
    const char* pszTimeRow;
    const char* pszRateRow;
    const char* pszBottom;
    std::string (*countCell)(std::int32_t);
    std::string (*valueCell)(double);
};

std::string DetailsTable(const CDetailsLayout& layout, const CEstimationPlan& plan,
                         const CEstimation& est)
{
    BucketArray<std::string> count, time, rate;
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        count[i] = layout.countCell(plan.nFiles[i]);
        time[i] = layout.valueCell(est.dTime[i]);
        rate[i] = layout.valueCell(est.dRate[i]);
    }
    std::string s = layout.pszTop;
    s += layout.pszSizes;
    s += Row(layout.pszCountRow, count);
    s += Row(layout.pszTimeRow, time);
    s += Row(layout.pszRateRow, rate);
    s += layout.pszBottom;
    s += "\r\n \r\n";
    return s;
}

} // namespace

CEstimationReport FormatEstimationReport(const std::string& strDrive, const CEstimationPlan& plan,
                                         const CEstimation& est)
{
    CEstimationReport report;
    report.strSummary = "-> Result of the 'Estimation Test' for the drive ";
    report.strSummary += Format(
        "%s \r\n    Estimate Time: %dmin., %dsec. (%.1fMB)\r\n    Transfer rate: %.2fMb/Sec \r\n ",
        strDrive.c_str(), est.nMinutes, est.nSeconds, est.dMB, est.dRateMB);
    report.strSummary += "\r\n";

    report.strWideTable = DetailsTable(
        {"  Details:                          "
         "__________________________________________________________\r\n",
         "  Buckets Size                | 0    ->    1k    ->     5k     ->   10k    ->    50k    "
         "->   200k    ->   1M  ->  5M+ |\r\n",
         "  Num. of file per bucket |%s|%s|%s|%s|%s|%s|%s|\r\n",
         "  Time (seconds)             |%s|%s|%s|%s|%s|%s|%s|\r\n",
         "  Transfer rate (MB/s)     |%s|%s|%s|%s|%s|%s|%s|\r\n",
         "                                       "
         "|__________________________________________________________|\r\n",
         WideCountCell, WideValueCell},
        plan, est);
    report.strNarrowTable = DetailsTable(
        {"  Details:                 "
         "______________________________________________________________\r\n",
         "  Buckets Size            |0  ->  1k  ->   5k  ->  10k  -> 50k  ->  200k  ->  1M  ->  "
         "5M+|\r\n",
         "  Num. of file per bucket | %s| %s| %s| %s| %s| %s| %s|\r\n",
         "  Time (seconds)          | %s| %s| %s| %s| %s| %s| %s|\r\n",
         "  Transfer rate (MB/s)   | %s| %s| %s| %s| %s| %s| %s|\r\n",
         "                          "
         "|______________________________________________________________|\r\n",
         NarrowCountCell, NarrowValueCell},
        plan, est);
    return report;
}

std::string BucketFilesText(int nBucket)
{
    // Indexes outside the range fall into the first or last text, so the lookup of nBucket + 1
    // below stays within the bounds table.
    if (nBucket <= 0)
        return "files under " + BoundText(kBucketBound[1]);
    if (nBucket >= kEstimationBuckets - 1)
        return "files of " + BoundText(kBucketBound[kEstimationBuckets - 1]) + " and more";
    return "files from " + BoundText(kBucketBound[nBucket]) + " to " +
           BoundText(kBucketBound[nBucket + 1]);
}

std::string TimingSeriesText(const CSeriesProgress::CSeries& series)
{
    return "Timing reads of " + BucketFilesText(series.nBucket) + ": " +
           std::to_string(series.nOrdinal) + " of " + std::to_string(series.nCount);
}

CEstimationRun EstimateDrive(const CRunContextPtr& pRun, const CFoundDrive& drive,
                             IProgress* pProgress, CSurveyProgress* pSurvey,
                             CSeriesProgress* pSeries, CSampleProgress* pSample)
{
    const std::string& strDrive = drive.strName;
    CEstimationRun run;
    if (pSeries)
        pSeries->Reset();
    if (pProgress)
    {
        pProgress->SetRange(0, 100);
        pProgress->SetPos(1);
    }
    // The folders, for the sampled prediction to draw from.
    CFolderTree tree;
    tree.AddRoot(strDrive, false);
    run.survey = CFileSurvey(pRun).Run(SampleSeconds() > 0 ? &tree : nullptr, strDrive, pSurvey);
    if (pRun->Cancelled())
    {
        run.bCancelled = true;
        return run;
    }
    if (run.survey.nLostErrno != 0)
    {
        run.bSurveyLost = true;
        return run;
    }
    run.plan = PlanEstimation(run.survey);
    // Nothing to time: a report of 0 MB in 0 s would say nothing true.
    if (!run.plan.HasFiles())
    {
        run.bNoFiles = true;
        return run;
    }
    if (pProgress)
    {
        pProgress->SetRange(0, run.plan.BarUpper());
        pProgress->SetPos(run.plan.BarStart());
    }
    const CDriveHold hold(*pRun, drive);
    // One seed for the whole run: each series goes on with the sequence, so
    // no bucket's samples land where an earlier one's did (and are served by
    // a cache).
    run.nSeed = platform::RandomSeed();
    platform::SRand(run.nSeed);
    const int nSeriesCount = run.plan.SeriesCount();
    int nOrdinal = 0;
    for (int i = 0; i < kEstimationBuckets; ++i)
    {
        if (run.plan.nFiles[i] <= 0)
            continue;
        if (pSeries)
            pSeries->Start(i, ++nOrdinal, nSeriesCount);
        const double dStart = StopwatchNow();
        const bool bOk = RandomRead(*pRun, drive, run.plan.nAverage[i], pProgress, &run.why);
        const double dEnd = StopwatchNow();
        if (!bOk)
        {
            run.bCancelled = pRun->Cancelled();
            run.nFailedBucket = i;
            return run;
        }
        run.dSeries[i] = dEnd - dStart;
        run.nSeriesBytes[i] = run.why.nBytesRead;
        run.dSeriesWhole[i] = run.dSeries[i];
        if (run.why.nBytesCut > 0 && run.why.nBytesRead > 0)
            run.dSeriesWhole[i] *= static_cast<double>(run.why.nBytesRead + run.why.nBytesCut) /
                                   static_cast<double>(run.why.nBytesRead);
    }
    run.why = CReadFailure{};
    run.estimation = ComputeEstimation(run.plan, run.dSeriesWhole);
    run.report = FormatEstimationReport(strDrive, run.plan, run.estimation);
    if (SampleSeconds() > 0)
    {
        CSampleOptions sample;
        sample.dMostSeconds = SampleSeconds();
        sample.dGuideSeconds = run.estimation.dTotalSeconds;
        run.prediction = PredictBySampling(*pRun, tree, strDrive, run.survey, sample, pSample);
        if (pRun->Cancelled())
        {
            run.bCancelled = true;
            return run;
        }
    }
    run.bOk = true;
    return run;
}

CEstimationRun EstimateDrive(const CRunContextPtr& pRun, const std::string& strDrive,
                             IProgress* pProgress, CSurveyProgress* pSurvey,
                             CSeriesProgress* pSeries, CSampleProgress* pSample)
{
    return EstimateDrive(pRun, FindDrive(strDrive), pProgress, pSurvey, pSeries, pSample);
}

std::string EstimationFailureMessage(const CEstimationRun& run)
{
    std::string strText = kEstimationFailure;
    if (run.bSurveyLost)
        return strText + "\n\n" + SurveyLostReason(run.survey);
    const CReadFailure& why = run.why;
    // A short read carries no error code but says what it delivered.
    if (!run.bNoFiles &&
        ((why.nStage == CReadFailure::kOpen && why.nErrno) || why.nStage == CReadFailure::kRead))
    {
        const std::string strWhy = DescribeReadFailure(why);
        if (!strWhy.empty())
            strText += "\n\n" + strWhy;
    }
    return strText;
}

std::string SurveyLostReason(const CSurveyStats& survey)
{
    if (survey.nLostErrno == 0)
        return {};
    return std::string("The drive stopped delivering data while its folders were listed: ") +
           std::strerror(survey.nLostErrno) + " (at " + survey.strLostPath + ")";
}

std::string EstimationNotes(const CEstimationRun& run)
{
    std::string s = FormatSurveyNotes(run.survey);
    double dTimed = 0;
    for (double d : run.dSeries)
        dTimed += d;
    if (const std::string strShort = TooShortToTrust("The timed reads", dTimed, {});
        run.bOk && !strShort.empty())
        s += (s.empty() ? "" : "\n") + strShort;
    return s;
}
