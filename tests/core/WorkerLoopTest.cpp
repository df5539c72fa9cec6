// SPDX-License-Identifier: GPL-3.0-or-later
// A measurement on a worker thread, as the pages run it: the raw read fills the
// run's buffer and the progress recorder on the worker, the owner's thread
// reads them after Finished(). Run under ThreadSanitizer, this is the check
// that the hand-over between the two threads is sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Drive.h"
#include "core/ImageRead.h"
#include "core/Worker.h"
#include "support/core/FreshRun.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "WorkerTestSupport.h"

namespace
{
// Counts progress calls; deliberately without a lock: only the worker calls it
// while the job runs, and the owner reads it after Finished().
struct CCountingProgress : IProgress
{
    void SetRange(int nLower, int nUpper) override { nRangeLow = nLower, nRangeHigh = nUpper; }
    void SetPos(int nPos) override { positions.push_back(nPos); }
    void DeltaPos(int nDelta) override { deltas.push_back(nDelta); }
    int nRangeLow = -1, nRangeHigh = -1;
    std::vector<int> positions, deltas;
};
} // namespace

TEST(Worker, ImageReadOnALoopVolumeThenCancelledRead)
{
    SKIP_UNLESS_LOOP_DEVICES();
    App();
    const testsupport::COwnVolumes own;
    testsupport::LoopOptions options;
    options.nSizeBytes = 48ull << 20;
    options.bPattern = true;
    testsupport::CLoopVolume volume(options);
    ASSERT_TRUE(volume.Valid()) << volume.Error();
    EnumerateDrives();
    const char cLetter = volume.Letter();
    ASSERT_NE(cLetter, 0);
    const std::string strDrive = std::string(1, cLetter) + ":";

    CWorker worker;
    CCountingProgress progress;
    CImageRun run;
    const CRunContextPtr pRun = testsupport::FreshRun();
    ASSERT_TRUE(pRun);
    ASSERT_TRUE(worker.Start([&] { run = RunImageRead(*pRun, strDrive, "16", &progress); }));
    ASSERT_TRUE(WaitForFinished(worker, 60000));
    EXPECT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    EXPECT_EQ(progress.nRangeLow, 0);
    EXPECT_EQ(progress.nRangeHigh, 100);
    // 16 MB is 256 blocks from block 63: the bar advances at every third block.
    EXPECT_FALSE(progress.deltas.empty());
    // The last block read (index 63 + 255) is in the run's buffer.
    EXPECT_EQ(testsupport::BlockStamp(pRun->Buffer()), 63 + 255);

    // A cancel raised from the owner's thread stops the read on the worker.
    CCountingProgress cancelled;
    pRun->Cancel();
    ASSERT_TRUE(worker.Start([&] { run = RunImageRead(*pRun, strDrive, "16", &cancelled); }));
    ASSERT_TRUE(WaitForFinished(worker, 60000));
    EXPECT_FALSE(run.bOk);
    EXPECT_EQ(run.why.nStage, CReadFailure::kCancelled);
}
