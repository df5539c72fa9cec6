#include "core/TimeLeft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Units.h"

namespace
{
// Beyond this a figure says nothing any more; it also keeps the cast defined.
constexpr double kLongestSecondsLeft = 1e12;
} // namespace

CTimeLeft EstimateTimeLeft(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed)
{
    CTimeLeft t;
    if (dElapsed > 0 && std::isfinite(dElapsed) && nDone > 0)
        t.dBytesPerSecond = static_cast<double>(nDone) / dElapsed;
    if (nTotal == 0)
        return t;
    if (nDone >= nTotal)
    {
        // All of it, or more: files grew since the survey listed them.
        t.nPercent = 100;
        t.nSecondsLeft = 0;
        return t;
    }
    // Rounded down, so 100 % means done.
    t.nPercent = static_cast<int>(static_cast<double>(nDone) * 100.0 / static_cast<double>(nTotal));
    t.nPercent = std::min(t.nPercent, 99);
    if (t.dBytesPerSecond > 0)
    {
        const double dLeft = static_cast<double>(nTotal - nDone) / t.dBytesPerSecond;
        t.nSecondsLeft = static_cast<std::int64_t>(std::ceil(std::min(dLeft, kLongestSecondsLeft)));
    }
    return t;
}

std::string FormatDuration(std::int64_t nSeconds)
{
    char sz[64];
    const long long n = std::max<long long>(nSeconds, 0);
    if (n < 60)
        std::snprintf(sz, sizeof sz, "%lld s", n);
    else if (n < 3600)
        std::snprintf(sz, sizeof sz, "%lld min %02lld s", n / 60, n % 60);
    else
        std::snprintf(sz, sizeof sz, "%lld h %02lld min", n / 3600, n % 3600 / 60);
    return sz;
}

std::string FormatAmount(std::uint64_t nBytes)
{
    char sz[64];
    const auto d = static_cast<double>(nBytes);
    if (d < kReportGB)
        std::snprintf(sz, sizeof sz, "%.2f MB", d / kReportMB);
    else
        std::snprintf(sz, sizeof sz, "%.2f GB", d / kReportGB);
    return sz;
}

std::string FormatReadProgress(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed)
{
    const CTimeLeft t = EstimateTimeLeft(nDone, nTotal, dElapsed);
    std::string s = FormatAmount(nDone);
    if (nTotal > 0)
        s += " of " + FormatAmount(nTotal) + " (" + std::to_string(t.nPercent) + " %)";
    else
        s += " read";
    if (t.dBytesPerSecond > 0)
    {
        char sz[48];
        std::snprintf(sz, sizeof sz, ", %.2f MB/s", t.dBytesPerSecond / kReportMB);
        s += sz;
    }
    if (t.nSecondsLeft >= 0)
        s += ", " + FormatDuration(t.nSecondsLeft) + " left";
    return s;
}
