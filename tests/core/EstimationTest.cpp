// SPDX-License-Identifier: GPL-3.0-or-later
// The Estimation's arithmetic, cells and report from given counts and series
// times, and its random reads on an in-memory device of a given geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/AtomicProgress.h"
#include "core/Drive.h"
#include "core/Estimation.h"
#include "platform/MemoryDevice.h"
#include "platform/MemoryListing.h"
#include "platform/Random.h"
#include "ProgressRecorder.h"
#include "support/core/FreshRun.h"
#include "support/core/OwnVolumes.h"

namespace
{

std::string Blanks(int n)
{
    // n must not be negative, since the cast would turn it into a huge length.
    return std::string(static_cast<std::size_t>(n), ' ');
}

// Kilobytes of c files of a bytes each, as the survey sums them.
BucketArray<double> KilobytesOf(const BucketArray<std::int32_t>& c,
                                const BucketArray<std::int64_t>& a)
{
    BucketArray<double> kb{};
    // The product is formed in double, so large buckets don't overflow. 1200 files of 400 bytes
    // give 468.75 KB, and 468.75 * 1024 / 1200 leads back to exactly 400.
    for (int i = 0; i < kEstimationBuckets; ++i)
        kb[i] = static_cast<double>(a[i]) * c[i] / 1024.0;
    return kb;
}

// The counts, averages and series times of the worked example.
const BucketArray<std::int32_t> kExampleFiles = {1200, 800, 300, 400, 150, 60, 20};
// In bytes, one for each bucket and inside its bounds; the last is the one above 1 MB and so gets
// the small sample count.
const BucketArray<std::int64_t> kExampleAverages = {400,    3000,   7500,   25000,
                                                    100000, 500000, 4000000};
// Seconds for a whole series of samples, not for one read or one file.
const BucketArray<double> kExampleSeries = {2.103, 2.250, 2.301, 2.600, 3.900, 6.000, 1.500};

bool HasNanOrInf(const std::string& s)
{
    // Lower case first, so that NaN and INF in either spelling are found. The report's own words
    // must not contain these letters.
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

} // namespace

TEST(EstimationReport, WorkedExampleGivesBothTablesToTheByte)
{
    CSurveyStats stats;
    stats.nFiles = kExampleFiles;
    stats.dKB = KilobytesOf(kExampleFiles, kExampleAverages);
    // 20 files of 4,000,000 bytes are 78125 KB, so the real amount equals the surveyed one and
    // nothing is scaled.
    stats.dLargeRealKB = stats.dKB[6]; // below the cap
    const CEstimationPlan plan = PlanEstimation(stats);
    EXPECT_EQ(plan.nAverage, kExampleAverages);
    EXPECT_EQ(plan.nSamples, (BucketArray<int>{210, 210, 210, 210, 210, 210, 15}));
    // Each bucket adds average * samples / 1024, cut to whole KB before the sum: 82 + 615 + 1538 +
    // 5126 + 20507 + 102539 + 58593 = 189000.
    EXPECT_EQ(plan.nProgress, 189000);
    // The bar has 2% more than the reads need, 189000 + 3780, and the reads start at that 3780,
    // which the survey has then used up.
    EXPECT_EQ(plan.BarUpper(), 192780);
    EXPECT_EQ(plan.BarStart(), 3780);

    const CEstimation est = ComputeEstimation(plan, kExampleSeries);
    // A bucket's time is files * series / samples. Bucket 0 gives 1200 * 2.103 / 210 = 12.02 s and
    // bucket 6 gives 20 * 1.5 / 15 = 2 s; the seven together make 35.33 s.
    EXPECT_NEAR(est.dTotalSeconds, 35.33, 0.005);
    EXPECT_EQ(est.nMinutes, 0);
    EXPECT_EQ(est.nSeconds, 35);

    const CEstimationReport r = FormatEstimationReport("C:", plan, est);
    // The seven amounts add up to about 136846 KB, or 133.6 MB, and 133.64 MB over 35.33 s is
    // 3.78.
    EXPECT_EQ(r.strSummary, "-> Result of the 'Estimation Test' for the drive C: \r\n"
                            "    Estimate Time: 0min., 35sec. (133.6MB)\r\n"
                            "    Transfer rate: 3.78Mb/Sec \r\n"
                            " \r\n");

    const std::string strWideHead =
        "  Details:" + Blanks(26) + std::string(58, '_') + "\r\n" +
        "  Buckets Size                | 0    ->    1k    ->     5k     ->   10k    ->    50k    "
        "->   200k    ->   1M  ->  5M+ |\r\n";
    // The length of the heading line with its CR and LF, so a blank lost in the literal above
    // shows up here and not as a long text difference.
    EXPECT_EQ(strWideHead.size() - strWideHead.find("  Buckets"), 121u);
    // A rate is the bucket's MB over its estimated time. Bucket 6 holds 78125 KB, about 76.29 MB,
    // and takes 2 s, hence 38.15.
    EXPECT_EQ(
        r.strWideTable,
        strWideHead +
            "  Num. of file per bucket |    1200    |    800      |    300      |    400      "
            "|    150      |    60        |    20        |\r\n"
            "  Time (seconds)" +
            Blanks(13) +
            "|    12.02   |    8.57     |    3.29     |    4.95     |    2.79     |    1.71     "
            "|    2.00     |\r\n"
            "  Transfer rate (MB/s)" +
            Blanks(5) +
            "|    0.04     |    0.27     |    0.65     |    1.93     |    5.14     |    16.69   "
            "|    38.15   |\r\n" +
            Blanks(39) + "|" + std::string(58, '_') + "|\r\n" + "\r\n \r\n");

    const std::string strNarrowHead = "  Details:" + Blanks(17) + std::string(62, '_') + "\r\n" +
                                      "  Buckets Size            |0  ->  1k  ->   5k  ->  10k  -> "
                                      "50k  ->  200k  ->  1M  ->  5M+|\r\n";
    // Again with CR and LF. The narrow table has its own heading and shorter cells but the same
    // numbers as the wide one.
    EXPECT_EQ(strNarrowHead.size() - strNarrowHead.find("  Buckets"), 92u);
    EXPECT_EQ(r.strNarrowTable,
              strNarrowHead +
                  "  Num. of file per bucket | 1200   | 800    | 300    | 400    | 150    | 60     "
                  "| 20     |\r\n"
                  "  Time (seconds)" +
                  Blanks(10) +
                  "| 12.02  | 8.57   | 3.29   | 4.95   | 2.79   | 1.71   | 2.00   |\r\n"
                  "  Transfer rate (MB/s)" +
                  Blanks(3) +
                  "| 0.04   | 0.27   | 0.65   | 1.93   | 5.14   | 16.69  | 38.15  |\r\n" +
                  Blanks(26) + "|" + std::string(62, '_') + "|\r\n" + "\r\n \r\n");
}

TEST(EstimationReport, CellRules)
{
    struct CountCase
    {
        std::int32_t n;
        const char* pszWide;
        const char* pszNarrow;
    };
    // Values that fit keep their width; longer ones widen the cell and keep
    // every digit.
    for (const CountCase& c :
         {CountCase{0, "    0          ", "0      "}, CountCase{5, "    5          ", "5      "},
          CountCase{123, "    123      ", "123    "}, CountCase{123456, "    123456", "123456 "},
          CountCase{1234567, "    1234567", "1234567"},
          CountCase{12345678, "    12345678", "12345678"},
          CountCase{2147483647, "    2147483647", "2147483647"}})
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(WideCountCell(c.n), c.pszWide);
        EXPECT_EQ(NarrowCountCell(c.n), c.pszNarrow);
    }
    struct ValueCase
    {
        double d;
        const char* pszWide;
        const char* pszNarrow;
    };
    // Up to eight characters a value loses decimals, as the cell has always
    // done; from nine on the cut would take digits of the whole part, so the
    // cell widens instead.
    for (const ValueCase& c :
         {ValueCase{0.0, "    0.00     ", "0.00   "}, ValueCase{1.23, "    1.23     ", "1.23   "},
          ValueCase{12.34, "    12.34   ", "12.34  "}, ValueCase{123.45, "    123.45 ", "123.45 "},
          ValueCase{999.99, "    999.99 ", "999.99 "}, ValueCase{1000.0, "    1000.0", "1000.0 "},
          ValueCase{1021.79, "    1021.7", "1021.7 "}, ValueCase{1234.56, "    1234.5", "1234.5 "},
          ValueCase{12345.67, "    12345", "12345  "}, ValueCase{99999.99, "    99999", "99999  "},
          ValueCase{100000.0, "    100000.00", "100000.00"},
          ValueCase{123456.78, "    123456.78", "123456.78"},
          ValueCase{12345678901234.5, "    12345678901234.50", "12345678901234.50"}})
    {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(WideValueCell(c.d), c.pszWide);
        EXPECT_EQ(NarrowValueCell(c.d), c.pszNarrow);
    }
}

TEST(EstimationReport, RowsWithValuesTooLongForTheirCells)
{
    BucketArray<std::int32_t> files{};
    files[0] = 1234567;
    files[1] = 12345678;
    files[6] = 20;
    // The overload without a survey record takes counts and KB directly. Averages left out of the
    // list are zero, as are their buckets' counts.
    const CEstimationPlan plan =
        PlanEstimation(files, KilobytesOf(files, {400, 3000, 0, 0, 0, 0, 4000000}));
    // Filled by hand instead of computed, so the rows can hold lengths that no series time here
    // would give, and the formatting is tested alone.
    CEstimation est;
    est.dTime = {123456.78, 12.02, 0, 0, 0, 0, 2.00};
    est.dRate = {0.04, 0.27, 0, 0, 0, 0, 38.15};
    const CEstimationReport r = FormatEstimationReport("C:", plan, est);
    // What an empty bucket shows, with the bar in front, so that a row can be put together from
    // its parts.
    const std::string strWideZero = "|    0          ";
    const std::string strWideZeroTime = "|    0.00     ";
    // Counts and times keep every digit; the rate row fits and keeps its bytes.
    EXPECT_NE(r.strWideTable.find("  Num. of file per bucket |    1234567|    12345678" +
                                  strWideZero + strWideZero + strWideZero + strWideZero +
                                  "|    20        |\r\n"),
              std::string::npos)
        << r.strWideTable;
    EXPECT_NE(r.strWideTable.find("  Time (seconds)" + Blanks(13) + "|    123456.78|    12.02   " +
                                  strWideZeroTime + strWideZeroTime + strWideZeroTime +
                                  strWideZeroTime + "|    2.00     |\r\n"),
              std::string::npos)
        << r.strWideTable;
    EXPECT_NE(r.strWideTable.find("  Transfer rate (MB/s)" + Blanks(5) +
                                  "|    0.04     |    0.27     " + strWideZeroTime +
                                  strWideZeroTime + strWideZeroTime + strWideZeroTime +
                                  "|    38.15   |\r\n"),
              std::string::npos)
        << r.strWideTable;
    // The bars are followed by one blank. The first count fills its cell exactly and the second
    // pushes the rest of its row one character to the right.
    EXPECT_NE(
        r.strNarrowTable.find("  Num. of file per bucket | 1234567| 12345678| 0      | 0      "
                              "| 0      | 0      | 20     |\r\n"),
        std::string::npos)
        << r.strNarrowTable;
    EXPECT_NE(r.strNarrowTable.find("  Time (seconds)" + Blanks(10) +
                                    "| 123456.78| 12.02  | 0.00   | 0.00   | 0.00   | 0.00   "
                                    "| 2.00   |\r\n"),
              std::string::npos)
        << r.strNarrowTable;
    EXPECT_NE(r.strNarrowTable.find("  Transfer rate (MB/s)" + Blanks(3) +
                                    "| 0.04   | 0.27   | 0.00   | 0.00   | 0.00   | 0.00   "
                                    "| 38.15  |\r\n"),
              std::string::npos)
        << r.strNarrowTable;
}

// Bucket 6 beyond the survey's cap of 10 GiB: its reads stay those of the
// capped average, its time and the drive's amount are the real ones.
TEST(EstimationReport, LargeFilesBeyondTheCapCountTheirRealAmount)
{
    CSurveyStats stats;
    stats.nFiles[6] = 100;
    stats.dKB[6] = 10485760;         // capped
    stats.dLargeRealKB = 1048576000; // 100 files of 10 GiB
    const CEstimationPlan plan = PlanEstimation(stats);
    EXPECT_EQ(plan.nAverage[6], 107374182) << "the capped average, as the reads take it";
    EXPECT_EQ(plan.nSamples[6], 15);
    EXPECT_EQ(plan.nProgress, 107374182ll * 15 / 1024);
    BucketArray<double> series{};
    series[6] = 1.5; // 0.1 s a sample
    const CEstimation est = ComputeEstimation(plan, series);
    EXPECT_DOUBLE_EQ(est.dTime[6], 100 * 0.1 * 100); // c * e / n * real / capped
    EXPECT_DOUBLE_EQ(est.dMB, 1024000.0);
    EXPECT_DOUBLE_EQ(est.dRateMB, 1024.0);
    const CEstimationReport r = FormatEstimationReport("C:", plan, est);
    EXPECT_EQ(r.strSummary, "-> Result of the 'Estimation Test' for the drive C: \r\n"
                            "    Estimate Time: 16min., 40sec. (1024000.0MB)\r\n"
                            "    Transfer rate: 1024.00Mb/Sec \r\n"
                            " \r\n");
    EXPECT_NE(r.strNarrowTable.find("| 100    |\r\n"), std::string::npos);
    EXPECT_NE(r.strNarrowTable.find("| 1000.0 |\r\n"), std::string::npos) << r.strNarrowTable;
    EXPECT_NE(r.strNarrowTable.find("| 1024.0 |\r\n"), std::string::npos) << r.strNarrowTable;

    // At the cap itself nothing scales: the same bytes as without the real amount.
    CSurveyStats atCap = stats;
    atCap.dLargeRealKB = atCap.dKB[6];
    const CEstimationPlan capPlan = PlanEstimation(atCap);
    const CEstimationPlan plainPlan = PlanEstimation(atCap.nFiles, atCap.dKB);
    const CEstimationReport capReport =
        FormatEstimationReport("C:", capPlan, ComputeEstimation(capPlan, series));
    const CEstimationReport plainReport =
        FormatEstimationReport("C:", plainPlan, ComputeEstimation(plainPlan, series));
    EXPECT_EQ(capReport.strSummary, plainReport.strSummary);
    EXPECT_NE(capReport.strSummary.find("(10240.0MB)"), std::string::npos) << capReport.strSummary;
    EXPECT_EQ(capReport.strNarrowTable, plainReport.strNarrowTable);
}

// Under the report: what the survey could not count, then a series time
// under two seconds as too short to trust; a failed run has no such note.
TEST(EstimationNotes, SurveyNotesThenATimeTooShortToTrust)
{
    CEstimationRun run;
    run.bOk = true;
    run.dSeries = {0.1, 0.2, 0, 0, 0, 0, 0};
    EXPECT_EQ(EstimationNotes(run), "The timed reads took 0.30 s, too short to trust.");
    run.survey.nSkippedFolders = 2;
    run.survey.nNotFiles = 1;
    EXPECT_EQ(EstimationNotes(run), "2 folders could not be read.\n"
                                    "1 entry is no file (links, FIFOs, sockets or devices) and "
                                    "was not counted.\n"
                                    "The timed reads took 0.30 s, too short to trust.");
    run.dSeries = {1.2, 0.8, 0, 0, 0, 0, 0};
    run.survey.nSkippedFolders = 1;
    run.survey.nNotFiles = 12345;
    EXPECT_EQ(EstimationNotes(run), "1 folder could not be read.\n"
                                    "12,345 entries are no files (links, FIFOs, sockets or "
                                    "devices) and were not counted.");
    run.survey = CSurveyStats{};
    run.dSeries = {0.1, 0, 0, 0, 0, 0, 0};
    run.bOk = false;
    EXPECT_EQ(EstimationNotes(run), "");
}

// What the progress line calls each bucket, from the survey's bounds.
TEST(EstimationProgress, EachBucketInWords)
{
    const char* const kWords[kEstimationBuckets] = {
        "files under 1 KB",          "files from 1 KB to 5 KB",    "files from 5 KB to 10 KB",
        "files from 10 KB to 50 KB", "files from 50 KB to 200 KB", "files from 200 KB to 1 MB",
        "files of 1 MB and more"};
    for (int i = 0; i < kEstimationBuckets; ++i)
        EXPECT_EQ(BucketFilesText(i), kWords[i]) << "bucket " << i;
    // The three numbers are the bucket, the place of its series and the number of series. Bucket 4
    // names the files, and 3 of 6 counts series, not samples.
    EXPECT_EQ(TimingSeriesText({4, 3, 6}), "Timing reads of files from 50 KB to 200 KB: 3 of 6");
    EXPECT_EQ(TimingSeriesText({6, 1, 1}), "Timing reads of files of 1 MB and more: 1 of 1");
}

TEST(EstimationReport, MinutesAndSecondsOfTheTotal)
{
    // One bucket of 210 files, 210 samples: its time is the series time.
    BucketArray<std::int32_t> files{};
    files[2] = 210;
    const CEstimationPlan plan = PlanEstimation(files, KilobytesOf(files, {0, 0, 6000}));
    // Fractions of a second are cut, not rounded: 125.9 s is 2 min 5 s and 59.99 s stays at 59.
    // Minutes are not carried into hours, so 3600 s is 60 min.
    for (const auto& [dSeries, nMinutes, nSeconds] :
         {std::tuple{125.9, 2, 5}, std::tuple{59.99, 0, 59}, std::tuple{3600.0, 60, 0}})
    {
        BucketArray<double> series{};
        series[2] = dSeries;
        const CEstimation est = ComputeEstimation(plan, series);
        // 210 * dSeries / 210, so files and samples cancel out and the total is the number put in.
        EXPECT_DOUBLE_EQ(est.dTotalSeconds, dSeries);
        EXPECT_EQ(est.nMinutes, nMinutes) << dSeries;
        EXPECT_EQ(est.nSeconds, nSeconds) << dSeries;
        const std::string strLine = "Estimate Time: " + std::to_string(nMinutes) + "min., " +
                                    std::to_string(nSeconds) + "sec.";
        EXPECT_NE(FormatEstimationReport("D:", plan, est).strSummary.find(strLine),
                  std::string::npos);
    }
}

TEST(EstimationReport, SampleCountsAndAveragesOfTwoGigabytesAndMore)
{
    // An average of 0, as an empty bucket has, still gets the larger count. The change comes just
    // above 1 MB: 1048576 is still 210, one byte more is 15.
    EXPECT_EQ(EstimationSamples(0), 210);
    EXPECT_EQ(EstimationSamples(1048576), 210);
    EXPECT_EQ(EstimationSamples(1048577), 15);
    // Two files of 3 GiB: the average and the plan stay exact beyond 32 bits.
    BucketArray<std::int32_t> files{};
    files[6] = 2;
    // The suffix matters: 3 << 30 doesn't fit a 32-bit int, and the value, 3221225472, is past the
    // largest one.
    const std::int64_t nThreeGiB = 3ll << 30;
    const CEstimationPlan plan =
        PlanEstimation(files, KilobytesOf(files, {0, 0, 0, 0, 0, 0, nThreeGiB}));
    EXPECT_EQ(plan.nAverage[6], nThreeGiB);
    EXPECT_EQ(plan.nSamples[6], 15);
    // 47185920 KB fits 32 bits again, but the product before the division is far beyond them.
    EXPECT_EQ(plan.nProgress, nThreeGiB * 15 / 1024);
    BucketArray<double> series{};
    series[6] = 30.0; // 2 s a sample
    const CEstimation est = ComputeEstimation(plan, series);
    // 2 files * 30 s / 15 samples = 4 s, and 6144 MB in 4 s is the rate of 1536.
    EXPECT_DOUBLE_EQ(est.dTime[6], 4.0);
    EXPECT_DOUBLE_EQ(est.dRate[6], 1536.0);
    EXPECT_DOUBLE_EQ(est.dMB, 6144.0);
}

TEST(EstimationReport, EmptyBucketsAndUnmeasurableSeriesShowZeroNeverNanOrInf)
{
    BucketArray<std::int32_t> files{};
    files[1] = 10;
    files[4] = 3;
    // Two buckets hold files and five are empty, so an estimate of 0 can come from a missing
    // bucket as well as from a series too short to measure.
    const CEstimationPlan plan = PlanEstimation(files, KilobytesOf(files, {0, 2048, 0, 0, 60000}));
    struct Case
    {
        const char* pszName;
        BucketArray<double> series;
    };
    // A series time of 0 means that the clock didn't advance. Bucket 4 has files and yet no time,
    // so its rate would be a division by zero.
    for (const Case& c : {Case{"bucket 4 within one tick", {0, 0.021, 0, 0, 0.0}},
                          Case{"every series within one tick", {}}})
    {
        SCOPED_TRACE(c.pszName);
        const CEstimation est = ComputeEstimation(plan, c.series);
        // Bucket 1 is left out because the first case measures it; it is checked after the loop.
        for (int i : {0, 2, 3, 4, 5, 6})
        {
            EXPECT_EQ(est.dTime[i], 0.0) << i;
            EXPECT_EQ(est.dRate[i], 0.0) << i;
        }
        const CEstimationReport r = FormatEstimationReport("E:", plan, est);
        for (const std::string* p : {&r.strSummary, &r.strWideTable, &r.strNarrowTable})
            EXPECT_FALSE(HasNanOrInf(*p)) << *p;
        // Bucket 0 is empty in both tables: count 0, time 0.00, rate 0.00.
        EXPECT_NE(r.strNarrowTable.find("  Num. of file per bucket | 0      | 10     |"),
                  std::string::npos);
        EXPECT_NE(r.strNarrowTable.find("| 0.00   | "), std::string::npos);
        EXPECT_NE(r.strWideTable.find("|    0          |    10        |"), std::string::npos);
    }
    // Bucket 1 measured: 10 files of 2 KB at 0.1 ms a sample.
    const CEstimation est = ComputeEstimation(plan, {0, 0.021, 0, 0, 0.0});
    // 10 files * 0.021 s / 210 samples = 0.001 s. The table would show this as 0.00, but the rate
    // still has a time to divide by.
    EXPECT_DOUBLE_EQ(est.dTime[1], 0.001);
    EXPECT_GT(est.dRate[1], 0.0);
    // Every series within one tick: a total of 0 s reports a rate of 0.00.
    const CEstimation none = ComputeEstimation(plan, {});
    // The total rate has a division of its own, by the sum of the times, and needs the same care
    // when all of them are 0.
    EXPECT_EQ(none.dRateMB, 0.0);
    EXPECT_NE(FormatEstimationReport("E:", plan, none).strSummary.find("Transfer rate: 0.00Mb/Sec"),
              std::string::npos);
}

// RandomRead on a device held in memory: the sample counts at the 1 MB
// boundary, and requests beyond 32 bits.
class EstimationDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
    }
    // The catalogue outlives a test, so it is emptied here, or the next test would find an M:
    // whose device is gone.
    void TearDown() override { g_driveList.Clear(); }

    // Puts "M:" into the catalogue, on the device installed meanwhile: a
    // letter the test's table leaves free, whatever the machine has.
    static void AddDrive()
    {
        auto* pDrive = new CLogicalDrive;
        // SetDriveLetter also tries to open the device, so a memory device named for M: has to be
        // installed before this helper is called.
        ASSERT_TRUE(pDrive->SetDriveLetter('M'));
        // The catalogue takes the entry over as a plain pointer; the tests don't delete it but
        // clear the list.
        g_driveList.Insert(pDrive);
    }

    CRunContextPtr m_pRun;
    testsupport::CMemoryRoot m_volumes;
};

TEST_F(EstimationDevice, SamplesAtTheOneMegabyteBoundary)
{
    // Both sizes take 16 reads of 64 KB a sample, because the odd byte of 1048577 is cut off to
    // whole sectors. Just the number of samples differs.
    for (const auto& [nRequest, nSamples, nReadsPerSample] :
         {std::tuple{std::int64_t{1048576}, 210, 16}, std::tuple{std::int64_t{1048577}, 15, 16}})
    {
        SCOPED_TRACE(nRequest);
        platform::CMemoryDevice device("\\\\.\\M:", 64ull << 20, 512);
        AddDrive();
        CProgressRecorder progress;
        CReadFailure why;
        ASSERT_TRUE(RandomRead(*m_pRun, "M:", nRequest, &progress, &why))
            << DescribeReadFailure(why);
        // Each sample reports its size in whole KB, and 1048577 / 1024 is 1024 as well.
        EXPECT_EQ(progress.Deltas(), std::vector<int>(nSamples, 1024));
        EXPECT_EQ(device.Reads().size(), std::size_t(nSamples) * nReadsPerSample);
        EXPECT_EQ(device.OpenHandles(), 0);
        // The next round adds M: again on a new device, so this round's entry has to go first.
        g_driveList.Clear();
    }
}

TEST_F(EstimationDevice, RequestsOfThreeGigabytesReadWholeAndInsideTheDevice)
{
    const std::uint64_t nCapacity = 16ull << 30;
    platform::CMemoryDevice device("\\\\.\\M:", nCapacity, 4096);
    AddDrive();
    const std::int64_t nRequest = (3ll << 30) + 4096; // 49,152 blocks and one sector
    CProgressRecorder progress;
    CReadFailure why;
    ASSERT_TRUE(RandomRead(*m_pRun, "M:", nRequest, &progress, &why)) << DescribeReadFailure(why);
    // One report for each sample, 3221229568 / 1024 = 3145732 KB, which still fits the int that
    // progress takes.
    EXPECT_EQ(progress.Deltas(), std::vector<int>(15, static_cast<int>(nRequest / 1024)));
    const std::vector<platform::CMemoryDevice::ReadCall> reads = device.Reads();
    // 49152 full blocks and one short one for each sample. An exact count also shows that no block
    // is read twice or left out.
    ASSERT_EQ(reads.size(), 15u * 49153u);
    for (std::size_t s = 0; s < 15; ++s)
    {
        const std::size_t nFirst = s * 49153;
        for (std::size_t i = nFirst; i < nFirst + 49153; ++i)
        {
            ASSERT_TRUE(reads[i].bOk);
            ASSERT_EQ(reads[i].nRead, reads[i].nBytes) << "inside the device";
            // Inside a sample each read starts where the one before ended. The first read of a
            // sample has no such rule, since every sample picks its own place.
            if (i > nFirst)
            {
                ASSERT_EQ(reads[i].nOffset, reads[i - 1].nOffset + reads[i - 1].nBytes);
            }
        }
        // The rest after the full blocks is a single sector, so a request that isn't a multiple of
        // 64 KB is neither rounded up nor cut short.
        EXPECT_EQ(reads[nFirst + 49152].nBytes, 4096u);
    }
    auto* pDrive = static_cast<CLogicalDrive*>(FindDriveByName("\\\\.\\M:"));
    // The geometry in the catalogue entry must be the device's own after the reads, and the
    // capacity of 16 GiB must not have lost its upper bits.
    EXPECT_EQ(pDrive->m_sectorSize, 4096u);
    EXPECT_EQ(pDrive->m_sectorCount, nCapacity / 4096);
    EXPECT_EQ(pDrive->GetCapacity(), nCapacity);
}

// Cancels the run at read number nAt, as the sheet's Cancel does meanwhile.
class CCancellingDevice final : public platform::CDeviceForwarder
{
public:
    CCancellingDevice(platform::IDeviceBackend& inner, int nAt, CRunContext& run)
        : CDeviceForwarder(inner), m_nAt(nAt), m_run(run)
    {
    }
    bool Read(platform::Handle h, void* p, std::uint32_t n, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        // The count goes up before the comparison, so nAt = 1 means the first read. The read at
        // which the run is cancelled is still carried out and counted.
        if (++m_nReads == m_nAt)
            m_run.Cancel();
        return Inner().Read(h, p, n, nOffset, pRead, pErr);
    }

private:
    const int m_nAt;
    CRunContext& m_run;
    int m_nReads = 0; // the reading thread's only
    platform::CScopedDeviceBackend m_installed{*this};
};

TEST_F(EstimationDevice, CancelStopsInsideASampleOfGigabytes)
{
    platform::CMemoryDevice device("\\\\.\\M:", 16ull << 30, 4096);
    AddDrive();
    CCancellingDevice cancelling(device, 1000, *m_pRun);
    CProgressRecorder progress;
    CReadFailure why;
    EXPECT_FALSE(RandomRead(*m_pRun, "M:", 3ll << 30, &progress, &why));
    EXPECT_EQ(why.nStage, CReadFailure::kCancelled);
    // The cancel comes during read 1000 and no read follows, so the flag is looked at between
    // blocks and not just between samples.
    EXPECT_EQ(device.ReadCount(), 1000u)
        << "the 49,152 blocks of the first sample are not waited for";
    // Progress is reported for whole samples, and the first one was not finished.
    EXPECT_TRUE(progress.Deltas().empty());
    EXPECT_EQ(device.OpenHandles(), 0);
}

// Fails read number nAt with nErrno, or when nErrno is 0 lets it deliver at
// most nDeliver bytes (0: none).
class CInjectingDevice final : public platform::CDeviceForwarder
{
public:
    CInjectingDevice(platform::IDeviceBackend& inner, int nAt, int nErrno, std::uint32_t nDeliver)
        : CDeviceForwarder(inner), m_nAt(nAt), m_nErrno(nErrno), m_nDeliver(nDeliver)
    {
    }
    bool Read(platform::Handle h, void* p, std::uint32_t n, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        ++m_nReads;
        // Reads are counted from 1, so with nAt = 0 this is never true and the device just counts.
        if (m_nReads == m_nAt && m_nErrno)
        {
            *pRead = 0;
            *pErr = m_nErrno;
            // The failing read doesn't reach the inner device, but it is counted here.
            return false;
        }
        const bool bOk = Inner().Read(h, p, n, nOffset, pRead, pErr);
        // Only the reported length shrinks; the buffer has been filled and the call still answers
        // true. The reader has to compare lengths to notice a short read.
        if (m_nReads == m_nAt)
            *pRead = std::min(*pRead, m_nDeliver);
        return bOk;
    }
    int Reads() const { return m_nReads; }

private:
    const int m_nAt;
    const int m_nErrno;
    const std::uint32_t m_nDeliver;
    int m_nReads = 0; // the reading thread's only
    platform::CScopedDeviceBackend m_installed{*this};
};

// A series holds only when every read of it delivered what the volume holds
// there; otherwise RandomRead answers false and the Estimation reports nothing.
TEST_F(EstimationDevice, AnyFailedOrShortReadFailsTheSeriesAndTheEstimation)
{
    struct Case
    {
        const char* pszWhat;
        std::uint64_t nCapacity;
        std::int64_t nRequest; // also the one file's size
        int nAt;               // the read to spoil (0: none)
        int nErrno;
        std::uint32_t nDeliver;
        bool bAnswer;
        int nReads;
        const char* pszReason;
    };
    const std::uint64_t k64M = 64ull << 20;
    const std::int64_t k2M = 2ll << 20; // 15 samples of 32 blocks
    // 2 MB is 32 blocks a sample and 15 samples, 480 reads in all. Read 240 is the last block of
    // sample 8, well inside the series. A 4096-byte request is one read a sample, so read 7 is
    // sample 7.
    const Case cases[] = {
        {"all good", k64M, k2M, 0, 0, 0, true, 480, ""},
        {"the first read fails", k64M, k2M, 1, EIO, 0, false, 1, "failed at byte"},
        {"a middle read fails", k64M, k2M, 240, EIO, 0, false, 240, "failed at byte"},
        {"a short read", k64M, k2M, 240, 0, 32768, false, 240, "delivered 32768 of 65536 bytes"},
        {"a 0-byte read", k64M, k2M, 240, 0, 0, false, 240, "delivered 0 of 65536 bytes"},
        {"a single-read sample comes back short", k64M, 4096, 7, 0, 512, false, 7,
         "delivered 512 of 4096 bytes"},
        // A request larger than the volume reads the volume whole, and no more.
        {"the end of the volume", 1ull << 20, k2M, 0, 0, 0, true, 15 * 16, ""},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.pszWhat);
        platform::CMemoryDevice device("\\\\.\\M:", t.nCapacity, 512);
        AddDrive();
        platform::CMemoryListing listing;
        platform::CScopedListingBackend listingScope(listing);
        // The volume's single file has the size of the request, so it is also its bucket's average
        // and the Estimation makes the same series as the direct call above it.
        ASSERT_TRUE(listing.AddFile("M:/f", static_cast<std::uint64_t>(t.nRequest)));
        {
            // The block ends this injector before the next one is made, so they don't stack and
            // each counts its reads from 1.
            CInjectingDevice spoil(device, t.nAt, t.nErrno, t.nDeliver);
            CProgressRecorder progress;
            CReadFailure why;
            EXPECT_EQ(RandomRead(*m_pRun, "M:", t.nRequest, &progress, &why), t.bAnswer);
            EXPECT_EQ(spoil.Reads(), t.nReads);
            // The stage is kRead for short reads too, where the errno would say nothing.
            EXPECT_EQ(why.nStage, t.bAnswer ? CReadFailure::kNone : CReadFailure::kRead);
            const std::string strWhy = DescribeReadFailure(why);
            // An empty reason is found in every text, so for the good cases this line asks for
            // nothing.
            EXPECT_NE(strWhy.find(t.pszReason), std::string::npos) << strWhy;
            if (t.bAnswer)
            {
                EXPECT_EQ(progress.Deltas().size(),
                          static_cast<std::size_t>(EstimationSamples(t.nRequest)));
            }
        }
        {
            CInjectingDevice spoil(device, t.nAt, t.nErrno, t.nDeliver);
            const CEstimationRun run = EstimateDrive(testsupport::FreshRun(), "M:", nullptr);
            EXPECT_EQ(run.bOk, t.bAnswer);
            // The same number as for the direct call: the survey goes through the listing and
            // makes no read on the device.
            EXPECT_EQ(spoil.Reads(), t.nReads);
            if (t.bAnswer)
            {
                EXPECT_FALSE(run.report.strSummary.empty());
            }
            else
            {
                EXPECT_FALSE(run.bCancelled);
                // A file of 2 MB belongs to bucket 6, one of 4096 bytes to bucket 1, which runs
                // from 1 KB to 5 KB.
                EXPECT_EQ(run.nFailedBucket, t.nRequest > 1048576 ? 6 : 1);
                // A failed run must leave all three texts empty, so that no half-finished result
                // can be taken for a report.
                EXPECT_TRUE(run.report.strSummary.empty());
                EXPECT_TRUE(run.report.strWideTable.empty());
                EXPECT_TRUE(run.report.strNarrowTable.empty());
                // The message is the general text, a blank line and then the reason that the
                // failed read gave.
                EXPECT_EQ(EstimationFailureMessage(run),
                          std::string(kEstimationFailure) + "\n\n" + DescribeReadFailure(run.why));
                EXPECT_NE(EstimationFailureMessage(run).find(t.pszReason), std::string::npos);
            }
        }
        EXPECT_EQ(device.OpenHandles(), 0);
        g_driveList.Clear();
    }
}

// Whole runs on a memory listing and a memory device.
class EstimationRun : public EstimationDevice
{
protected:
    void SetUp() override
    {
        EstimationDevice::SetUp();
        // The memory device is a member and so is already installed when the drive's letter is set
        // and tested.
        AddDrive();
    }
    void TearDown() override
    {
        // Checked before the base clears the catalogue, so that a handle left open by the run
        // shows up here.
        EXPECT_EQ(m_listing.OpenHandles(), 0);
        EXPECT_EQ(m_device.OpenHandles(), 0);
        EstimationDevice::TearDown();
    }
    // A known mix: three tiny files, two of 2 KB, one of 300,000 bytes and one
    // of 2,000,000 bytes, in three folders.
    void FillMix()
    {
        for (const char* psz : {"M:/a/x.txt", "M:/a/y.txt", "M:/b/c/z.txt"})
            ASSERT_TRUE(m_listing.AddFile(psz, 100));
        ASSERT_TRUE(m_listing.AddFile("M:/a/k1", 2048));
        ASSERT_TRUE(m_listing.AddFile("M:/b/k2", 2048));
        ASSERT_TRUE(m_listing.AddFile("M:/b/c/big", 300000));
        ASSERT_TRUE(m_listing.AddFile("M:/huge", 2000000));
    }

    platform::CMemoryDevice m_device{"\\\\.\\M:", 256ull << 20, 512};
    platform::CMemoryListing m_listing;
    platform::CScopedListingBackend m_scope{m_listing};
};

TEST_F(EstimationRun, SurveyThenOneSeriesPerBucketWithFiles)
{
    FillMix();
    CProgressRecorder progress;
    CSurveyProgress survey;
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", &progress, &survey);
    ASSERT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    // The folders are a, b and b/c; the root of the drive is not counted.
    EXPECT_EQ(survey.nFiles.load(), 7u);
    EXPECT_EQ(survey.nFolders.load(), 3u);
    EXPECT_EQ(run.plan.nFiles, (BucketArray<std::int32_t>{3, 2, 0, 0, 0, 1, 1}));
    EXPECT_EQ(run.plan.nAverage, (BucketArray<std::int64_t>{100, 2048, 0, 0, 0, 300000, 2000000}));
    // P = 100*210/1024 + 2048*210/1024 + 300000*210/1024 + 2000000*15/1024
    EXPECT_EQ(run.plan.nProgress, 20 + 420 + 61523 + 29296);

    // The bar: 0 to 100 at 1 for the survey, then the plan; each sample
    // advances it by its size in KB.
    const std::vector<CProgressRecorder::Call> calls = progress.Calls();
    // The first four calls are copied below, which needs at least that many.
    ASSERT_GE(calls.size(), 4u);
    using C = CProgressRecorder;
    EXPECT_EQ(std::vector<C::Call>(calls.begin(), calls.begin() + 4),
              (std::vector<C::Call>{{C::kRange, 0, 100},
                                    {C::kPos, 1, 0},
                                    {C::kRange, 0, run.plan.BarUpper()},
                                    {C::kPos, run.plan.BarStart(), 0}}));
    // Whole KB again: a sample of 100 bytes moves the bar by 0, 2048 bytes by 2, 300000 by 292 and
    // 2000000 by 1953. The tiny files are still reported, sample by sample.
    std::vector<int> deltas(210, 0);
    deltas.insert(deltas.end(), 210, 2);
    deltas.insert(deltas.end(), 210, 292);
    deltas.insert(deltas.end(), 15, 1953);
    EXPECT_EQ(progress.Deltas(), deltas);

    // One series per bucket that holds files, each sample as large as its
    // bucket's average, in whole sectors.
    const std::vector<platform::CMemoryDevice::ReadCall> reads = m_device.Reads();
    std::vector<std::uint32_t> sizes;
    for (const auto& r : reads)
    {
        EXPECT_TRUE(r.bOk);
        sizes.push_back(r.nBytes);
    }
    // 100 bytes can't be read in less than a sector, so the smallest sample is raised to 512.
    std::vector<std::uint32_t> expected(210, 512);
    expected.insert(expected.end(), 210, 2048);
    for (int i = 0; i < 210; ++i)
    {
        expected.insert(expected.end(), 4, 65536);
        // 300000 bytes are 585 whole sectors, or 299520 bytes: four blocks of 64 KB and 73
        // sectors.
        expected.push_back(73 * 512);
    }
    for (int i = 0; i < 15; ++i)
    {
        expected.insert(expected.end(), 30, 65536);
        // 2000000 bytes are 3906 whole sectors, or 1999872 bytes: thirty blocks and 66 sectors.
        expected.push_back(66 * 512);
    }
    EXPECT_EQ(sizes, expected);
    for (int i : {2, 3, 4})
        EXPECT_EQ(run.dSeries[i], 0.0) << "no series for an empty bucket";
    // Searching backwards from position 0 finds the text only at the very start.
    EXPECT_EQ(
        run.report.strSummary.rfind("-> Result of the 'Estimation Test' for the drive M: \r\n", 0),
        0u);
    EXPECT_NE(run.report.strNarrowTable.find(
                  "| 3      | 2      | 0      | 0      | 0      | 1      | 1      |"),
              std::string::npos);
}

TEST_F(EstimationRun, ADriveOfHugeFilesReportsItsRealAmount)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(m_listing.AddFile("M:/big/f" + std::to_string(i), 10ull << 30));
    m_device.KeepReads(false);
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", nullptr);
    ASSERT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    EXPECT_EQ(run.survey.dKB[6], 10485760.0);
    EXPECT_EQ(run.survey.dLargeRealKB, 1048576000.0);
    EXPECT_EQ(run.plan.nAverage[6], 107374182);
    // The capped average holds 209715 whole sectors, so a sample reads 107374080 bytes instead of
    // the 10 GiB of a real file.
    EXPECT_EQ(m_device.BytesRead(), 15ull * (107374182 / 512) * 512) << "capped sample reads";
    // 100 files at the measured time of one sample, then times 100 for the real amount over the
    // cap. It uses the run's own series time, which isn't known beforehand.
    EXPECT_DOUBLE_EQ(run.estimation.dTime[6], 100 * run.dSeries[6] / 15 * 100);
    EXPECT_NE(run.report.strSummary.find("(1024000.0MB)"), std::string::npos)
        << run.report.strSummary;
}

// The positions of the single-read samples from read number nFirst on.
std::vector<std::uint64_t> Offsets(const std::vector<platform::CMemoryDevice::ReadCall>& reads,
                                   std::size_t nFirst, std::size_t nCount)
{
    std::vector<std::uint64_t> offsets;
    for (std::size_t i = nFirst; i < nFirst + nCount && i < reads.size(); ++i)
        offsets.push_back(reads[i].nOffset);
    return offsets;
}

// Samples of two series that lie further apart than one request: a series
// that draws the positions of another reads the same places again (sizes
// differ by bucket, so the same draws give positions a few sectors apart).
int FarApart(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b)
{
    int n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += (a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]) > 65536;
    return n;
}

TEST_F(EstimationRun, EachSeriesDrawsItsOwnPositionsFromOneSeedPerRun)
{
    // Three buckets of one read per sample: 210 reads each, in bucket order.
    ASSERT_TRUE(m_listing.AddFile("M:/a", 2000));
    ASSERT_TRUE(m_listing.AddFile("M:/b", 7000));
    ASSERT_TRUE(m_listing.AddFile("M:/c", 30000));
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", nullptr);
    ASSERT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    const std::vector<platform::CMemoryDevice::ReadCall> reads = m_device.Reads();
    ASSERT_EQ(reads.size(), 630u);
    const std::vector<std::uint64_t> s1 = Offsets(reads, 0, 210), s2 = Offsets(reads, 210, 210),
                                     s3 = Offsets(reads, 420, 210);
    // Independent positions on 256 MB fall within 64 KB of each other about
    // once in 2,000 samples.
    EXPECT_GT(FarApart(s1, s2), 200);
    EXPECT_GT(FarApart(s1, s3), 200);
    EXPECT_GT(FarApart(s2, s3), 200);

    // A second run in the same second has a seed of its own.
    const CEstimationRun again = EstimateDrive(testsupport::FreshRun(), "M:", nullptr);
    ASSERT_TRUE(again.bOk);
    EXPECT_NE(again.nSeed, run.nSeed);
    EXPECT_GT(FarApart(s1, Offsets(m_device.Reads(), 630, 210)), 200);

    // The run's seed gives its first series again, position for position;
    // the series after it goes on with the sequence instead of starting it over.
    const std::size_t nBefore = m_device.Reads().size();
    platform::SRand(run.nSeed);
    CReadFailure why;
    ASSERT_TRUE(RandomRead(*m_pRun, "M:", 2000, nullptr, &why)) << DescribeReadFailure(why);
    ASSERT_TRUE(RandomRead(*m_pRun, "M:", 2000, nullptr, &why)) << DescribeReadFailure(why);
    const std::vector<platform::CMemoryDevice::ReadCall> replay = m_device.Reads();
    EXPECT_EQ(Offsets(replay, nBefore, 210), s1);
    EXPECT_GT(FarApart(Offsets(replay, nBefore, 210), Offsets(replay, nBefore + 210, 210)), 200);
}

// Sparse files larger than the volume: each sample reads the volume to its
// end, and the bucket is timed as if the whole request had been read at the
// rate measured, not as if 64 MB had come in the time of 8.
TEST_F(EstimationDevice, AnAverageLargerThanTheVolumeIsTimedByWhatWasRead)
{
    platform::CMemoryDevice device("\\\\.\\M:", 8ull << 20, 512);
    // Memory answers within a clock tick; a pause per read gives the series
    // a time to scale (its length is not looked at).
    struct CPausingDevice final : platform::CDeviceForwarder
    {
        using CDeviceForwarder::CDeviceForwarder;
        bool Read(platform::Handle h, void* p, std::uint32_t n, std::uint64_t nOffset,
                  std::uint32_t* pRead, int* pErr) override
        {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            return Inner().Read(h, p, n, nOffset, pRead, pErr);
        }
    } pausing(device);
    platform::CScopedDeviceBackend pausingScope(pausing);
    AddDrive();
    platform::CMemoryListing listing;
    platform::CScopedListingBackend listingScope(listing);
    ASSERT_TRUE(listing.AddFile("M:/sparse", 64ull << 20));
    ASSERT_TRUE(listing.AddFile("M:/small", 2000));
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", nullptr);
    ASSERT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    EXPECT_EQ(run.plan.nAverage[6], 64ll << 20);
    EXPECT_EQ(run.plan.nSamples[6], 15);
    EXPECT_EQ(run.nSeriesBytes[6], 15ull * (8 << 20)) << "the whole volume, each sample";
    ASSERT_GT(run.dSeries[6], 0.0);
    EXPECT_DOUBLE_EQ(run.dSeriesWhole[6], run.dSeries[6] * 8);
    EXPECT_EQ(run.dSeriesWhole[1], run.dSeries[1]) << "a bucket inside the volume is not scaled";
    // The rate is that of the bytes read: 8 MB in each sample's time.
    const double dPerSample = run.dSeries[6] / 15;
    EXPECT_NEAR(run.estimation.dRate[6] * dPerSample, 8.0, 1e-9);
    EXPECT_NEAR(run.estimation.dTime[6], 8 * dPerSample, 1e-9);
    EXPECT_EQ(device.OpenHandles(), 0);
}

// A folder refused by permissions is counted and named, and the run goes on
// without it; one lost to an error of the drive fails the run before any
// read, with the reason, since the buckets would miss an unknown part.
TEST_F(EstimationRun, AFolderRefusedIsCountedAndOneLostToTheDriveFailsTheRun)
{
    FillMix();
    ASSERT_TRUE(m_listing.AddFile("M:/locked/secret", 4000));
    ASSERT_TRUE(m_listing.SetOpenError("M:/locked", EACCES));
    CEstimationRun run = EstimateDrive(m_pRun, "M:", nullptr);
    ASSERT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    EXPECT_EQ(run.survey.nSkippedFolders, 1u);
    EXPECT_EQ(run.survey.skippedNames, std::vector<std::string>{"M:/locked/"});
    EXPECT_EQ(run.survey.nLostErrno, 0);
    EXPECT_EQ(EstimationNotes(run).rfind("1 folder could not be read.", 0), 0u)
        << EstimationNotes(run);

    for (const int nErr : {EIO, ENOTCONN, ESTALE})
    {
        SCOPED_TRACE(std::strerror(nErr));
        ASSERT_TRUE(m_listing.SetListError("M:/b", 1, nErr));
        const std::size_t nReadsBefore = m_device.ReadCount();
        run = EstimateDrive(testsupport::FreshRun(), "M:", nullptr);
        EXPECT_FALSE(run.bOk);
        EXPECT_TRUE(run.bSurveyLost);
        EXPECT_EQ(run.survey.nLostErrno, nErr);
        EXPECT_EQ(run.survey.strLostPath, "M:/b");
        EXPECT_EQ(m_device.ReadCount(), nReadsBefore) << "nothing timed";
        EXPECT_EQ(EstimationFailureMessage(run),
                  std::string(kEstimationFailure) + "\n\n" +
                      "The drive stopped delivering data while its folders were listed: " +
                      std::strerror(nErr) + " (at M:/b)");
    }
    // A folder lost on opening fails the run just the same.
    ASSERT_TRUE(m_listing.SetListError("M:/b", 0, 0));
    ASSERT_TRUE(m_listing.SetOpenError("M:/a", EIO));
    run = EstimateDrive(testsupport::FreshRun(), "M:", nullptr);
    EXPECT_TRUE(run.bSurveyLost);
    EXPECT_EQ(run.survey.strLostPath, "M:/a");
}

TEST_F(EstimationRun, NoFileAtAllFailsWithoutReading)
{
    ASSERT_TRUE(m_listing.AddFolder("M:/empty/deeper"));
    CProgressRecorder progress;
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", &progress);
    EXPECT_FALSE(run.bOk);
    // Its own flag, so that a drive without files is told apart from a cancelled run and from a
    // failed read.
    EXPECT_TRUE(run.bNoFiles);
    EXPECT_FALSE(run.bCancelled);
    EXPECT_EQ(m_device.ReadCount(), 0u);
    using C = CProgressRecorder;
    // The bar stays where the survey put it, since without a plan there is no new range to set.
    EXPECT_EQ(progress.Calls(), (std::vector<C::Call>{{C::kRange, 0, 100}, {C::kPos, 1, 0}}));
}

TEST_F(EstimationRun, AFailingSeriesStopsTheRunAtItsBucket)
{
    FillMix();
    // Bucket 0 takes one read for each of its 210 samples, so read 215 is 210 + 5.
    m_device.FailRead(215, 5); // the fifth sample of bucket 1
    CProgressRecorder progress;
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", &progress);
    EXPECT_FALSE(run.bOk);
    EXPECT_FALSE(run.bCancelled);
    EXPECT_EQ(run.nFailedBucket, 1);
    EXPECT_EQ(run.why.nStage, CReadFailure::kRead);
    EXPECT_EQ(run.why.nErrno, 5);
    // The series of buckets 5 and 6 must not be started once one has failed.
    EXPECT_EQ(m_device.ReadCount(), 215u) << "nothing read after the failure";
    EXPECT_TRUE(run.report.strSummary.empty());
}

TEST_F(EstimationRun, CancelEndsTheRunWithoutReading)
{
    FillMix();
    // Cancelled before it starts, so the run must look at the flag without waiting for a first
    // read.
    m_pRun->Cancel();
    const CEstimationRun run = EstimateDrive(m_pRun, "M:", nullptr);
    EXPECT_FALSE(run.bOk);
    EXPECT_TRUE(run.bCancelled);
    EXPECT_EQ(m_device.ReadCount(), 0u);
}

// Two runs in a row each report their own survey (their publication into the
// window's strings: tests/gui/PublishTest.cpp).
TEST_F(EstimationRun, TwoRunsInARowReportTheirOwnSurvey)
{
    FillMix();
    const CEstimationRun first = EstimateDrive(m_pRun, "M:", nullptr);
    ASSERT_TRUE(first.bOk);
    // Bucket 1 goes from 2 files to 3, so the count row must differ even if both runs took the
    // same time.
    ASSERT_TRUE(m_listing.AddFile("M:/b/more", 2048));
    const CEstimationRun second = EstimateDrive(testsupport::FreshRun(), "M:", nullptr);
    ASSERT_TRUE(second.bOk);
    EXPECT_NE(first.report.strNarrowTable, second.report.strNarrowTable);
}

TEST_F(EstimationRun, OnAWorkerWhileAnotherThreadReadsTheCounts)
{
    for (int f = 0; f < 100; ++f)
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(m_listing.AddFile("M:/d" + std::to_string(f) + "/f" + std::to_string(i),
                                          i % 2 ? 3000 : 300000));
    CAtomicProgress progress;
    CSurveyProgress survey;
    CSeriesProgress series;
    series.Start(3, 9, 9); // left by an earlier run: the new one starts afresh
    std::atomic<bool> bDone{false};
    CEstimationRun run;
    std::thread worker(
        [&]
        {
            run = EstimateDrive(m_pRun, "M:", &progress, &survey, &series);
            // Set after the result is stored. The loop below looks at this flag and leaves the
            // result itself alone until the thread has been joined.
            bDone = true;
        });
    // What a page's timer does, as often as it can. The range and the
    // position may be read one update apart (the readers clamp), so each is
    // checked against its own final value; the series is read whole.
    std::uint64_t nSeenFiles = 0;
    int nSeenPos = 0;
    int nSeenUpper = 0;
    std::vector<std::tuple<int, int, int>> seenSeries;
    while (!bDone)
    {
        nSeenFiles = std::max<std::uint64_t>(nSeenFiles, survey.nFiles.load());
        nSeenPos = std::max(nSeenPos, progress.Pos());
        nSeenUpper = std::max(nSeenUpper, progress.Upper());
        const CSeriesProgress::CSeries s = series.Current();
        const std::tuple<int, int, int> now{s.nBucket, s.nOrdinal, s.nCount};
        // Repeats are dropped, so the list holds changes of the series and stays short however
        // often the loop runs.
        if (seenSeries.empty() || seenSeries.back() != now)
            seenSeries.push_back(now);
    }
    // After the join the result and the final numbers can be read without a lock.
    worker.join();
    ASSERT_TRUE(run.bOk);
    EXPECT_LE(nSeenFiles, 2000u);
    EXPECT_EQ(survey.nFiles.load(), 2000u);
    EXPECT_EQ(survey.nFolders.load(), 100u);
    EXPECT_EQ(progress.Upper(), run.plan.BarUpper());
    // 210 samples of 3000 bytes move the bar by 2 KB each and 210 of 300000 bytes by 292 each,
    // added to where the survey left it.
    EXPECT_EQ(progress.Pos(), run.plan.BarStart() + 210 * 2 + 210 * 292);
    EXPECT_LE(nSeenPos, progress.Pos());
    EXPECT_LE(nSeenUpper, progress.Upper());
    // Bucket 1's series, then bucket 5's, each with its own number; what was
    // seen is a run of these, in this order.
    const std::vector<std::tuple<int, int, int>> order = {
        {3, 9, 9}, {-1, 0, 0}, {1, 1, 2}, {5, 2, 2}};
    std::size_t nAt = 0;
    for (const auto& t : seenSeries)
    {
        // Moves forward and never back, so states that the reader missed are passed over, while
        // one seen after a later one runs off the end and fails.
        while (nAt < order.size() && order[nAt] != t)
            ++nAt;
        ASSERT_LT(nAt, order.size()) << "out of order: bucket " << std::get<0>(t);
    }
    const CSeriesProgress::CSeries last = series.Current();
    // The last series stays in place when the run is over; it isn't set back to the empty state.
    EXPECT_EQ(std::tuple(last.nBucket, last.nOrdinal, last.nCount), order.back());
}
