// The tape verdict beside a report: the rate read back from each test's report
// block, and the two short lines made of it.
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "core/TapeVerdict.h"

namespace
{

constexpr double kMiB = 1048576.0;

std::string EstimationSummary(double dRateMB)
{
    CEstimation est;
    est.dMB = 2048.5;
    est.dRateMB = dRateMB;
    est.nMinutes = 1;
    est.nSeconds = 7;
    return FormatEstimationReport("D:", CEstimationPlan(), est).strSummary;
}

} // namespace

TEST(ReportRate, ReadFromTheRateLineOfEveryTestsReport)
{
    const struct
    {
        const char* pszTest;
        std::string strReport;
        double dReportMB; // what the report's rate line shows
    } kCases[] = {
        // 512 MB in 1.25 s.
        {"image", FormatImageReport("D:", "512", 1.25), 409.60},
        // Stopped at the end of a smaller volume: the rate of what was read.
        {"image, short volume", FormatImageReport("D:", "512", 2.0, 300 * 1048576ull), 150.00},
        // 1,536,000 KB = 1,500 MB in 10 s.
        {"real", FormatRealReport("E:", 1536000ull * 1024, 10.0), 150.00},
        {"real, slow", FormatRealReport("E:", 10240ull * 1024, 7.0), 1.43},
        {"estimation", EstimationSummary(385.123), 385.12},
        {"estimation, nothing measurable", EstimationSummary(0), 0.00},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszTest);
        double dBytes = -1;
        ASSERT_TRUE(cli::ReportRateBytes(c.strReport, &dBytes)) << c.strReport;
        EXPECT_DOUBLE_EQ(dBytes, c.dReportMB * kMiB);
    }
}

TEST(ReportRate, NoRateWithoutAWholeRateLine)
{
    const double kUntouched = -7;
    for (const std::string& text : {
             std::string(),
             std::string("-> Result of the 'Image Test' for the drive D: \r\n"),
             std::string("     Transfer rate: Mb/Sec \r\n"),
             std::string("     Transfer rate: 12.5\r\nMb/Sec"),
             std::string("     Transfer rate: 12.5MB/s \r\n"),
             std::string("     Transfer rate: 1x2.5Mb/Sec \r\n"),
             std::string("     Transfer rate: -3.00Mb/Sec \r\n"),
             EstimationSummary(std::numeric_limits<double>::infinity()),
             EstimationSummary(std::nan("")),
         })
    {
        double dBytes = kUntouched;
        EXPECT_FALSE(cli::ReportRateBytes(text, &dBytes)) << text;
        EXPECT_EQ(dBytes, kUntouched);
    }
}

TEST(ShortTapeVerdict, TwoLinesWithTheirUnits)
{
    // The report's MB/s (1,048,576 bytes) converted, and cut to two places.
    const struct
    {
        double dReportMB;
        const char* pszLines;
    } kCases[] = {
        {476.72, "Keeps streaming at 499.87 MB/s of 1,000,000 bytes: LTO-5 to LTO-10\n"
                 "Too slow for: none"},
        {343.33, "Keeps streaming at 360.00 MB/s of 1,000,000 bytes: LTO-5 to LTO-8\n"
                 "Too slow for: LTO-9, LTO-10 (native 400 MB/s)"},
        // 359.997 decimal MB/s: short of LTO-8, and not shown as 360.00.
        {343.32, "Keeps streaming at 359.99 MB/s of 1,000,000 bytes: LTO-5 to LTO-7\n"
                 "Too slow for: LTO-8 to LTO-10 (native 360 to 400 MB/s)"},
        {150.00, "Keeps streaming at 157.28 MB/s of 1,000,000 bytes: LTO-5\n"
                 "Too slow for: LTO-6 to LTO-10 (native 160 to 400 MB/s)"},
        // Below LTO-5 by the report's figure, above it once converted.
        {135.00, "Keeps streaming at 141.55 MB/s of 1,000,000 bytes: LTO-5\n"
                 "Too slow for: LTO-6 to LTO-10 (native 160 to 400 MB/s)"},
        {160.00, "Keeps streaming at 167.77 MB/s of 1,000,000 bytes: LTO-5, LTO-6\n"
                 "Too slow for: LTO-7 to LTO-10 (native 300 to 400 MB/s)"},
        {1.43, "Keeps streaming at 1.49 MB/s of 1,000,000 bytes: none\n"
               "Too slow for: LTO-5 to LTO-10 (native 140 to 400 MB/s)"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(cli::ShortTapeVerdict(c.dReportMB * kMiB), c.pszLines) << c.dReportMB;
}

TEST(ShortTapeVerdict, ARateJustShortOfAGenerationIsNotShownAsItsFigure)
{
    const double dBytes = 359.999e6; // short of LTO-8's 360
    EXPECT_EQ(cli::JudgeTapeRate(dBytes).keeps.size(), 3u);
    EXPECT_NE(cli::FormatTapeVerdict(dBytes).find("= 359.99 MB/s of 1,000,000 bytes\n"),
              std::string::npos)
        << cli::FormatTapeVerdict(dBytes);
    EXPECT_EQ(cli::ShortTapeVerdict(dBytes).substr(0, 29), "Keeps streaming at 359.99 MB/");
}
