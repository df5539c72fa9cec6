// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Monotonic time for the stopwatch: never the calendar clock, which can jump
// while a test runs. And when and where a run happened, for its record.

#include <cstdint>
#include <string>

namespace platform
{
// Milliseconds since an arbitrary fixed point.
std::int64_t MonotonicMilliseconds();
// The calendar time now in UTC, as "2027-01-04T10:30:00Z".
std::string UtcNow();
// This machine's host name; empty when it has none.
std::string HostName();
} // namespace platform
