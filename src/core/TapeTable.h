// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape generations a verdict speaks of, with the figures their makers
// publish: the native rate, and the lowest and highest step of speed
// matching for full-height and half-height drives. Every figure is in decimal
// MB/s (1 MB = 1,000,000 bytes), as the makers state them, uncompressed; a
// figure no maker publishes is 0 and is said to be unpublished wherever it
// would be shown. The sources stand beside the figures in TapeTable.cpp.

#include <vector>

struct CSpeedSteps
{
    double dLowestMBps = 0;  // 0: not published
    double dHighestMBps = 0; // 0: not published
    bool Published() const { return dLowestMBps > 0; }
};

struct CTapeGeneration
{
    const char* pszName;
    double dNativeMBps; // the generation's native rate
    CSpeedSteps fullHeight;
    CSpeedSteps halfHeight;

    // The lowest step a drive of this generation streams at, whatever its
    // height: the full-height drive's, or the half-height one's where only
    // that is published; 0 when neither is. (Where both are published the
    // makers give the same lowest step.)
    double LowestStepMBps() const;
};

// The table, oldest generation first.
const std::vector<CTapeGeneration>& TapeGenerations();

// Where the figures come from, one line each, for the manual and the tests.
const char* TapeTableSources();
