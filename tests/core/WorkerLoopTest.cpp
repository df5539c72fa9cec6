// A measurement on a worker thread, as the pages run it: the raw read fills the
// shared buffer and the progress recorder on the worker, the owner's thread
// reads them after Finished(). Run under ThreadSanitizer, this is the check
// that the hand-over between the two threads is sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Drive.h"
#include "core/ImageRead.h"
#include "core/SharedState.h"
#include "core/Worker.h"
#include "support/core/LoopVolume.h"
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
    const std::string strWhy = testsupport::LoopDevicesUnavailable();
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    App();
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
    g_bCancel = false;
    ASSERT_TRUE(worker.Start([&] { run = RunImageRead(strDrive, "16", &progress); }));
    ASSERT_TRUE(WaitForFinished(worker, 60000));
    EXPECT_TRUE(run.bOk) << DescribeReadFailure(run.why);
    EXPECT_EQ(progress.nRangeLow, 0);
    EXPECT_EQ(progress.nRangeHigh, 100);
    // 16 MB is 256 blocks from block 63: the bar advances at every third block.
    EXPECT_FALSE(progress.deltas.empty());
    // The last block read (index 63 + 255) is in the shared buffer.
    EXPECT_EQ(testsupport::BlockStamp(g_pReadBuffer), 63 + 255);

    // A cancel raised from the owner's thread stops the read on the worker.
    CCountingProgress cancelled;
    g_bCancel = true;
    ASSERT_TRUE(worker.Start([&] { run = RunImageRead(strDrive, "16", &cancelled); }));
    ASSERT_TRUE(WaitForFinished(worker, 60000));
    EXPECT_FALSE(run.bOk);
    EXPECT_EQ(run.why.nStage, CReadFailure::kCancelled);
    g_bCancel = false;
}
