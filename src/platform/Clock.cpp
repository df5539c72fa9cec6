/*
 * Folds the system's monotonic seconds and nanoseconds into whole milliseconds, rounding down.
 */
#include "platform/Clock.h"

#include <ctime>

namespace platform
{

std::int64_t MonotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace platform
