#pragma once
// Monotonic time for the stopwatch: never the calendar clock, which can jump
// while a test runs.

#include <cstdint>

namespace platform
{
// Milliseconds since an arbitrary fixed point.
std::int64_t MonotonicMilliseconds();
} // namespace platform
