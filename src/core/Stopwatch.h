// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Time stamps for the tests: seconds as a double with millisecond resolution,
// from the monotonic clock, so a clock change during a test cannot distort it.
// Only differences of two readings mean anything.

#include <string>

double StopwatchNow();

// A timed part shorter than this says so under its report, outside the
// block: in so short a time a clock tick, a cache or a burst of the device
// weighs too much.
inline constexpr double kShortestTrustedSeconds = 2.0;

// "The timed reads took 0.45 s, too short to trust" followed by ": " and
// strAdvice when there is one, and a full stop; empty from
// kShortestTrustedSeconds on.
std::string TooShortToTrust(const std::string& strWhat, double dSeconds,
                            const std::string& strAdvice);
// The same clock to the nanosecond, for the costs of single files.
double PreciseSeconds();
