// SPDX-License-Identifier: GPL-3.0-or-later
// The time left of a run of reads, and its progress line: what is known at
// each moment of a run, and the amounts and durations as they are written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/TimeLeft.h"

namespace
{

constexpr std::uint64_t kMB = 1048576;

TEST(TimeLeft, WhatIsKnownAtEachMoment)
{
    const struct
    {
        const char* pszName;
        std::uint64_t nDone, nTotal;
        double dElapsed;
        int nPercent;
        double dRate; // bytes per second
        std::int64_t nLeft;
        const char* pszLine;
    } kCases[] = {
        {"before the first read", 0, 40 * kMB, 0.0, 0, 0, -1, "0.00 MB of 40.00 MB (0 %)"},
        {"no time gone by yet", 4 * kMB, 40 * kMB, 0.0, 10, 0, -1, "4.00 MB of 40.00 MB (10 %)"},
        {"time but nothing read", 0, 40 * kMB, 3.0, 0, 0, -1, "0.00 MB of 40.00 MB (0 %)"},
        {"a quarter in 5 s", 10 * kMB, 40 * kMB, 5.0, 25, 2.0 * kMB, 15,
         "10.00 MB of 40.00 MB (25 %), 2.00 MB/s, 15 s left"},
        // 1 byte short: never 100 %, and a part of a second still to go counts as one.
        {"one byte short", 40 * kMB - 1, 40 * kMB, 40.0, 99, (40.0 * kMB - 1) / 40, 1,
         "40.00 MB of 40.00 MB (99 %), 1.00 MB/s, 1 s left"},
        {"done", 40 * kMB, 40 * kMB, 8.0, 100, 5.0 * kMB, 0,
         "40.00 MB of 40.00 MB (100 %), 5.00 MB/s, 0 s left"},
        // Files grew since the survey listed them.
        {"more read than the total", 50 * kMB, 40 * kMB, 10.0, 100, 5.0 * kMB, 0,
         "50.00 MB of 40.00 MB (100 %), 5.00 MB/s, 0 s left"},
        // Ticked folders the survey found empty, or could not list.
        {"no total", 3 * kMB, 0, 2.0, 0, 1.5 * kMB, -1, "3.00 MB read, 1.50 MB/s"},
        {"nothing at all", 0, 0, 0.0, 0, 0, -1, "0.00 MB read"},
        {"minutes", 1 * kMB, 301 * kMB, 1.0, 0, 1.0 * kMB, 300,
         "1.00 MB of 301.00 MB (0 %), 1.00 MB/s, 5 min 00 s left"},
        {"hours, in gigabytes", 2048 * kMB, 10240 * kMB, 10000.0, 20, 0.2048 * kMB, 40000,
         "2.00 GB of 10.00 GB (20 %), 0.20 MB/s, 11 h 06 min left"},
        // A rate so low the figure means nothing any more still gives one.
        {"a trickle", 1, 1ull << 62, 1e6, 0, 1e-6, 1000000000000,
         "0.00 MB of 4294967296.00 GB (0 %), 0.00 MB/s, 277777777 h 46 min left"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const CTimeLeft t = EstimateTimeLeft(c.nDone, c.nTotal, c.dElapsed);
        EXPECT_EQ(t.nPercent, c.nPercent);
        EXPECT_DOUBLE_EQ(t.dBytesPerSecond, c.dRate);
        EXPECT_EQ(t.nSecondsLeft, c.nLeft);
        EXPECT_EQ(FormatReadProgress(c.nDone, c.nTotal, c.dElapsed), c.pszLine);
    }
}

TEST(TimeLeft, DurationsAndAmounts)
{
    const struct
    {
        std::int64_t nSeconds;
        const char* psz;
    } kDurations[] = {{-5, "0 s"},
                      {0, "0 s"},
                      {59, "59 s"},
                      {60, "1 min 00 s"},
                      {3599, "59 min 59 s"},
                      {3600, "1 h 00 min"},
                      {86399, "23 h 59 min"},
                      {360000, "100 h 00 min"}};
    for (const auto& d : kDurations)
        EXPECT_EQ(FormatDuration(d.nSeconds), d.psz);
    const struct
    {
        std::uint64_t nBytes;
        const char* psz;
    } kAmounts[] = {{0, "0.00 MB"},          {5242, "0.00 MB"},
                    {5243, "0.01 MB"},       {1073741823, "1024.00 MB"}, // just short of a gigabyte
                    {1073741824, "1.00 GB"}, {1600000000, "1.49 GB"}};
    for (const auto& a : kAmounts)
        EXPECT_EQ(FormatAmount(a.nBytes), a.psz);
}

} // namespace

namespace
{

// A run of files that each cost kOpen plus their bytes at kPerByte: what the
// run has measured once it has read the files of the buckets listed in
// doneFiles, fully, and what it has still to read.
constexpr double kOpen = 0.005;          // seconds per file, as on a disk of 5 ms per request
constexpr double kPerByte = 1.0 / 100e6; // 100 MB/s

struct CBucketRun
{
    int nBucket;
    double dFiles;
    double dSize; // bytes of each file
};

CReadSoFar RunOf(const std::vector<CBucketRun>& all, const std::vector<CBucketRun>& done)
{
    CReadSoFar s;
    for (const CBucketRun& b : all)
    {
        s.dTotalFiles[b.nBucket] += b.dFiles;
        s.dTotalBytes[b.nBucket] += b.dFiles * b.dSize;
    }
    for (const CBucketRun& b : done)
    {
        for (int i = 0; i < static_cast<int>(b.dFiles); ++i)
            s.costs[b.nBucket].Add(b.dSize, kOpen + b.dSize * kPerByte);
        s.dFilesBegun[b.nBucket] += b.dFiles;
        s.dBytesRead[b.nBucket] += b.dFiles * b.dSize;
        s.dInFiles += b.dFiles * (kOpen + b.dSize * kPerByte);
    }
    s.dElapsed = s.dInFiles;
    return s;
}

double Seconds(const std::vector<CBucketRun>& runs)
{
    double d = 0;
    for (const CBucketRun& b : runs)
        d += b.dFiles * (kOpen + b.dSize * kPerByte);
    return d;
}

} // namespace

// The time left from what is left per bucket at the costs the run has
// measured: large files first and small ones last, as a walk that meets a
// folder of large files first reads them, must not give the time left of
// the bytes alone.
TEST(TimeLeft, FromWhatIsLeftPerBucketAtTheCostsMeasured)
{
    const CBucketRun large1{6, 4, 8e6}, large2{6, 4, 24e6}; // 32 MB in 8 files
    const CBucketRun small{0, 2000, 500}, medium{3, 300, 20e3};
    const std::vector<CBucketRun> all = {large1, large2, small, medium};
    const struct
    {
        const char* pszName;
        std::vector<CBucketRun> done;
        std::vector<CBucketRun> left;
    } kCases[] = {
        // Sizes of 8 and 24 MB give the per-byte cost; the per-file one of
        // the buckets not met yet is the fit's.
        {"the large files read", {large1, large2}, {small, medium}},
        {"the small ones too", {large1, large2, small}, {medium}},
        {"the large ones left", {small, medium}, {large1, large2}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        const CReadSoFar s = RunOf(all, c.done);
        const CTimeLeft t = EstimateTimeLeft(s);
        const double dTruth = Seconds(c.left);
        EXPECT_NEAR(static_cast<double>(t.nSecondsLeft), dTruth, 1.0 + dTruth * 0.01);
    }
    // What bytes alone said in the first case: the 32 MB went at nearly the
    // disk's rate, so the 11.6 s of the others looked like well under one.
    const CReadSoFar s = RunOf(all, {large1, large2});
    double dDone = 0, dTotal = 0;
    for (int i = 0; i < kSurveyBuckets; ++i)
    {
        dDone += s.dBytesRead[i];
        dTotal += s.dTotalBytes[i];
    }
    EXPECT_LE(EstimateTimeLeft(static_cast<std::uint64_t>(dDone), static_cast<std::uint64_t>(dTotal),
                               s.dElapsed)
                  .nSecondsLeft,
              1);
    EXPECT_GE(EstimateTimeLeft(s).nSecondsLeft, 11);
}

TEST(TimeLeft, EdgesOfARun)
{
    const CBucketRun large{6, 2, 16e6};
    const CBucketRun small{1, 100, 2e3};
    // Nothing read yet: nothing to go by.
    CReadSoFar s = RunOf({large, small}, {});
    EXPECT_EQ(EstimateTimeLeft(s).nSecondsLeft, -1);
    EXPECT_EQ(EstimateTimeLeft(s).nPercent, 0);
    // Everything read: done, whatever the survey said of the bytes.
    s = RunOf({large, small}, {large, small});
    EXPECT_EQ(EstimateTimeLeft(s).nSecondsLeft, 0);
    EXPECT_EQ(EstimateTimeLeft(s).nPercent, 100);
    // A first file still in hand: its own pace, bytes alone.
    s = RunOf({large, small}, {});
    s.nCurrentBucket = 6;
    s.dCurrentBytes = 8e6;
    s.dCurrentSeconds = 0.08;
    s.dBytesRead[6] = 8e6;
    s.dFilesBegun[6] = 1;
    s.dInFiles = s.dElapsed = 0.08;
    EXPECT_NEAR(static_cast<double>(EstimateTimeLeft(s).nSecondsLeft), (24e6 + 2e5) / 100e6, 1.0);
    // Only the small files so far, all of one size: their time per file;
    // the large ones cost at least as much per file until one is read.
    s = RunOf({large, small}, {small});
    EXPECT_GE(EstimateTimeLeft(s).nSecondsLeft, 1);
    // Time between files (listings) counts in the share the run has shown:
    // twice as long in all as in files leaves twice the time.
    s = RunOf({CBucketRun{6, 4, 50e6}, small}, {CBucketRun{6, 2, 50e6}});
    const std::int64_t nInFiles = EstimateTimeLeft(s).nSecondsLeft;
    s.dElapsed = 2 * s.dInFiles;
    EXPECT_NEAR(static_cast<double>(EstimateTimeLeft(s).nSecondsLeft), 2.0 * nInFiles, 1.0);
    // No survey at all: no total to go by.
    EXPECT_EQ(EstimateTimeLeft(CReadSoFar()).nSecondsLeft, -1);
    EXPECT_EQ(FormatReadProgress(CReadSoFar()), "0.00 MB read");
}

TEST(TimeLeft, CostFit)
{
    // Files of 1, 2 and 4 MB at 5 ms plus 10 ns a byte: both costs found.
    CBucketCosts costs{};
    for (double d : {1e6, 2e6, 4e6})
        for (int k = 0; k < 3; ++k)
            costs[SizeBucket(static_cast<std::uint64_t>(d))].Add(d, kOpen + d * kPerByte);
    CReadModel m = FitReadModel(costs);
    ASSERT_TRUE(m.bKnown);
    EXPECT_NEAR(m.dPerByte, kPerByte, kPerByte * 1e-6);
    for (int i = 0; i < kSurveyBuckets; ++i)
        EXPECT_NEAR(m.dPerFile[i], kOpen, 1e-9) << i;
    // All of one small size: all per file.
    costs = {};
    for (int k = 0; k < 5; ++k)
        costs[0].Add(100, 0.001);
    m = FitReadModel(costs);
    EXPECT_EQ(m.dPerByte, 0);
    EXPECT_NEAR(m.dPerFile[0], 0.001, 1e-12);
    // All of one large size: all per byte.
    costs = {};
    for (int k = 0; k < 5; ++k)
        costs[6].Add(8e6, 0.08);
    m = FitReadModel(costs);
    EXPECT_NEAR(m.dPerByte, 1e-8, 1e-15);
    EXPECT_EQ(m.dPerFile[6], 0);
    EXPECT_FALSE(FitReadModel(CBucketCosts{}).bKnown);
    // The survey's buckets.
    EXPECT_EQ(SizeBucket(0), 0);
    EXPECT_EQ(SizeBucket(1023), 0);
    EXPECT_EQ(SizeBucket(1024), 1);
    EXPECT_EQ(SizeBucket(1048575), 5);
    EXPECT_EQ(SizeBucket(1048576), 6);
    EXPECT_EQ(SizeBucket(UINT64_MAX), 6);
}
