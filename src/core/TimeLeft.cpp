// SPDX-License-Identifier: GPL-3.0-or-later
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

// Uses one average rate for the whole run, where the overload for CReadSoFar weighs files by size.
// A total of 0 means unknown: only the rate is filled in, and the other fields keep their
// defaults.
CTimeLeft EstimateTimeLeft(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed)
{
    CTimeLeft t;
    if (dElapsed > 0 && std::isfinite(dElapsed) && nDone > 0)
        t.dBytesPerSecond = static_cast<double>(nDone) / dElapsed;
    if (nTotal == 0)
        return t;
    // Returning here also keeps the unsigned nTotal - nDone below from wrapping around.
    if (nDone >= nTotal)
    {
        // All of it, or more: files grew since the survey listed them.
        t.nPercent = 100;
        t.nSecondsLeft = 0;
        t.dSecondsLeft = 0;
        return t;
    }
    // Rounded down, so 100 % means done.
    t.nPercent = static_cast<int>(static_cast<double>(nDone) * 100.0 / static_cast<double>(nTotal));
    // For very large counts nDone and nTotal can round to the same double and give 100 with bytes
    // still to read.
    t.nPercent = std::min(t.nPercent, 99);
    if (t.dBytesPerSecond > 0)
    {
        // 250 of 1000 bytes after 10 s is 25 bytes per second, so the other 750 take 30 s.
        const double dLeft = static_cast<double>(nTotal - nDone) / t.dBytesPerSecond;
        t.dSecondsLeft = std::min(dLeft, kLongestSecondsLeft);
        // Rounded up, so 0 is not reported while bytes remain.
        t.nSecondsLeft = static_cast<std::int64_t>(std::ceil(std::min(dLeft, kLongestSecondsLeft)));
    }
    return t;
}

std::string FormatDuration(std::int64_t nSeconds)
{
    char sz[64];
    // Negative durations count as 0. Smaller units are cut, not rounded: 3725 s gives "1 h 02
    // min".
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

// Keeps just the sums a least-squares line needs, so no list of files has to be stored.
void CFileCosts::Add(double dFileBytes, double dFileSeconds)
{
    dFiles += 1;
    dBytes += dFileBytes;
    dSeconds += dFileSeconds;
    dBytes2 += dFileBytes * dFileBytes;
    dBytesSeconds += dFileBytes * dFileSeconds;
}

// Must be given the same values that Add received; otherwise the squares and products no longer
// match the files still counted.
void CFileCosts::Remove(double dFileBytes, double dFileSeconds)
{
    dFiles -= 1;
    dBytes -= dFileBytes;
    dSeconds -= dFileSeconds;
    dBytes2 -= dFileBytes * dFileBytes;
    dBytesSeconds -= dFileBytes * dFileSeconds;
}

// Plain addition is enough, because each field is a sum over files.
void CFileCosts::Merge(const CFileCosts& other)
{
    dFiles += other.dFiles;
    dBytes += other.dBytes;
    dSeconds += other.dSeconds;
    dBytes2 += other.dBytes2;
    dBytesSeconds += other.dBytesSeconds;
}

int SizeBucket(std::uint64_t nBytes)
{
    // Searches from the largest bucket down. The bound of bucket 0 is not consulted, so whatever
    // is smaller than the other bounds lands there and the index is valid.
    int i = kSurveyBuckets - 1;
    while (i > 0 && nBytes < kBucketBound[static_cast<std::size_t>(i)])
        --i;
    return i;
}

// Fits seconds = per file + per byte x size over the files of all buckets, then gives each bucket
// its own cost per file. The slope is shared because a single bucket may hold too few files to
// show one.
CReadModel FitReadModel(const CBucketCosts& costs)
{
    CReadModel model;
    CFileCosts all;
    for (const CFileCosts& c : costs)
        all.Merge(c);
    // Written as negations so that a NaN is turned away as well.
    if (!(all.dFiles > 0) || !(all.dSeconds >= 0))
        return model;
    model.bKnown = true;
    const double n = all.dFiles;
    const double dMean = all.dBytes / n;
    // Mean of the squares less the square of the mean. Equal sizes give 0, and rounding can even
    // make it slightly negative, hence the separate test for above 0.
    const double dVariance = all.dBytes2 / n - dMean * dMean;
    double dPerFile = 0;
    // A slope wants sizes that differ by a tenth of their mean at least.
    bool bFitted = n >= 3 && dVariance > 0.01 * dMean * dMean && dVariance > 0;
    if (bFitted)
    {
        // Covariance over variance. Files of 100, 200 and 300 bytes taking 2, 3 and 4 s give 66.67
        // / 6666.67 = 0.01 s per byte, which leaves 3 - 2 = 1 s per file.
        model.dPerByte = (all.dBytesSeconds / n - dMean * all.dSeconds / n) / dVariance;
        dPerFile = all.dSeconds / n - model.dPerByte * dMean;
        // A slope of 0 or less would make bytes free or negative in time, so the fallback below
        // takes over.
        bFitted = model.dPerByte > 0;
        if (bFitted && dPerFile < 0)
        {
            // Larger files went faster per byte than the line allows: all of it per byte.
            dPerFile = 0;
            model.dPerByte = all.dSeconds / all.dBytes;
        }
    }
    if (!bFitted)
    {
        // Without a slope the time goes to one side only: per byte if the mean size reaches the
        // largest bucket's bound, otherwise per file.
        const bool bLarge = dMean >= static_cast<double>(kBucketBound[kSurveyBuckets - 1]);
        model.dPerByte = bLarge && all.dBytes > 0 ? all.dSeconds / all.dBytes : 0.0;
        dPerFile = bLarge ? 0.0 : all.dSeconds / n;
    }
    for (int i = 0; i < kSurveyBuckets; ++i)
    {
        // A bucket with files gets their average time beyond the per-byte share; an empty one
        // takes the general figure. Neither may go below 0, or more files would shorten the
        // estimate.
        const CFileCosts& c = costs[static_cast<std::size_t>(i)];
        model.dPerFile[static_cast<std::size_t>(i)] =
            c.dFiles > 0 ? std::max(0.0, (c.dSeconds - model.dPerByte * c.dBytes) / c.dFiles)
                         : std::max(0.0, dPerFile);
    }
    return model;
}

double ModelSeconds(const CReadModel& model, const CBucketAmounts& nFiles,
                    const CBucketAmounts& nBytes)
{
    double d = 0;
    for (std::size_t i = 0; i < kSurveyBuckets; ++i)
        d += nFiles[i] * model.dPerFile[i] + nBytes[i] * model.dPerByte;
    return d;
}

namespace
{
// Early in a run the time before the first file says nothing of the time
// between files; the share is used from then on, and never more than so much.
constexpr double kBetweenFilesFrom = 0.5; // seconds of the run
constexpr double kBetweenFilesMost = 4.0; // times the time in files

double Sum(const CBucketAmounts& a)
{
    double d = 0;
    for (double v : a)
        d += v;
    return d;
}
} // namespace

CTimeLeft EstimateTimeLeft(const CReadSoFar& s)
{
    CTimeLeft t;
    const double dDone = Sum(s.dBytesRead);
    const double dTotal = Sum(s.dTotalBytes);
    if (s.dElapsed > 0 && std::isfinite(s.dElapsed) && dDone > 0)
        t.dBytesPerSecond = dDone / s.dElapsed;
    CBucketAmounts dFilesLeft{}, dBytesLeft{};
    bool bLeft = false;
    for (std::size_t i = 0; i < kSurveyBuckets; ++i)
    {
        // Clamped bucket by bucket, so files that outgrew their listed size do not cancel work
        // left in another bucket.
        dFilesLeft[i] = std::max(0.0, s.dTotalFiles[i] - s.dFilesBegun[i]);
        dBytesLeft[i] = std::max(0.0, s.dTotalBytes[i] - s.dBytesRead[i]);
        bLeft = bLeft || dFilesLeft[i] > 0 || dBytesLeft[i] > 0;
    }
    // Both totals must be missing: a set of empty files has 0 bytes but still files to go through.
    if (dTotal <= 0 && Sum(s.dTotalFiles) <= 0)
        return t; // no total: nothing to say how far it is
    if (!bLeft)
    {
        t.nPercent = 100;
        t.nSecondsLeft = 0;
        t.dSecondsLeft = 0;
        return t;
    }
    // dDone can pass dTotal while some bucket still has work, so the cap at 99 is needed. With
    // only empty files the share stays at 0.
    t.nPercent = dTotal > 0 ? std::min(99, static_cast<int>(dDone * 100.0 / dTotal)) : 0;
    // A copy, so the unfinished file added below does not stay in the caller's sums.
    CBucketCosts costs = s.costs;
    if (s.nCurrentBucket >= 0 && s.nCurrentBucket < kSurveyBuckets && s.dCurrentBytes > 0 &&
        s.dCurrentSeconds > 0)
        costs[static_cast<std::size_t>(s.nCurrentBucket)].Add(s.dCurrentBytes, s.dCurrentSeconds);
    const CReadModel model = FitReadModel(costs);
    // Negative means no estimate, and the checks at the end then leave the seconds at their
    // defaults.
    double dLeft = -1;
    if (model.bKnown)
    {
        dLeft = ModelSeconds(model, dFilesLeft, dBytesLeft);
        // Stretches the modelled reading time by the time spent outside files: 10 s elapsed with 8
        // s in files gives a factor of 1.25, while 2 s in files would give 5 and is held at 4.
        if (s.dElapsed >= kBetweenFilesFrom && s.dInFiles > 0 && s.dElapsed > s.dInFiles)
            dLeft *= std::min(s.dElapsed / s.dInFiles, kBetweenFilesMost);
    }
    else if (t.dBytesPerSecond > 0)
        dLeft = Sum(dBytesLeft) / t.dBytesPerSecond;
    if (dLeft >= 0 && std::isfinite(dLeft))
        t.dSecondsLeft = std::min(dLeft, kLongestSecondsLeft);
    if (dLeft >= 0 && std::isfinite(dLeft))
        t.nSecondsLeft = static_cast<std::int64_t>(std::ceil(std::min(dLeft, kLongestSecondsLeft)));
    return t;
}

namespace
{
std::string ProgressText(std::uint64_t nDone, std::uint64_t nTotal, const CTimeLeft& t)
{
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
    // A negative value stands for no estimate, and the phrase is left out.
    if (t.nSecondsLeft >= 0)
        s += ", " + FormatDuration(t.nSecondsLeft) + " left";
    return s;
}

std::uint64_t Bytes(double d)
{
    // The cap lies just under 2 to the 64th, about 1.845e19, since casting a larger double is
    // undefined. A NaN fails the comparison and gives 0.
    return d > 0 ? static_cast<std::uint64_t>(std::min(d, 1.8e19)) : 0;
}
} // namespace

std::string FormatReadProgress(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed)
{
    return ProgressText(nDone, nTotal, EstimateTimeLeft(nDone, nTotal, dElapsed));
}

std::string FormatReadProgress(const CReadSoFar& soFar)
{
    return ProgressText(Bytes(Sum(soFar.dBytesRead)), Bytes(Sum(soFar.dTotalBytes)),
                        EstimateTimeLeft(soFar));
}
