// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Estimation test without its page: the read plan from the survey's
// buckets, the prediction from the timed read series, the report and its two
// tables, and one whole run on the calling thread. A file-by-file backup is
// predicted from a random-read series per bucket, each read as large as the
// bucket's average file.

#include <array>
#include <cstdint>
#include <string>

#include "core/Drive.h"
#include "core/FileSurvey.h"
#include "core/Progress.h"
#include "core/SampledPrediction.h"

inline constexpr int kEstimationBuckets = kSurveyBuckets;

template <class T> using BucketArray = std::array<T, kEstimationBuckets>;

// Samples of one series, as RandomRead takes them (RandomReadSamples).
int EstimationSamples(std::int64_t nRequestBytes);

// What the survey's statistics make of the series to come.
struct CEstimationPlan
{
    BucketArray<std::int32_t> nFiles{};   // c: files per bucket
    BucketArray<std::int64_t> nAverage{}; // a: average file in bytes (0: no files)
    BucketArray<int> nSamples{};          // n: 210 or 15
    std::int64_t nProgress = 0;           // P: sum of a * n / 1,024, each truncated
    // Bucket 6 beyond the survey's cap: its real and capped kilobytes (both 0
    // below the cap). Its average, and so its reads, stay those of the capped
    // amount; its time and the drive's amount scale to the real one.
    double dLargeRealKB = 0;
    double dLargeCappedKB = 0;

    int BarUpper() const;    // P + P / 50, the bar's range from 0
    int BarStart() const;    // P / 50, where the bar starts
    int SeriesCount() const; // the buckets that hold files, one series each
    bool HasFiles() const;
};

CEstimationPlan PlanEstimation(const BucketArray<std::int32_t>& nFiles,
                               const BucketArray<double>& dKB);
// The plan of a survey, with bucket 6's real amount where the cap cut it.
CEstimationPlan PlanEstimation(const CSurveyStats& stats);

// The prediction from the plan and the series times e (seconds per bucket; a
// bucket without files ran no series). Never nan or inf: an empty bucket and a
// series that took no measurable time give the rate 0, a total time of 0 the
// rate 0.
struct CEstimation
{
    BucketArray<double> dTime{}; // t = c * e / n (bucket 6: times real KB / capped KB)
    BucketArray<double> dRate{}; // r = (a / 1 MB) / (e / n), MB per second
    double dTotalSeconds = 0;    // T
    double dTotalKB = 0;         // sum of a / 1,024 * c (bucket 6 beyond the cap: its real KB)
    double dMB = 0;
    double dRateMB = 0; // MB / T
    int nMinutes = 0;
    int nSeconds = 0;
};

CEstimation ComputeEstimation(const CEstimationPlan& plan, const BucketArray<double>& dSeries);

// The table cells, from bucket 0 on the left to bucket 6 on the right. A value
// too long for its cell widens the cell rather than losing digits.
std::string WideCountCell(std::int32_t nCount);
std::string WideValueCell(double dValue);
std::string NarrowCountCell(std::int32_t nCount);
std::string NarrowValueCell(double dValue);

// The texts of one report: the summary block (heading, estimate, rate, a line
// with a blank), the wide table for the on-screen report and the narrow one
// for the saved and printed log.
struct CEstimationReport
{
    std::string strSummary;
    std::string strWideTable;
    std::string strNarrowTable;
};

CEstimationReport FormatEstimationReport(const std::string& strDrive, const CEstimationPlan& plan,
                                         const CEstimation& estimation);

// The files of bucket nBucket, in the words of the progress line, from the
// survey's bounds: "files under 1 KB", "files from 50 KB to 200 KB", "files of
// 1 MB and more".
std::string BucketFilesText(int nBucket);
// What the window and ulvo say while a series is being timed: "Timing reads
// of files from 50 KB to 200 KB: 3 of 6".
std::string TimingSeriesText(const CSeriesProgress::CSeries& series);

// The message of a failed run.
inline constexpr const char* kEstimationFailure = "Problem during the full method test ";

// One whole Estimation on the calling (worker) thread, for the run pRun: the
// survey of strDrive ("C:"), the plan onto pProgress (0 to 100 at 1 during the
// survey, then the plan's range and start), then one RandomRead series per
// bucket that holds files, timed with StopwatchNow. Touches no widget and no
// shared string. pSurvey (may be null) receives the survey's counts as it goes,
// pSeries (may be null) which series is being timed.
struct CEstimationRun
{
    bool bOk = false;
    bool bCancelled = false; // the run was cancelled
    bool bNoFiles = false;   // the survey met no file: nothing to time
    // The survey lost a folder to an error of the drive (survey.nLostErrno):
    // the buckets miss an unknown part of it, so nothing is timed.
    bool bSurveyLost = false;
    CReadFailure why;        // the failed series' reason
    int nFailedBucket = -1;
    CSurveyStats survey; // what the survey found, also when the run failed afterwards
    CEstimationPlan plan;
    BucketArray<double> dSeries{}; // e per bucket, of the series that ran
    // A bucket whose average is larger than the volume (sparse files): each
    // sample reads the volume to its end and no further, so e is scaled by
    // what was asked over what was read, the time the whole requests take at
    // the rate measured. The same as dSeries everywhere else.
    BucketArray<double> dSeriesWhole{};
    BucketArray<std::uint64_t> nSeriesBytes{}; // bytes the samples read
    unsigned int nSeed = 0; // the generator's seed, drawn once for all the series
    CEstimation estimation;
    CEstimationReport report; // filled when bOk
    // The sampled prediction (SampledPrediction.h), made after the series
    // when SampleSeconds() allows one.
    CSampledPrediction prediction;
};

// pSample (may be null) receives how far the sampled prediction has come.
CEstimationRun EstimateDrive(const CRunContextPtr& pRun, const CFoundDrive& drive,
                             IProgress* pProgress, CSurveyProgress* pSurvey = nullptr,
                             CSeriesProgress* pSeries = nullptr,
                             CSampleProgress* pSample = nullptr);
// The same on the drive named "C:", looked up here.
CEstimationRun EstimateDrive(const CRunContextPtr& pRun, const std::string& strDrive,
                             IProgress* pProgress, CSurveyProgress* pSurvey = nullptr,
                             CSeriesProgress* pSeries = nullptr,
                             CSampleProgress* pSample = nullptr);

// The message box text of a failed run: the fixed sentence, and where the
// system refused a read or the survey lost a folder, a blank line and the reason.
std::string EstimationFailureMessage(const CEstimationRun& run);
// Why the survey failed the run: "The drive stopped delivering data while its
// folders were listed: Input/output error (at C:/b)". Empty when it did not.
std::string SurveyLostReason(const CSurveyStats& survey);

// What a run says under its report, outside the block: the survey's notes
// (folders it could not read, entries that are no files) and, when the timed
// series together took under kShortestTrustedSeconds, that it was too short.
std::string EstimationNotes(const CEstimationRun& run);
