// SPDX-License-Identifier: GPL-3.0-or-later
// The Image test's arithmetic and report text, and its run on the drive it
// found, on a device held in memory.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "core/Drive.h"
#include "core/ImageRead.h"
#include "core/Stopwatch.h"
#include "platform/MemoryDevice.h"
#include "support/core/FreshRun.h"

namespace
{

// One row of the table behind ImageReport: the arguments of FormatImageReport and the exact text
// expected back.
struct ReportCase
{
    const char* pszName;
    const char* pszDrive;
    const char* pszAmount;
    double dElapsed;
    const char* pszExpected;
    // Signed, so that -1 stays apart from 0, which is a real case: NothingRead expects "0MB" and a
    // rate of 0.00.
    std::int64_t nBytesRead = -1; // -1: the whole amount was read
};

// Test names show the case's name, not its bytes.
void PrintTo(const ReportCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class ImageReport : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(ImageReport, BytesOfTheBlock)
{
    // A row with a byte count checks only the four-argument call. A row without one checks the
    // short call, then repeats it with counts that must not change the text.
    const ReportCase& c = GetParam();
    if (c.nBytesRead >= 0)
    {
        EXPECT_EQ(FormatImageReport(c.pszDrive, c.pszAmount, c.dElapsed,
                                    static_cast<std::uint64_t>(c.nBytesRead)),
                  c.pszExpected);
        return;
    }
    EXPECT_EQ(FormatImageReport(c.pszDrive, c.pszAmount, c.dElapsed), c.pszExpected);
    // Reading the whole amount, or more, leaves the block as it is.
    const int nAmount = AmountFromText(c.pszAmount);
    // Megabytes to bytes, widened to 64 bits before the shift: "512" gives 536870912. Text without
    // a leading number gives 0, so the row "abc" is also formatted with a count of 0 and must
    // still say "abcMB", while "512" with a count of 0 says "0MB".
    const std::uint64_t nWhole = nAmount > 0 ? std::uint64_t(nAmount) << 20 : 0;
    EXPECT_EQ(FormatImageReport(c.pszDrive, c.pszAmount, c.dElapsed, nWhole), c.pszExpected);
    // One 64 KB block more than the amount must not show up in the text or raise the rate.
    EXPECT_EQ(FormatImageReport(c.pszDrive, c.pszAmount, c.dElapsed, nWhole + 65536),
              c.pszExpected);
}

// The expected rates are megabytes over the unrounded seconds, while the time shown is cut to
// whole seconds: 512 / 125.9 gives 4.07 beside "2min., 5sec.". In VolumeEndedEarly, 257 blocks of
// 65536 bytes are 16.0625 MB, shown as 16.06, and over 2 seconds they give 8.03. A whole number of
// megabytes is shown without decimals, as in "19MB". The lambda's names become part of the test
// names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageReport,
    ::testing::Values(ReportCase{"Default512", "C:", "512", 45.678,
                                 "-> Result of the 'Image Test' for the drive C: \r\n"
                                 "     Time: 0min., 45sec.  (512MB Processed)\r\n"
                                 "     Transfer rate: 11.21Mb/Sec \r\n \r\n \r\n"},
                      ReportCase{"OverTwoMinutes", "D:", "512", 125.9,
                                 "-> Result of the 'Image Test' for the drive D: \r\n"
                                 "     Time: 2min., 5sec.  (512MB Processed)\r\n"
                                 "     Transfer rate: 4.07Mb/Sec \r\n \r\n \r\n"},
                      ReportCase{"JustUnderAMinute", "C:", "512", 59.99,
                                 "-> Result of the 'Image Test' for the drive C: \r\n"
                                 "     Time: 0min., 59sec.  (512MB Processed)\r\n"
                                 "     Transfer rate: 8.53Mb/Sec \r\n \r\n \r\n"},
                      // The text is reported as typed; the rate uses its leading number.
                      ReportCase{"DigitsThenLetters", "E:", "100abc", 50.0,
                                 "-> Result of the 'Image Test' for the drive E: \r\n"
                                 "     Time: 0min., 50sec.  (100abcMB Processed)\r\n"
                                 "     Transfer rate: 2.00Mb/Sec \r\n \r\n \r\n"},
                      ReportCase{"NoDigits", "C:", "abc", 12.5,
                                 "-> Result of the 'Image Test' for the drive C: \r\n"
                                 "     Time: 0min., 12sec.  (abcMB Processed)\r\n"
                                 "     Transfer rate: 0.00Mb/Sec \r\n \r\n \r\n"},
                      // A read within the clock's resolution: the rate over one millisecond.
                      ReportCase{"ZeroElapsed", "C:", "16", 0.0,
                                 "-> Result of the 'Image Test' for the drive C: \r\n"
                                 "     Time: 0min., 0sec.  (16MB Processed)\r\n"
                                 "     Transfer rate: 16000.00Mb/Sec \r\n \r\n \r\n"},
                      ReportCase{"ExactlyOneHour", "Z:", "512", 3600.0,
                                 "-> Result of the 'Image Test' for the drive Z: \r\n"
                                 "     Time: 60min., 0sec.  (512MB Processed)\r\n"
                                 "     Transfer rate: 0.14Mb/Sec \r\n \r\n \r\n"},
                      // A volume that ends first: what was read, and the rate from it.
                      ReportCase{"VolumeEndedEarly", "F:", "512", 2.0,
                                 "-> Result of the 'Image Test' for the drive F: \r\n"
                                 "     Time: 0min., 2sec.  (16.06MB Processed)\r\n"
                                 "     Transfer rate: 8.03Mb/Sec \r\n \r\n \r\n",
                                 257 * 65536},
                      ReportCase{"WholeMegabytesRead", "F:", "100abc", 4.0,
                                 "-> Result of the 'Image Test' for the drive F: \r\n"
                                 "     Time: 0min., 4sec.  (19MB Processed)\r\n"
                                 "     Transfer rate: 4.75Mb/Sec \r\n \r\n \r\n",
                                 19 << 20},
                      ReportCase{"NothingRead", "G:", "512", 0.25,
                                 "-> Result of the 'Image Test' for the drive G: \r\n"
                                 "     Time: 0min., 0sec.  (0MB Processed)\r\n"
                                 "     Transfer rate: 0.00Mb/Sec \r\n \r\n \r\n",
                                 0}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.pszName; });

// Leading white space is skipped, one sign may follow, and digits are taken as decimal up to the
// first other character: "0x10" stops at the x and gives 0, and "- 5" gives 0 because a space
// follows the sign. The C standard leaves atoi undefined for numbers out of range; here they must
// stop at INT_MAX and INT_MIN.
TEST(ImageAmount, ConvertsAsAtoi)
{
    const struct
    {
        const char* pszText;
        int nExpected;
    } cases[] = {
        {"512", 512},
        {"100abc", 100},
        {"  42x", 42},
        {"\t\n 9", 9},
        {"+7", 7},
        {"-3", -3},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"5 12", 5},
        {"0x10", 0},
        {"00016", 16},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    // The text is quoted in the failure message so that an empty string or leading blanks can be
    // seen.
    for (const auto& c : cases)
        EXPECT_EQ(AmountFromText(c.pszText), c.nExpected) << '"' << c.pszText << '"';
}

// Fractions are cut, not rounded: 119.999 must give 1 minute 59 seconds, not 2 minutes or a 60th
// second. A negative time counts as zero.
TEST(ImageAmount, MinutesAndSecondsAreWholeParts)
{
    const struct
    {
        double dElapsed;
        int nMinutes, nSeconds;
    } cases[] = {{45.678, 0, 45},  {125.9, 2, 5}, {59.99, 0, 59}, {60.0, 1, 0},
                 {119.999, 1, 59}, {0.0, 0, 0},   {-1.0, 0, 0}};
    for (const auto& c : cases)
    {
        const CMinutesSeconds ms = SplitElapsed(c.dElapsed);
        EXPECT_EQ(ms.nMinutes, c.nMinutes) << c.dElapsed;
        EXPECT_EQ(ms.nSeconds, c.nSeconds) << c.dElapsed;
    }
}

TEST(ImageFailure, ReasonOnlyWhereTheSystemRefused)
{
    CReadFailure none;
    none.nStage = CReadFailure::kNoSuchDrive;
    none.strDevice = "Q:";
    EXPECT_EQ(ImageFailureMessage(none), "Problem during the sequential test");

    CReadFailure cancelled;
    cancelled.nStage = CReadFailure::kCancelled;
    cancelled.strDevice = "/dev/loop7";
    EXPECT_EQ(ImageFailureMessage(cancelled), "Problem during the sequential test");

    CReadFailure denied;
    denied.nStage = CReadFailure::kOpen;
    denied.nErrno = EACCES;
    denied.strDevice = "/dev/sda2";
    // The reason is taken from DescribeReadFailure itself, so this checks only how the two parts
    // are joined. The next check makes sure that the reason names the device.
    EXPECT_EQ(ImageFailureMessage(denied),
              "Problem during the sequential test\n\n" + DescribeReadFailure(denied));
    EXPECT_NE(DescribeReadFailure(denied).find("/dev/sda2"), std::string::npos);

    // No errno is set at this stage, so the whole reason is fixed text around the device name.
    CReadFailure noSize;
    noSize.nStage = CReadFailure::kNoCapacity;
    noSize.strDevice = "/dev/sdb1";
    EXPECT_EQ(ImageFailureMessage(noSize),
              "Problem during the sequential test\n\nthe size of /dev/sdb1 could not be read");

    CReadFailure io;
    io.nStage = CReadFailure::kRead;
    io.nErrno = EIO;
    io.strDevice = "/dev/loop7";
    // The byte offset of block 63, 63 * 65536.
    io.nOffset = 4128768;
    const std::string strText = ImageFailureMessage(io);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(strText.rfind("Problem during the sequential test\n\n", 0), 0u);
    // The prefix is 34 characters and two line feeds, so the search for another line feed starts
    // at 36, the first character of the reason.
    EXPECT_EQ(strText.find('\n', 36), std::string::npos) << "the reason is one line";
}

// A run on the drive it found at its start: one open for the whole run, and
// a record that leaves the catalogue meanwhile is not touched again.
TEST(FoundDrive, OneOpenForTheRunAndARecordThatWentIsLeftAlone)
{
    const CRunContextPtr pRun = testsupport::FreshRun();
    ASSERT_TRUE(pRun);
    platform::CMemoryDevice device("\\\\.\\M:", 32ull << 20, 512);
    auto* pRecord = new CLogicalDrive;
    ASSERT_TRUE(pRecord->SetDriveLetter('M'));
    g_driveList.Insert(pRecord);
    const int nProbes = device.Opens(); // the record's test open

    const CFoundDrive found = FindDrive("M:");
    ASSERT_EQ(found.pDrive, pRecord);
    {
        const CDriveHold hold(*pRun, found);
        EXPECT_EQ(device.OpenHandles(), 1) << "opened before the clock starts";
        const CImageRun run = RunImageRead(*pRun, found, "4", nullptr);
        EXPECT_TRUE(run.bOk) << DescribeReadFailure(run.why);
        EXPECT_EQ(run.why.nBytesRead, 4u << 20);
        EXPECT_EQ(device.Opens(), nProbes + 1) << "the reads share the hold's open";
        EXPECT_EQ(device.OpenHandles(), 1);
    }
    EXPECT_EQ(device.OpenHandles(), 0) << "the hold's end closes it";

    {
        const CDriveHold hold(*pRun, FindDrive("M:"));
        EXPECT_EQ(device.OpenHandles(), 1);
        g_driveList.Clear(); // the record goes, and closes its device as it goes
        EXPECT_EQ(device.OpenHandles(), 0);
    } // the hold's end must not reach the record that went

    const CImageRun missing = RunImageRead(*pRun, FindDrive("M:"), "4", nullptr);
    EXPECT_FALSE(missing.bOk);
    EXPECT_EQ(missing.why.nStage, CReadFailure::kNoSuchDrive);
    EXPECT_EQ(missing.why.strDevice, "M:");
    EXPECT_EQ(device.Opens(), nProbes + 2) << "a drive found missing is not opened";
}

TEST(Stopwatch, MillisecondStepsNeverBackwards)
{
    double dLast = StopwatchNow();
    for (int i = 0; i < 1000; ++i)
    {
        const double dNow = StopwatchNow();
        // Equal readings are allowed, because many calls fall within the same millisecond.
        ASSERT_GE(dNow, dLast);
        const double dMs = dNow * 1000.0;
        // The tolerance, a thousandth of a millisecond, absorbs the binary rounding of values such
        // as 0.001 but would still show a clock with finer steps.
        ASSERT_NEAR(dMs, std::round(dMs), 1e-3) << "fraction moves in steps of 0.001";
        dLast = dNow;
    }
}

} // namespace

// A read of under two seconds says so under its report and suggests an
// amount for about ten seconds at its rate, at most what the volume lets the
// read take; nothing is said from two seconds on.
TEST(ImageReport, ARunTooShortToTrustSuggestsAnAmountUpToTheVolume)
{
    const std::uint64_t kMB = 1048576;
    const struct
    {
        double dElapsed;
        std::uint64_t nRead;
        std::uint64_t nVolume;
        int nSuggested;
        const char* pszNote;
    } kCases[] = {
        // 1,024 MB/s: ten seconds are 10,240 MB, so the next power of two.
        {0.5, 512 * kMB, 100000 * kMB, 16384,
         "The read took 0.50 s, too short to trust: read 16384 MB with --size 16384."},
        // 256 MB/s: 2,560 MB, so 4,096.
        {1.999, 512 * kMB, 100000 * kMB, 4096,
         "The read took 2.00 s, too short to trust: read 4096 MB with --size 4096."},
        // A volume of 600 MB: the read takes at most 599 of them.
        {0.25, 512 * kMB, 600 * kMB, 599,
         "The read took 0.25 s, too short to trust: read 599 MB with --size 599."},
        // All the volume holds was read already.
        {0.1, 511 * kMB, 512 * kMB, 0,
         "The read took 0.10 s, too short to trust: the volume holds no more to read."},
        // Within one clock tick: the rate over one millisecond.
        {0.0, 512 * kMB, 1ull << 62, 8388608,
         "The read took 0.00 s, too short to trust: read 8388608 MB with --size 8388608."},
        {2.0, 512 * kMB, 100000 * kMB, 4096, ""},
        {45.678, 512 * kMB, 100000 * kMB, 1024, ""},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.dElapsed);
        EXPECT_EQ(SuggestedImageMB(c.dElapsed, c.nRead, c.nVolume), c.nSuggested);
        EXPECT_EQ(ImageShortRunNote(c.dElapsed, c.nRead, c.nVolume, " with --size {}"), c.pszNote);
    }
}
