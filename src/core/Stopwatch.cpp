#include "core/Stopwatch.h"

#include <chrono>

#include "platform/Clock.h"

double StopwatchNow()
{
    // Whole milliseconds, so the fraction moves in steps of 0.001.
    return static_cast<double>(platform::MonotonicMilliseconds()) / 1000.0;
}

double PreciseSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
