// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test's time left on a slow disk (the FUSE test disk, every
// request held 5 ms): a folder of large files read first and folders of
// small files after it, as a walk meets them. The time left the progress
// gives at a quarter, half and three quarters of the run is compared with
// the time the run then really took to its end.
//
// Tolerance: the median error of the readings within 4 % of the run around
// each moment is within 20 % of the time really left, plus 0.3 s for the
// millisecond clock of the run's start. The disk's 5 ms per request makes
// the run's length (7.5 to 9 s) the disk's, not the processor's.
//
// Why the run is this long: on a loaded machine the run now and then loses
// a few tenths of a second early on (the reader or the disk's program not
// scheduled). The time left rests on the pace so far, so it counts such a
// loss again for all that is left: S seconds lost before a moment at E
// seconds move the time left by about S times left / E, three times S at a
// quarter. Against 20 % of three quarters of the run and the 0.3 s, that
// holds for losses up to half a second here; the earlier run of 4 s held
// for 0.3 s and failed about one time in ten under load (+1.3 s at a
// quarter, in a run 0.5 s longer than the others). A time left from the bytes alone is off by far more
// (-5.8 s at a quarter: the large files come first, the bytes are nearly
// all read while most of the time is still to come).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/RealRun.h"
#include "core/TimeLeft.h"
#include "platform/Volumes.h"
#include "support/core/FaultDisk.h"
#include "support/core/FreshRun.h"
#include "support/core/OwnVolumes.h"

namespace
{

constexpr unsigned kLatencyUs = 5000;

bool Write(const std::string& strPath, std::size_t nBytes)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path(), ec);
    std::FILE* f = std::fopen(strPath.c_str(), "wb");
    if (!f)
        return false;
    const std::vector<char> bytes(nBytes, 'z');
    bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    bOk = std::fflush(f) == 0 && ::fsync(::fileno(f)) == 0 && bOk; // clean pages the run drops
    return std::fclose(f) == 0 && bOk;
}

struct CPoint
{
    double dElapsed;
    double dLeft;
};

TEST(TimeLeftOnSlowDisk, HoldsAtAQuarterHalfAndThreeQuarters)
{
    if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    testsupport::COwnVolumes ownVolumes;
    testsupport::FaultDiskOptions options;
    options.nSizeBytes = 512ull << 20;
    testsupport::CFaultDisk disk(options);
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    const std::string strRoot = disk.MountPoint();
    // The drive's own files come first in the walk: large ones of eight
    // sizes, twice.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(Write(strRoot + "/big" + std::to_string(i), static_cast<std::size_t>(2 + 2 * (i % 8)) << 20));
    // Then 1,200 small files in six folders.
    for (int d = 0; d < 6; ++d)
        for (int f = 0; f < 200; ++f)
            ASSERT_TRUE(Write(strRoot + "/small" + std::to_string(d) + "/f" + std::to_string(f),
                              static_cast<std::size_t>(500 + 13 * f)));
    ::sync();
    ASSERT_TRUE(disk.SetLatency(kLatencyUs));
    platform::RefreshVolumes();
    const char cLetter = platform::LetterForMountPoint(strRoot);
    ASSERT_NE(cLetter, 0);

    CRealRunProgress progress;
    CRealRunOptions run;
    run.strDrive = std::string(1, cLetter) + ":";
    run.pProgress = &progress;
    std::vector<CPoint> points;
    std::atomic<bool> bDone{false};
    std::thread poll(
        [&]
        {
            while (!bDone.load())
            {
                if (progress.bReading.load() && progress.reading.dStart.load() >= 0)
                {
                    const CReadSoFar s = progress.reading.SoFar();
                    const CTimeLeft t = EstimateTimeLeft(s);
                    if (t.dSecondsLeft >= 0)
                        points.push_back({s.dElapsed, t.dSecondsLeft});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    const CRealFoldersRun result = RunRealFolders({}, testsupport::FreshRun(), run);
    bDone = true;
    poll.join();
    ASSERT_TRUE(RealRunSucceeded(result.run)) << RealRefusalMessage(result.run);
    const double dRun = result.run.dElapsed;
    ASSERT_GT(dRun, 6.0) << "the disk was not slow";
    ASSERT_FALSE(points.empty());
    for (const double dShare : {0.25, 0.5, 0.75})
    {
        SCOPED_TRACE(dShare);
        // The readings within 4 % of the run around the moment, and the
        // median of their errors, so that one reading taken in a stall of
        // the machine does not stand for the moment.
        std::vector<double> errors;
        double dReallyLeft = 0;
        const double dAt = dShare * dRun;
        for (const CPoint& p : points)
            if (std::fabs(p.dElapsed - dAt) <= 0.04 * dRun)
            {
                errors.push_back(p.dLeft - (dRun - p.dElapsed));
                dReallyLeft = dRun - p.dElapsed;
            }
        ASSERT_GE(errors.size(), 3u) << "too few readings near the moment";
        std::sort(errors.begin(), errors.end());
        const double dError = errors[errors.size() / 2];
        EXPECT_LE(std::fabs(dError), 0.2 * dReallyLeft + 0.3)
            << "at " << dAt << " s of " << dRun << " s, " << dReallyLeft << " s really left, off by "
            << dError << " s (median of " << errors.size() << ")";
    }
}

} // namespace
