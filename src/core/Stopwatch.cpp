// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Stopwatch.h"

#include <chrono>
#include <cstdio>

#include "platform/Clock.h"

double StopwatchNow()
{
    // Whole milliseconds, so the fraction moves in steps of 0.001.
    return static_cast<double>(platform::MonotonicMilliseconds()) / 1000.0;
}

std::string TooShortToTrust(const std::string& strWhat, double dSeconds,
                            const std::string& strAdvice)
{
    // Negated, so that a NaN duration also gives no note.
    if (!(dSeconds < kShortestTrustedSeconds))
        return {};
    char sz[32];
    // A negative difference prints as 0.00. The value is below 2 here, so sz has ample room; 1.999
    // is rounded to "2.00" yet still counts as too short.
    std::snprintf(sz, sizeof sz, "%.2f", dSeconds > 0 ? dSeconds : 0.0);
    return strWhat + " took " + sz + " s, too short to trust" +
           (strAdvice.empty() ? std::string() : ": " + strAdvice) + ".";
}

double PreciseSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
