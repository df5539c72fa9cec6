// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <ctime>
#include <unistd.h>

namespace platform
{

// Thin wrappers over the system's clock and host name calls that keep no state; the millisecond
// count drops the remainder, so 2 s and 1,999,999 ns give 2001.
std::int64_t MonotonicMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string UtcNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char sz[32];
    std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return sz;
}

std::string HostName()
{
    // Zero-filled with the last byte held back, so even a name cut short ends in a null.
    char sz[256] = {};
    return ::gethostname(sz, sizeof sz - 1) == 0 ? sz : "";
}

} // namespace platform
