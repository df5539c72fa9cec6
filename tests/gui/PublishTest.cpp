// SPDX-License-Identifier: GPL-3.0-or-later
// What a finished run leaves in the window's shared strings and tables; the
// window publishes each run on its own thread once the run's worker is joined.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "core/ReportFigures.h"
#include "gui/RunHistory.h"
#include "gui/SharedState.h"
#include "support/gui/SharedStateReset.h"

namespace
{

// Checks what publishing a finished Image, Estimation or Real run, or a survey's statistics, does
// to the shared strings, figures and tables. The cases build results by hand, publish them and
// compare the globals with text from the same formatting functions: the summary is replaced, while
// the logs grow by a block and its dated line. LastRunLine() speaks of the latest publish, so each
// case that publishes twice reads it before the next one.
class CPublishTest : public ::testing::Test
{
protected:
    // Resetting before a case as well as after it keeps the case independent of whatever ran
    // earlier in the same program. The aliases below name this one fixture, so this holds for each
    // suite.
    void SetUp() override { testsupport::ResetSharedState(); }
    void TearDown() override { testsupport::ResetSharedState(); }
};

using ImageReportStrings = CPublishTest;
using EstimationReportStrings = CPublishTest;
using RealReportStrings = CPublishTest;
using SurveyStatistics = CPublishTest;

TEST_F(ImageReportStrings, ReplaceSummaryAppendToBothLogs)
{
    g_strSummary = "old summary";
    g_strEventLog = "earlier\r\n";
    g_strLogAppend = "";
    // A marker: an Image report must leave this string alone, which the last check confirms.
    g_strDetails = "untouched";
    // The two speeds differ, so the blocks do too, and the checks can tell replacing from
    // appending and see the order.
    const std::string a = FormatImageReport("C:", "512", 45.678);
    const std::string b = FormatImageReport("C:", "512", 125.9);
    PublishImageReport(a);
    const std::string aWhen = LastRunLine(); // each block's dated line after it
    PublishImageReport(b);
    const std::string bWhen = LastRunLine();
    EXPECT_EQ(g_strSummary, b);
    EXPECT_EQ(g_strEventLog, "earlier\r\n" + a + aWhen + b + bWhen);
    // Empty at the start, so it holds just the new blocks, while the event log keeps its earlier
    // text in front. Published as bare text, an Image report gets no tape note before its dated
    // line.
    EXPECT_EQ(g_strLogAppend, a + aWhen + b + bWhen);
    EXPECT_EQ(g_strDetails, "untouched");
}

// A finished Estimation of a survey with nSmall tiny files beside a fixed mix.
CEstimationRun FinishedEstimation(std::int32_t nSmall)
{
    // One entry per size class, with the sizes in KB below. The tiny files are 100 bytes each, so
    // three make 300 / 1024 = 0.29 KB; the two of the next class share 4 KB; the last two classes
    // hold one file each, of 300000 and 2000000 bytes.
    const BucketArray<std::int32_t> nFiles{nSmall, 2, 0, 0, 0, 1, 1};
    const BucketArray<double> dKB{nSmall * 100 / 1024.0, 4.0, 0, 0, 0, 300000 / 1024.0,
                                  2000000 / 1024.0};
    CEstimationRun run;
    run.plan = PlanEstimation(nFiles, dKB);
    // The classes without files keep 0 here, in step with the zeros in nFiles and dKB.
    run.dSeries = {0.25, 0.5, 0, 0, 0, 1.5, 2.0};
    run.estimation = ComputeEstimation(run.plan, run.dSeries);
    run.report = FormatEstimationReport("M:", run.plan, run.estimation);
    run.bOk = true;
    return run;
}

TEST_F(EstimationReportStrings, TwoPublishedRunsLeaveTwoBlocks)
{
    g_strSummary = "old summary";
    g_strDetails.clear();
    g_strEventLog = "earlier\r\n";
    // Three tiny files here and four in the second run make the two reports differ.
    const CEstimationRun first = FinishedEstimation(3);
    PublishEstimationReport(first.report);
    const std::string firstWhen = LastRunLine();
    const CEstimationRun second = FinishedEstimation(4);
    PublishEstimationReport(second.report);
    const std::string secondWhen = LastRunLine();
    EXPECT_EQ(g_strSummary, second.report.strSummary);
    // The details take the wide table and the event log the narrow one, each behind the same
    // summary.
    EXPECT_EQ(g_strDetails, first.report.strSummary + first.report.strWideTable + firstWhen +
                                second.report.strSummary + second.report.strWideTable + secondWhen);
    EXPECT_EQ(g_strEventLog, "earlier\r\n" + first.report.strSummary + first.report.strNarrowTable +
                                 firstWhen + second.report.strSummary + second.report.strNarrowTable +
                                 secondWhen);
    // Guards the comparison above: with equal tables, a log that repeated one run's table would
    // pass unnoticed.
    EXPECT_NE(first.report.strNarrowTable, second.report.strNarrowTable);
}

TEST_F(RealReportStrings, TwoRunsInARowAppendTheirBlocks)
{
    g_strSummary = "old";
    g_strEventLog = "log\r\n";
    g_strLogAppend.clear();
    g_strDetails = "details";
    CRealRun first;
    first.bFolderChecked = true;
    first.nBytesRead = 24 * 1024;
    first.dElapsed = 2.0;
    first.nSkippedFiles = 2;
    first.nSkippedBytes = 5000;
    first.nSkippedFolders = 1;
    PublishRealReport("C:", first);
    // Each block is followed by its tape note, then by when and where it ran.
    const std::string strFirst = FormatRealReport("C:", 24 * 1024, 2.0) +
                                 TapeLogNote(RealReportFigures(first)) + LastRunLine();
    // Has to be checked before the second publish, which replaces these counts.
    EXPECT_EQ(g_realSkipped.nFiles, 2u);
    EXPECT_EQ(g_realSkipped.nBytes, 5000u);
    EXPECT_EQ(g_realSkipped.nFolders, 1u);

    CRealRun second;
    second.bFolderChecked = true;
    second.nBytesRead = 3000;
    second.dElapsed = 1.0;
    PublishRealReport("C:", second);
    const std::string strSecond =
        FormatRealReport("C:", 3000, 1.0) + TapeLogNote(RealReportFigures(second));

    // The summary is the report alone, without the tape note and the dated line that the logs
    // carry.
    EXPECT_EQ(g_strSummary, FormatRealReport("C:", 3000, 1.0));
    EXPECT_EQ(g_reportFigures.nBytes, 3000u);
    const std::string strSecondWhen = strSecond + LastRunLine();
    EXPECT_EQ(g_strEventLog, "log\r\n" + strFirst + strSecondWhen);
    EXPECT_EQ(g_strLogAppend, strFirst + strSecondWhen);
    EXPECT_EQ(g_strDetails, "details");
    // The second run's size only, 3000 / 1024 = 2.93 KB; adding the first run's 24 KB would give
    // 26.93.
    EXPECT_EQ(g_dTotalKB, 3000 / 1024.0);
    // The second run skipped nothing, so the first run's 2 files, 5000 bytes and 1 folder must be
    // gone, not added to.
    EXPECT_EQ(g_realSkipped.nFiles + g_realSkipped.nBytes + g_realSkipped.nFolders, 0u);
}

// The note after a block gives the verdict at the ratio chosen on Step 5,
// in the log's own line ends, and only for a report with figures.
TEST_F(RealReportStrings, TheTapeNoteFollowsTheBlockInTheLogsLineEnds)
{
    CRealRun run;
    run.bFolderChecked = true;
    // 1500 units of 1048576 bytes in 10 seconds give the 150.00 Mb/Sec expected in the note.
    run.nBytesRead = 1500ull * 1048576;
    run.dElapsed = 10.0;
    // The last two figures give the estimated ratio: 131072 / 40000 = 3.2768, shown as 3.28:1.
    run.compression = {4, 4 * 32768, 4 * 10000};
    g_dTapeCompression = 2.0;
    PublishRealReport("C:", run);
    const std::string strBlock = FormatRealReport("C:", run.nBytesRead, run.dElapsed);
    // An ASSERT, because the note is cut out by the block's length, which is only right if the log
    // starts with that block.
    ASSERT_EQ(g_strEventLog.substr(0, strBlock.size()), strBlock);
    const std::string strNote = g_strEventLog.substr(strBlock.size());
    EXPECT_EQ(strNote.rfind("Tape verdict: 150.00 Mb/Sec of the report", 0), 0u) << strNote;
    EXPECT_NE(strNote.find("At 2:1 compression, MB/s of 1,000,000 bytes:\r\n"), std::string::npos);
    EXPECT_NE(strNote.find("At 3.28:1 compression (the estimate)"), std::string::npos) << strNote;
    EXPECT_EQ(strNote.find('\n'), strNote.find("\r\n") + 1);
    // Visits each line feed up to the end of the log, the dated line's included; ++i steps past
    // the one just found.
    for (std::size_t i = 0; (i = strNote.find('\n', i)) != std::string::npos; ++i)
        EXPECT_EQ(strNote[i - 1], '\r') << i;
    EXPECT_EQ(g_strLogAppend, g_strEventLog);
    PublishImageReport("image block\r\n");
    // With no figures behind the text, the dated line follows the block directly, with no tape
    // note between.
    EXPECT_TRUE(g_strEventLog.ends_with("image block\r\n" + LastRunLine()));
    EXPECT_FALSE(g_reportFigures.bValid);
}

// What a Real test could not read belongs to its own summary: the next
// report, of whatever test, takes it away.
TEST_F(RealReportStrings, SkippedCountsGoWithTheNextReport)
{
    CRealRun run;
    run.bFolderChecked = true;
    run.nBytesRead = 1;
    run.dElapsed = 1.0;
    run.nSkippedFiles = 1;
    // The first round follows the Real report with an Image report, the second with an Estimation.
    // Each publishes the Real run anew, so there is a count of 1 to clear.
    for (int nNext = 0; nNext < 2; ++nNext)
    {
        PublishRealReport("C:", run);
        EXPECT_EQ(g_realSkipped.nFiles, 1u);
        if (nNext == 0)
            PublishImageReport(FormatImageReport("C:", "512", 1.0));
        else
            PublishEstimationReport(FinishedEstimation(3).report);
        EXPECT_EQ(g_realSkipped.nFiles, 0u) << nNext;
    }
}

TEST_F(SurveyStatistics, BoundaryTableIsWrittenByEachPublishedSurvey)
{
    // Spoils one entry, so the check at index 3 passes only if publishing writes 10240 back, even
    // for empty statistics.
    g_nBucketBound[3] = 7;
    PublishSurveyStatistics(CSurveyStats{});
    const std::uint32_t expected[8] = {0, 1024, 5120, 10240, 51200, 204800, 1048576, 10485760};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(g_nBucketBound[i], expected[i]) << "index " << i;
}

} // namespace
