// The time left of a run of reads, and its progress line: what is known at
// each moment of a run, and the amounts and durations as they are written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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
