// SPDX-License-Identifier: GPL-3.0-or-later
// The tape verdict: each generation's answer at the edges of its table, the
// compression ratio the verdict assumes, the note after a report, the figures
// the reports keep beside their text, the compression sample and the chart.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "core/Compressibility.h"
#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "core/ReportFigures.h"
#include "core/TapeChart.h"
#include "core/TapeVerdict.h"
#include "support/core/TempTree.h"

namespace
{

constexpr double kMB = 1e6; // decimal

const CTapeAnswer& AnswerOf(const CTapeVerdict& v, const std::string& strName)
{
    for (const CTapeAnswer& a : v.answers)
        if (a.pGeneration->pszName == strName)
            return a;
    throw std::runtime_error("no generation " + strName);
}

// Text whose words repeat, as documents and logs do.
std::string TextData(std::size_t nBytes)
{
    static const char* kWords[] = {"backup ", "tape ", "drive ", "streams ", "volume ",
                                   "report\n", "the ", "of ", "rate ", "files "};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < nBytes)
        s += kWords[rng() % 10];
    s.resize(nBytes);
    return s;
}

std::string RandomData(std::size_t nBytes)
{
    std::mt19937_64 rng(11);
    std::string s(nBytes, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

CReportFigures Figures(double dReportRateMB, double dSampledRatio = 0)
{
    CReportFigures f;
    f.bValid = true;
    f.dReportRateMB = dReportRateMB;
    if (dSampledRatio > 0)
    {
        f.compression.nSamples = 10;
        f.compression.nSampledBytes = 327680;
        f.compression.nCompressedBytes =
            static_cast<std::uint64_t>(std::llround(327680 / dSampledRatio));
    }
    return f;
}

} // namespace

// Every published figure stands in the table with its place in the order,
// and a figure no maker publishes is none rather than a guess.
TEST(TapeTable, PublishedFiguresAndTheGapsBetweenThem)
{
    const auto& t = TapeGenerations();
    ASSERT_EQ(t.size(), 6u);
    const struct
    {
        const char* pszName;
        double dNative, dLowest, dFullTop, dHalfTop;
    } kRows[] = {
        {"LTO-5", 140, 0, 0, 0},         {"LTO-6", 160, 0, 0, 0},
        {"LTO-7", 300, 101.46, 306, 306}, {"LTO-8", 360, 112, 365, 306.4},
        {"LTO-9", 400, 177, 408, 284},   {"LTO-10", 400, 157, 407, 0},
    };
    for (std::size_t i = 0; i < t.size(); ++i)
    {
        SCOPED_TRACE(kRows[i].pszName);
        EXPECT_STREQ(t[i].pszName, kRows[i].pszName);
        EXPECT_EQ(t[i].dNativeMBps, kRows[i].dNative);
        EXPECT_EQ(t[i].LowestStepMBps(), kRows[i].dLowest);
        EXPECT_EQ(t[i].fullHeight.dHighestMBps, kRows[i].dFullTop);
        EXPECT_EQ(t[i].halfHeight.dHighestMBps, kRows[i].dHalfTop);
        // Where both heights are published they share their lowest step.
        if (t[i].fullHeight.Published() && t[i].halfHeight.Published())
        {
            EXPECT_EQ(t[i].fullHeight.dLowestMBps, t[i].halfHeight.dLowestMBps);
        }
    }
}

// The three answers at their edges: exactly at the lowest step x C, just
// under it, exactly at native x C and just under that, at 1:1 and beyond.
TEST(TapeVerdict, AnswersAtTheEdgesOfEveryRange)
{
    using A = ETapeAnswer;
    const struct
    {
        double dBytes;
        double dCompression;
        const char* pszName;
        A nAnswer;
    } kCases[] = {
        {101.46 * kMB, 1, "LTO-7", A::kStreams},
        {101.46 * kMB - 1, 1, "LTO-7", A::kStopsAndStarts},
        {300 * kMB, 1, "LTO-7", A::kFullSpeed},
        {300 * kMB - 1, 1, "LTO-7", A::kStreams},
        {202.92 * kMB, 2, "LTO-7", A::kStreams},
        {202.92 * kMB - 1, 2, "LTO-7", A::kStopsAndStarts},
        {600 * kMB, 2, "LTO-7", A::kFullSpeed},
        {600 * kMB - 1, 2, "LTO-7", A::kStreams},
        {112 * kMB, 1, "LTO-8", A::kStreams},
        {112 * kMB - 1, 1, "LTO-8", A::kStopsAndStarts},
        {360 * kMB, 1, "LTO-8", A::kFullSpeed},
        {177 * kMB, 1, "LTO-9", A::kStreams},
        {177 * kMB - 1, 1, "LTO-9", A::kStopsAndStarts},
        {442.5 * kMB, 2.5, "LTO-9", A::kStreams},
        {442.5 * kMB - 1, 2.5, "LTO-9", A::kStopsAndStarts},
        {1000 * kMB, 2.5, "LTO-9", A::kFullSpeed},
        {1000 * kMB - 1, 2.5, "LTO-9", A::kStreams},
        {157 * kMB, 1, "LTO-10", A::kStreams},
        {157 * kMB - 1, 1, "LTO-10", A::kStopsAndStarts},
        {400 * kMB, 1, "LTO-10", A::kFullSpeed},
        // No maker publishes the steps of generations 5 and 6: below native
        // x C the answer is that nothing is known, never "streams".
        {140 * kMB, 1, "LTO-5", A::kFullSpeed},
        {140 * kMB - 1, 1, "LTO-5", A::kBelowFullSpeed},
        {280 * kMB, 2, "LTO-5", A::kFullSpeed},
        {280 * kMB - 1, 2, "LTO-5", A::kBelowFullSpeed},
        {1, 1, "LTO-6", A::kBelowFullSpeed},
        // Ratios outside 1:1 to 10:1 are clamped: a drive passes data that
        // does not compress as it is.
        {300 * kMB, 0.5, "LTO-7", A::kFullSpeed},
        {300 * kMB - 1, 0.5, "LTO-7", A::kStreams},
        {3000 * kMB, 50, "LTO-7", A::kFullSpeed},
    };
    for (const auto& c : kCases)
    {
        const CTapeVerdict v = JudgeTape(c.dBytes, c.dCompression);
        const CTapeAnswer& a = AnswerOf(v, c.pszName);
        EXPECT_EQ(a.nAnswer, c.nAnswer)
            << c.pszName << " at " << std::fixed << c.dBytes << " B/s, " << c.dCompression << ":1";
    }
}

// The case the answer exists for: 150 MB/s keeps an LTO-7 drive streaming at
// half its speed, while an LTO-9 drive stops and starts.
TEST(TapeVerdict, NamesTheFastestAtFullSpeedAndStreamingAndThoseThatStop)
{
    const CTapeVerdict v = JudgeTape(150 * kMB);
    ASSERT_TRUE(v.pFastestFullSpeed && v.pFastestStreaming);
    EXPECT_STREQ(v.pFastestFullSpeed->pszName, "LTO-5");
    EXPECT_STREQ(v.pFastestStreaming->pszName, "LTO-8");
    EXPECT_EQ(TapeNames(v.stopsAndStarts), "LTO-9, LTO-10");
    EXPECT_EQ(TapeNames(v.unknown), "LTO-6");
    EXPECT_DOUBLE_EQ(AnswerOf(v, "LTO-7").dFractionOfNative, 0.5);

    // At 2:1 the drives ask twice as much: LTO-7 needs 202.92 to stream.
    const CTapeVerdict v2 = JudgeTape(150 * kMB, 2);
    EXPECT_EQ(v2.pFastestFullSpeed, nullptr);
    EXPECT_EQ(v2.pFastestStreaming, nullptr);
    EXPECT_EQ(TapeNames(v2.stopsAndStarts), "LTO-7 to LTO-10");
    const CTapeVerdict v3 = JudgeTape(250 * kMB, 2);
    ASSERT_TRUE(v3.pFastestStreaming);
    EXPECT_STREQ(v3.pFastestStreaming->pszName, "LTO-8");
    EXPECT_EQ(TapeNames(v3.stopsAndStarts), "LTO-9, LTO-10");

    // Equal native rates: the newer generation is named.
    EXPECT_STREQ(JudgeTape(400 * kMB).pFastestFullSpeed->pszName, "LTO-10");
    const CTapeVerdict none = JudgeTape(10 * kMB);
    EXPECT_EQ(none.pFastestFullSpeed, nullptr);
    EXPECT_EQ(none.pFastestStreaming, nullptr);
}

TEST(TapeVerdict, CompressionRatiosAsTheOperatorWritesThem)
{
    const struct
    {
        const char* pszText;
        bool bOk;
        double dRatio;
    } kCases[] = {
        {"1", true, 1},      {"2", true, 2},       {"2.5", true, 2.5},   {"2.5:1", true, 2.5},
        {"10:1", true, 10},  {"0.5", false, 0},    {"10.5", false, 0},   {"", false, 0},
        {":1", false, 0},    {"2:2", false, 0},    {"-2", false, 0},     {"2x", false, 0},
        {"1e1", false, 0},   {"nan", false, 0},    {"inf", false, 0},    {"2.5.1", false, 0},
    };
    for (const auto& c : kCases)
    {
        double d = -1;
        EXPECT_EQ(ParseCompression(c.pszText, &d), c.bOk) << c.pszText;
        EXPECT_EQ(d, c.bOk ? c.dRatio : -1) << c.pszText;
    }
    EXPECT_EQ(FormatCompression(1), "1:1");
    EXPECT_EQ(FormatCompression(2.5), "2.5:1");
    EXPECT_EQ(FormatCompression(2.314), "2.31:1");
}

// The note after a report: the report's figure converted once, the
// estimate, and a verdict at the chosen ratio and one at the estimated one.
TEST(TapeNote, ChosenAndEstimatedVerdictsInOneUnit)
{
    // 143.05 report MB/s = 150.0 decimal MB/s; the sample compressed 2:1.
    const CReportFigures f = Figures(150 * kMB / kReportMB, 2.0);
    EXPECT_EQ(FormatTapeNote(f, 1.0),
              "Tape verdict: 143.05 Mb/Sec of the report (MB of 1,048,576 bytes) = 150.00 MB/s "
              "(1 MB = 1,000,000 bytes)\n"
              "Compression of the data read: 2.00:1 estimated (LZ4 on 1 in 64 read requests, "
              "327,680 bytes sampled)\n"
              "At 1:1 compression (data that does not compress), MB/s of 1,000,000 bytes:\n"
              "    LTO-5: native 140, lowest step not published; needs 140 for full speed: full "
              "speed\n"
              "    LTO-6: native 160, lowest step not published; needs 160 for full speed: below "
              "full speed (lowest step not published)\n"
              "    LTO-7: native 300, lowest step 101.46; needs 300 for full speed, 101.46 to "
              "stream: streams by speed matching, at about 50 % of native\n"
              "    LTO-8: native 360, lowest step 112; needs 360 for full speed, 112 to stream: "
              "streams by speed matching, at about 41 % of native\n"
              "    LTO-9: native 400, lowest step 177; needs 400 for full speed, 177 to stream: "
              "stops and starts\n"
              "    LTO-10: native 400, lowest step 157; needs 400 for full speed, 157 to stream: "
              "stops and starts\n"
              "    Fastest at full speed: LTO-5; fastest that streams: LTO-8; stops and starts: "
              "LTO-9, LTO-10\n"
              "At 2:1 compression (the estimate), MB/s of 1,000,000 bytes:\n"
              "    LTO-5: native 140, lowest step not published; needs 280 for full speed: below "
              "full speed (lowest step not published)\n"
              "    LTO-6: native 160, lowest step not published; needs 320 for full speed: below "
              "full speed (lowest step not published)\n"
              "    LTO-7: native 300, lowest step 101.46; needs 600 for full speed, 202.92 to "
              "stream: stops and starts\n"
              "    LTO-8: native 360, lowest step 112; needs 720 for full speed, 224 to stream: "
              "stops and starts\n"
              "    LTO-9: native 400, lowest step 177; needs 800 for full speed, 354 to stream: "
              "stops and starts\n"
              "    LTO-10: native 400, lowest step 157; needs 800 for full speed, 314 to stream: "
              "stops and starts\n"
              "    Fastest at full speed: none; fastest that streams: none; stops and starts: "
              "LTO-7 to LTO-10\n");
    // An estimate equal to the chosen ratio adds no second verdict; a test
    // that read no files says why there is no estimate.
    EXPECT_EQ(TapeVerdicts(Figures(100, 2.0), 2.0).size(), 1u);
    const CReportFigures estimation = EstimationReportFigures(CEstimation());
    EXPECT_EQ(TapeVerdicts(estimation, 1.0).size(), 1u);
    EXPECT_NE(FormatTapeNote(estimation, 1.0)
                  .find("Compression of the data read: not measured: the Estimation reads "
                        "samples of a few files only\n"),
              std::string::npos);
    // The Image test's estimate says what it stands for.
    const CReportFigures image =
        ImageReportFigures("512", 1.0, 512ull << 20, Figures(1, 4.0).compression);
    EXPECT_EQ(TapeVerdicts(image, 1.0).size(), 2u);
    EXPECT_NE(FormatTapeNote(image, 1.0)
                  .find("Compression of the data read: 4.00:1 estimated (LZ4 on 1 in 64 read "
                        "requests, 327,680 bytes sampled, of the volume's blocks, free space "
                        "included, not of its files alone)\n"),
              std::string::npos)
        << FormatTapeNote(image, 1.0);
}

// The figures beside each report are the figures the report shows.
TEST(ReportFigures, EachTestKeepsTheRateItsReportStates)
{
    CRealRun run;
    run.nBytesRead = 1536000ull * 1024;
    run.dElapsed = 10.0;
    const CReportFigures real = RealReportFigures(run);
    EXPECT_EQ(real.nBytes, run.nBytesRead);
    EXPECT_DOUBLE_EQ(real.dReportRateMB, 150.0);
    EXPECT_NE(FormatRealReport("E:", run.nBytesRead, run.dElapsed).find("150.00Mb/Sec"),
              std::string::npos);
    // A smaller volume: the rate of what was read, as the report states it.
    const CReportFigures image = ImageReportFigures("512", 2.0, 300 * 1048576ull);
    EXPECT_DOUBLE_EQ(image.dReportRateMB, 150.0);
    EXPECT_NE(FormatImageReport("D:", "512", 2.0, 300 * 1048576ull).find("150.00Mb/Sec"),
              std::string::npos);
    CEstimation est;
    est.dRateMB = 385.123;
    const CReportFigures estimated = EstimationReportFigures(est);
    EXPECT_TRUE(estimated.bEstimated);
    EXPECT_DOUBLE_EQ(estimated.RateBytes(), 385.123 * kReportMB);
}

// Text compresses well, random bytes not at all, and only a bounded share
// of the requests is compressed.
TEST(Compressibility, TextAboveTwoRandomAboutOne)
{
    for (const auto& [strKind, data, dLow, dHigh] :
         {std::tuple{std::string("text"), TextData(64u * 32768u), 2.0, 20.0},
          std::tuple{std::string("random"), RandomData(64u * 32768u), 0.98, 1.0}})
    {
        SCOPED_TRACE(strKind);
        CCompressionSampler sampler;
        const std::size_t nRequests = 640;
        for (std::size_t i = 0; i < nRequests; ++i)
            sampler.Offer(data.data() + (i % 64) * 32768, 32768);
        const CCompressionEstimate e = sampler.Finish();
        ASSERT_TRUE(e.Measured());
        EXPECT_GE(e.nSamples, 1u);
        EXPECT_LE(e.nSamples, nRequests / kCompressionSampleEvery);
        EXPECT_EQ(e.nSampledBytes, e.nSamples * 32768);
        EXPECT_GT(e.Ratio(), dLow);
        EXPECT_LE(e.Ratio(), dHigh);
        // A second Finish keeps the estimate; later offers are not sampled.
        sampler.Offer(data.data(), 32768);
        EXPECT_EQ(sampler.Finish().nSamples, e.nSamples);
    }
    CCompressionSampler idle;
    EXPECT_FALSE(idle.Finish().Measured());
}

namespace
{
// Every text of the picture lies inside it, measured as it was laid out.
void ExpectInside(const CChartPicture& pic, const CChartFont& font)
{
    for (const CChartText& t : pic.texts)
    {
        const double w = font.width(t.strText, t.bBold);
        const double x0 = t.nAnchor == CChartText::kStart    ? t.x
                          : t.nAnchor == CChartText::kMiddle ? t.x - w / 2
                                                             : t.x - w;
        EXPECT_GE(x0, 0) << t.strText;
        EXPECT_LE(x0 + w, pic.dWidth + 1e-6) << t.strText;
        EXPECT_GE(t.y - font.dAscent, -1e-6) << t.strText;
        EXPECT_LE(t.y, pic.dHeight + 1e-6) << t.strText;
    }
    for (const CChartRect& r : pic.rects)
    {
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.w, pic.dWidth + 1e-6);
    }
}
} // namespace

TEST(TapeChart, BarsMarksAndTheRateFitAndTheSvgRenders)
{
    const CChartFont font = SvgChartFont(14);
    for (const auto& [dRateMB, dCompression] :
         {std::pair{150 * kMB / kReportMB, 1.0}, std::pair{9.25, 1.0}, std::pair{558.95, 1.0},
          std::pair{558.95, 2.5}, std::pair{5000.0, 1.0}})
    {
        SCOPED_TRACE(dRateMB);
        const CReportFigures f = Figures(dRateMB);
        const CTapeVerdict v = JudgeTape(f.RateBytes(), dCompression);
        const CChartPicture pic = LayOutTapeChart(v, f, 760, 270, font);
        ExpectInside(pic, font);
        // One bar per generation, marked in words and in the answer's colour.
        ASSERT_EQ(pic.rects.size(), v.answers.size());
        for (std::size_t i = 0; i < v.answers.size(); ++i)
            EXPECT_EQ(pic.rects[i].nColour, AnswerColour(v.answers[i].nAnswer));
        EXPECT_EQ(pic.strDescription, "Tape chart. " + TapeVerdictSentence(v));
        // The unit written out, and the report's figure converted.
        const std::string svg = TapeChartSvg(pic, 14);
        EXPECT_NE(svg.find("MB/s, 1 MB = 1,000,000 bytes"), std::string::npos);
        char szConverted[96];
        std::snprintf(szConverted, sizeof szConverted, "%.2f Mb/Sec (MB of 1,048,576 bytes) = %.2f",
                      dRateMB, ShownDecimalMB(f.RateBytes()));
        EXPECT_NE(svg.find(szConverted), std::string::npos);
    }
    // The 150 MB/s chart: LTO-7's bar from 101.46 to 300 is blue and says
    // "streams", LTO-9's says "stops and starts".
    const CReportFigures f = Figures(150 * kMB / kReportMB);
    const std::string svg = TapeChartSvg(LayOutTapeChart(JudgeTape(f.RateBytes()), f, 760, 270, font), 14);
    EXPECT_NE(svg.find(">streams, ~50 %</text>"), std::string::npos);
    EXPECT_NE(svg.find(">stops and starts</text>"), std::string::npos);
    EXPECT_NE(svg.find("<desc id=\"desc\">Tape chart. At 1:1 compression and 150.00 MB/s: fastest "
                       "at full speed LTO-5, fastest that streams LTO-8, stops and starts LTO-9, "
                       "LTO-10, below full speed with no published lowest step LTO-6.</desc>"),
              std::string::npos);

    // A browser's renderer opens it.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    testsupport::CTempTree tree;
    const std::string strSvg = tree.Path("chart.svg");
    const std::string strPng = tree.Path("chart.png");
    std::ofstream(strSvg) << svg;
    ASSERT_EQ(std::system(("rsvg-convert -o '" + strPng + "' '" + strSvg + "'").c_str()), 0);
    std::ifstream png(strPng, std::ios::binary);
    char sig[8] = {};
    png.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}
