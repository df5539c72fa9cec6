#include "core/Stopwatch.h"

#include "platform/Clock.h"

double StopwatchNow()
{
    // Whole milliseconds, so the fraction moves in steps of 0.001.
    return static_cast<double>(platform::MonotonicMilliseconds()) / 1000.0;
}
