// SPDX-License-Identifier: GPL-3.0-or-later
// The 15-bit generator: the reference sequence and its range.
#include <gtest/gtest.h>
#include <thread>

#include "platform/Random.h"

// Checks the generator through SRand and Rand alone: each test seeds before it draws, so its
// results repeat from run to run and do not depend on an earlier test.
TEST(Random, ReferenceSequenceFromSeedOneAndReseeding)
{
    const int expected[] = {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419, 16212, 4086};
    platform::SRand(1);
    for (int e : expected)
        EXPECT_EQ(platform::Rand(), e);
    platform::SRand(1);
    EXPECT_EQ(platform::Rand(), expected[0]);
}

TEST(Random, StaysWithinFifteenBitsAndReachesBothEnds)
{
    platform::SRand(12345);
    int nMin = platform::kRandMax, nMax = 0;
    // 1 << 20 is 1048576 draws, on average 32 for each of the 32768 values that fit in 15 bits,
    // and the fixed seed makes the outcome repeatable.
    for (int i = 0; i < 1 << 20; ++i)
    {
        const int r = platform::Rand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, platform::kRandMax);
        nMin = std::min(nMin, r);
        nMax = std::max(nMax, r);
    }
    EXPECT_EQ(nMin, 0);
    EXPECT_EQ(nMax, platform::kRandMax);
}

TEST(Random, ThreadsDrawTheirOwnSequences)
{
    int a = 0, b = 0;
    std::thread t1(
        [&]
        {
            platform::SRand(7);
            for (int i = 0; i < 1000; ++i)
                a = platform::Rand();
        });
    // Same seed and same count as t1: if the threads shared one state, their draws would
    // interleave and the two last values could differ.
    std::thread t2(
        [&]
        {
            platform::SRand(7);
            for (int i = 0; i < 1000; ++i)
                b = platform::Rand();
        });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
}
