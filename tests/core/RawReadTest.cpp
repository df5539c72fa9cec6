// SPDX-License-Identifier: GPL-3.0-or-later
// Sequential and random raw reads on real loop-device volumes, with an
// injected device where a failure is needed that a loop device cannot give.
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <thread>

#include "DriveTestSupport.h"
#include "ProgressRecorder.h"

using testsupport::CFaultyDevice;
using testsupport::CLoopVolume;
using testsupport::LoopOptions;

namespace
{

// Runs SequentialRead and RandomRead on mounted loop volumes while a CFaultyDevice logs the
// offset, size and outcome of each read and can make a chosen one fail. The expected figures
// follow from blocks of 65,536 bytes: 16 blocks make a megabyte, and the sequential read starts at
// block 63, so n MB end before block E = 63 + 16n, and the bar advances at multiples of S = E /
// 100. A test mounts and enumerates its volume first, then declares the device and the progress
// recorder, and looks at the log once the read has returned.
constexpr std::uint64_t kBlock = 65536;

// Notes how many reads had been made at each advance of the bar.
class CReadCountingProgress : public CProgressRecorder
{
public:
    // Holds only a reference, so the device has to be declared before this object and outlive it.
    explicit CReadCountingProgress(const CFaultyDevice& dev) : m_dev(dev) {}
    void DeltaPos(int nDelta) override
    {
        // The count is taken before anything else, so it shows the reads made before the block
        // this advance belongs to. This list has no lock of its own; the tests look at it after
        // the read has returned.
        m_readsAtDelta.push_back(m_dev.Reads().size());
        CProgressRecorder::DeltaPos(nDelta);
        // Zero means no cancelling. When a number is set, m_pCancel must be set too, as it is used
        // without a check.
        if (m_nCancelAtDelta && m_readsAtDelta.size() == m_nCancelAtDelta)
            m_pCancel->Cancel();
    }
    std::vector<std::size_t> m_readsAtDelta;
    std::size_t m_nCancelAtDelta = 0;
    CRunContext* m_pCancel = nullptr; // the run cancelled at that advance

private:
    const CFaultyDevice& m_dev;
};

class RawRead : public CRealVolumeTest, public ::testing::WithParamInterface<unsigned>
{
protected:
    // A mounted volume of this test's sector size, enumerated; its letter.
    char Mount(LoopOptions o)
    {
        // The test's parameter wins over a sector size set by the caller.
        o.nSectorSize = GetParam();
        m_pVolume = std::make_unique<CLoopVolume>(o);
        if (!m_pVolume->Valid())
        {
            // ASSERT macros return nothing and cannot be used in a function with a result. The
            // failure is noted and 0 returned, and each caller stops on a letter of 0.
            ADD_FAILURE() << m_pVolume->Error();
            return 0;
        }
        // Comes after the mount, or the catalogue would not hold the new volume for the lookup
        // below.
        EnumerateDrives();
        const char c = m_pVolume->Letter();
        EXPECT_NE(c, 0);
        EXPECT_NE(FindDriveByName(DevicePath(c)), nullptr);
        return c;
    }
    // The base class cleans up while the volume is still mounted; the volume itself goes last.
    void TearDown() override
    {
        CRealVolumeTest::TearDown();
        m_pVolume.reset();
    }
    std::unique_ptr<CLoopVolume> m_pVolume;
};

// GoogleTest allows only letters, digits and underscores in the suffix, which gives names such as
// Sector512.
std::string SectorName(const ::testing::TestParamInfo<unsigned>& info)
{
    return "Sector" + std::to_string(info.param);
}

} // namespace

TEST_F(CRealVolumeTest, EnumerateListsMountedLoopVolumesAsFixedDrivesInLetterOrder)
{
    LoopOptions a, b;
    // The two volumes differ in sector size, to show that both kinds are listed alike.
    b.nSectorSize = 4096;
    CLoopVolume va(a), vb(b);
    ASSERT_TRUE(va.Valid()) << va.Error();
    ASSERT_TRUE(vb.Valid()) << vb.Error();
    const std::int32_t n = EnumerateDrives();
    for (const CLoopVolume* v : {&va, &vb})
    {
        const char c = v->Letter();
        ASSERT_GE(c, 'D');
        const CDrive* d = FindDriveByName(DevicePath(c));
        ASSERT_NE(d, nullptr) << c;
        EXPECT_EQ(d->m_driveType, platform::kDriveFixed);
        EXPECT_EQ(d->m_deviceType, 0);
        // No open may be left over from the enumeration.
        EXPECT_EQ(d->m_nOpenCount, 0);
        EXPECT_EQ(d->m_hDevice, platform::kInvalidHandle);
    }
    std::int32_t nListed = 0;
    std::string strPrev;
    // The step raises nListed before it asks for the next position, so the counter equals the
    // number of drives when the lookup answers null.
    for (const CDrive* d = FindDriveByPosition(0); d; d = FindDriveByPosition(++nListed))
    {
        // Strictly greater, which rules out a drive listed twice as well as a wrong order. The
        // empty start value lets the first path pass.
        EXPECT_GT(d->m_strDevicePath, strPrev);
        strPrev = d->m_strDevicePath;
    }
    EXPECT_EQ(nListed, n);
    EXPECT_EQ(EnumerateDrives(), n) << "a second enumeration replaces the first";
    EXPECT_EQ(FindDriveByPosition(n), nullptr);
}

TEST_P(RawRead, SequentialReadsExactlyTheBlocksFrom63WithOneHundredSteps)
{
    LoopOptions o;
    // Larger than the 512 MB read, so the amount is not cut down to the volume.
    o.nSizeBytes = 600ull << 20;
    o.bPattern = true;
    const char c = Mount(o);
    ASSERT_NE(c, 0);
    CFaultyDevice dev;
    CReadCountingProgress progress(dev);
    CReadFailure why;
    ASSERT_TRUE(SequentialRead(*m_pRun, DriveName(c), 512, &progress, &why))
        << DescribeReadFailure(why);
    EXPECT_EQ(why.nStage, CReadFailure::kNone);
    // 8,192 blocks of 65,536 bytes, the same count the log has to show below.
    EXPECT_EQ(why.nBytesRead, 512ull << 20);
    EXPECT_EQ(dev.OpenHandles(), 0);
    EXPECT_EQ(FindDriveByName(DevicePath(c))->m_nOpenCount, 0);

    const std::vector<CFaultyDevice::ReadCall> reads = dev.Reads();
    ASSERT_EQ(reads.size(), 8192u);
    std::vector<std::int64_t> stamps;
    // A second view of the same blocks, read from the device itself: hashes and stamps from block
    // 63 on, compared one by one with what the read under test received.
    const std::vector<std::uint64_t> expected =
        ReferenceBlockHashes(m_pVolume->Device(), 63, 8192, &stamps);
    ASSERT_EQ(expected.size(), 8192u);
    std::size_t nStamped = 0, nBad = 0;
    for (std::size_t k = 0; k < reads.size(); ++k)
    {
        const auto& r = reads[k];
        // Block k of the log lies at (63 + k) * 65,536, so the first offset is 4,128,768.
        if (r.nOffset != (63 + k) * kBlock || r.nBytes != kBlock || !r.bOk || r.nRead != kBlock ||
            r.nHash != expected[k] || r.nStamp != stamps[k])
        {
            // Only the first four bad reads are printed, since one shift would otherwise give
            // thousands of messages; the full count is checked after the loop.
            if (++nBad < 5)
                ADD_FAILURE() << "read " << k << " at " << r.nOffset << " of " << r.nBytes;
        }
        nStamped += r.nStamp == static_cast<std::int64_t>(63 + k);
    }
    EXPECT_EQ(nBad, 0u);
    // The file system took a few blocks; the rest still carry their index.
    EXPECT_GT(nStamped, 8000u);
    // The run's buffer is used again for each block, so at the end it holds the last one.
    EXPECT_EQ(testsupport::HashBytes(m_pRun->Buffer(), kBlock), expected.back());

    const std::vector<CProgressRecorder::Call> calls = progress.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], (CProgressRecorder::Call{CProgressRecorder::kRange, 0, 100}));
    EXPECT_EQ(calls[1], (CProgressRecorder::Call{CProgressRecorder::kPos, 1, 0}));
    EXPECT_EQ(progress.Deltas(), std::vector<int>(100, 1));
    ASSERT_EQ(progress.m_readsAtDelta.size(), 100u);
    // E is 63 + 8,192 = 8,255 and S is 82. The first advance, before block 82, comes after the 19
    // reads of blocks 63 to 81; the hundredth, before block 8,200, after 8,137.
    for (std::size_t k = 0; k < 100; ++k) // before blocks 82, 164, ..., 8200
        EXPECT_EQ(progress.m_readsAtDelta[k], 82 * (k + 1) - 63);
}

TEST_P(RawRead, SequentialAmountsThatReadLittleOrNothing)
{
    const char c = Mount(LoopOptions());
    ASSERT_NE(c, 0);
    // Zero and negative amounts succeed without a read, down to INT_MIN. For 16 MB, E is 63 + 256
    // = 319 and S is 3, and the multiples of 3 from 63 to 318 are 86.
    struct
    {
        int nAmount;
        std::size_t nReads;
        std::size_t nDeltas;
    } cases[] = {{0, 0, 0},   {-1, 0, 0},  {-3, 0, 0},  {-4, 0, 0},   {INT_MIN, 0, 0},
                 {1, 16, 16}, {2, 32, 32}, {3, 48, 48}, {16, 256, 86}};
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.nAmount);
        CFaultyDevice dev;
        CProgressRecorder progress;
        EXPECT_TRUE(SequentialRead(*m_pRun, DriveName(c), t.nAmount, &progress));
        const std::vector<CFaultyDevice::ReadCall> reads = dev.Reads();
        ASSERT_EQ(reads.size(), t.nReads);
        for (std::size_t k = 0; k < reads.size(); ++k)
            EXPECT_EQ(reads[k].nOffset, (63 + k) * kBlock);
        // Below 3 MB the interval E / 100 is 0: it is raised to 1, every block advances.
        EXPECT_EQ(progress.Deltas(), std::vector<int>(t.nDeltas, 1));
        // The bar is set up even when nothing is read.
        const std::vector<CProgressRecorder::Call> calls = progress.Calls();
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0], (CProgressRecorder::Call{CProgressRecorder::kRange, 0, 100}));
        EXPECT_EQ(calls[1], (CProgressRecorder::Call{CProgressRecorder::kPos, 1, 0}));
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
    EXPECT_TRUE(SequentialRead(*m_pRun, DriveName(c), 0, nullptr)) << "no bar";
}

TEST_P(RawRead, AmountBeyondTheVolumeReadsUpToItsEnd)
{
    LoopOptions o;
    o.nSizeBytes = (24ull << 20) + 4096; // the last 64 KB block is cut short
    o.strMountOptions = "minixdf";       // the capacity is the whole device
    const char c = Mount(o);
    ASSERT_NE(c, 0);
    // The figures below hold only if the capacity counts the whole device, so that is settled
    // first.
    ASSERT_EQ(FindDriveByName(DevicePath(c))->GetCapacity(), o.nSizeBytes);
    // Even 24 MB is cut to 23, as the read starts 63 blocks into the volume; the larger amounts
    // must end up with the same reads.
    for (int nAmount : {24, 512, 2048, INT_MAX})
    {
        SCOPED_TRACE(nAmount);
        CFaultyDevice dev;
        CProgressRecorder progress;
        CReadFailure why;
        EXPECT_TRUE(SequentialRead(*m_pRun, DriveName(c), nAmount, &progress, &why));
        // Clamped to 23 MB: blocks 63 to 430, but the device ends in block 384.
        const std::vector<CFaultyDevice::ReadCall> reads = dev.Reads();
        // Blocks 63 to 385: 321 whole ones up to 383, the 4,096 bytes in block 384, and one read
        // past the end that returns nothing. The short read does not stop the loop; the empty one
        // does, and it counts as success.
        ASSERT_EQ(reads.size(), 385u - 63u + 1u);
        EXPECT_EQ(why.nBytesRead, (384 - 63) * kBlock + 4096);
        EXPECT_EQ(reads[reads.size() - 2].nRead, 4096u);
        EXPECT_EQ(reads.back().nOffset, 385 * kBlock);
        EXPECT_TRUE(reads.back().bOk);
        EXPECT_EQ(reads.back().nRead, 0u);
        // Advances fall on the multiples of 4 from 64 to 384. There are 96 multiples up to 385,
        // and the 15 below block 63 are taken off, which leaves 81.
        EXPECT_EQ(progress.Deltas().size(), 385u / 4u - 15u); // S = 431 / 100 = 4
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
}

TEST_P(RawRead, SequentialReadErrorStopsWithFalse)
{
    const char c = Mount(LoopOptions());
    ASSERT_NE(c, 0);
    for (int nErrno : {EIO, EINVAL})
    {
        CFaultyDevice dev;
        // Reads are counted from 1, so the tenth is block 63 + 9 = 72, with nine whole blocks read
        // before it.
        dev.FailRead(10, nErrno);
        CReadFailure why;
        EXPECT_FALSE(SequentialRead(*m_pRun, DriveName(c), 16, nullptr, &why));
        EXPECT_EQ(dev.Reads().size(), 10u);
        EXPECT_EQ(why.nStage, CReadFailure::kRead);
        EXPECT_EQ(why.nErrno, nErrno);
        EXPECT_EQ(why.nOffset, 72 * kBlock);
        EXPECT_EQ(why.nBytesRead, 9 * kBlock);
        EXPECT_EQ(why.strDevice, m_pVolume->Device());
        const std::string text = DescribeReadFailure(why);
        EXPECT_NE(text.find(m_pVolume->Device() + " "), std::string::npos) << text;
        // EINVAL gets a text of its own about the logical block size; EIO is reported in the
        // system's words.
        EXPECT_NE(text.find(nErrno == EINVAL ? "logical block size" : std::strerror(EIO)),
                  std::string::npos)
            << text;
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
}

TEST_P(RawRead, CancelStopsBothReadsBeforeTheNextBlock)
{
    LoopOptions o;
    o.nSizeBytes = 128ull << 20;
    const char c = Mount(o);
    ASSERT_NE(c, 0);
    {
        CFaultyDevice dev;
        CReadCountingProgress progress(dev);
        // The advances come before blocks 64 and 80. The cancel during the second does not hold
        // back block 80, whose turn has already begun, so blocks 63 to 80 are read, 18 in all.
        progress.m_nCancelAtDelta = 2; // S = 1663 / 100 = 16: before block 80
        progress.m_pCancel = m_pRun.get();
        CReadFailure why;
        EXPECT_FALSE(SequentialRead(*m_pRun, DriveName(c), 100, &progress, &why));
        EXPECT_EQ(why.nStage, CReadFailure::kCancelled);
        EXPECT_EQ(dev.Reads().size(), 80u - 63u + 1u);
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
    {
        CFaultyDevice dev;
        CReadFailure why;
        // Here the run is cancelled before the call, so not even the first sample is read.
        m_pRun->Cancel();
        EXPECT_FALSE(RandomRead(*m_pRun, DriveName(c), 4096, nullptr, &why));
        EXPECT_EQ(why.nStage, CReadFailure::kCancelled);
        EXPECT_EQ(dev.Reads().size(), 0u);
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
}

TEST_P(RawRead, RandomSamplesStayInsideTheVolume)
{
    LoopOptions o;
    o.nSizeBytes = 96ull << 20;
    const char c = Mount(o);
    ASSERT_NE(c, 0);
    const std::uint32_t ss = GetParam();
    const std::uint64_t nCapacity = FindDriveByName(DevicePath(c))->GetCapacity();
    struct Case
    {
        int nRequest;
        int nSamples;
        std::vector<std::uint32_t> sizes; // the reads of one sample
    };
    // A request is split into 64 KB blocks and a remainder rounded down to whole sectors, with one
    // sector as the least. 100,000 bytes leave 34,464 after the first block: 67 sectors of 512
    // make 34,304, and 8 of 4,096 make 32,768. One byte over 1 MB brings the samples down from 210
    // to 15, and that single byte rounds away to nothing.
    const std::vector<Case> cases = {
        {0, 210, {ss}},
        {100, 210, {ss}},
        {1000, 210, {ss == 512 ? 512u : 4096u}},
        {65536, 210, {65536}},
        {100000, 210, {65536, ss == 512 ? 34304u : 32768u}},
        {131072, 210, {65536, 65536}},
        {1048576, 210, std::vector<std::uint32_t>(16, 65536)},
        {1048577, 15, std::vector<std::uint32_t>(16, 65536)},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.nRequest);
        CFaultyDevice dev;
        CProgressRecorder progress;
        EXPECT_TRUE(RandomRead(*m_pRun, DriveName(c), t.nRequest, &progress));
        // Looked up after the read, as the sector size and count are fields of CLogicalDrive and
        // not of the base type the lookup returns.
        const auto* d = static_cast<const CLogicalDrive*>(FindDriveByName(DevicePath(c)));
        EXPECT_EQ(d->m_sectorSize, ss);
        EXPECT_EQ(d->m_sectorCount, nCapacity / ss);
        // Each sample advances by the request in whole KB: 97 for 100,000 bytes, and 0 for
        // requests under 1,024, where the call is still made.
        EXPECT_EQ(progress.Deltas(), std::vector<int>(t.nSamples, t.nRequest / 1024));
        // As many calls as samples: the random read sets neither the range nor the position.
        EXPECT_EQ(progress.Calls().size(), static_cast<std::size_t>(t.nSamples));
        const std::vector<CFaultyDevice::ReadCall> reads = dev.Reads();
        ASSERT_EQ(reads.size(), t.nSamples * t.sizes.size());
        std::set<std::uint64_t> starts;
        for (std::size_t k = 0; k < reads.size(); ++k)
        {
            const auto& r = reads[k];
            const std::size_t j = k % t.sizes.size();
            ASSERT_EQ(r.nBytes, t.sizes[j]);
            ASSERT_TRUE(r.bOk);
            ASSERT_EQ(r.nRead, r.nBytes);
            // Offsets have to be multiples of the sector size, and a sample may end at the
            // capacity but not beyond it.
            ASSERT_EQ(r.nOffset % ss, 0u);
            ASSERT_LE(r.nOffset + r.nBytes, nCapacity);
            if (j > 0) // the sample goes on where its previous block ended
                ASSERT_EQ(r.nOffset, reads[k - 1].nOffset + reads[k - 1].nBytes);
            else
                starts.insert(r.nOffset);
        }
        // Random starts may repeat, so the test asks only that more than half of them differ.
        EXPECT_GT(starts.size(), static_cast<std::size_t>(t.nSamples) / 2)
            << "spread over the volume";
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
}

TEST_P(RawRead, RandomAbortAnswersFalseWithoutReading)
{
    const char c = Mount(LoopOptions());
    ASSERT_NE(c, 0);
    CFaultyDevice dev;
    CProgressRecorder progress;
    // Unlike Cancel, which stops both reads, Abort concerns the random one alone; the last check
    // uses the same aborted run to show it.
    m_pRun->Abort();
    EXPECT_FALSE(RandomRead(*m_pRun, DriveName(c), 65536, &progress));
    EXPECT_EQ(dev.Reads().size(), 0u);
    EXPECT_TRUE(progress.Calls().empty());
    EXPECT_EQ(dev.OpenHandles(), 0);
    EXPECT_EQ(FindDriveByName(DevicePath(c))->m_nOpenCount, 0);
    EXPECT_TRUE(SequentialRead(*m_pRun, DriveName(c), 1, nullptr))
        << "the sequential read ignores it";
}

TEST_P(RawRead, AnyFailedReadEndsTheRandomSeriesWithFalse)
{
    const char c = Mount(LoopOptions());
    ASSERT_NE(c, 0);
    // The bar advances only after a whole sample. A request of 100,000 bytes takes two reads, so
    // reads 51 and 52 both belong to sample 26 and leave 25 advances. For 131,072 bytes, read 420
    // is the second of sample 210, which leaves 209.
    struct
    {
        const char* pszWhat;
        int nRequest;
        int nFailRead;
        std::size_t nDeltas;
    } cases[] = {
        {"single read", 65536, 100, 99},
        {"a block before the remainder", 100000, 51, 25},
        {"the remainder", 100000, 52, 25},
        {"the first block of the first sample", 131072, 1, 0},
        {"the last block of the last sample", 131072, 420, 209},
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE(t.pszWhat);
        CFaultyDevice dev;
        dev.FailRead(t.nFailRead, EIO);
        CProgressRecorder progress;
        CReadFailure why;
        EXPECT_FALSE(RandomRead(*m_pRun, DriveName(c), t.nRequest, &progress, &why));
        const std::vector<CFaultyDevice::ReadCall> reads = dev.Reads();
        EXPECT_EQ(reads.size(), static_cast<std::size_t>(t.nFailRead)) << "nothing read after it";
        EXPECT_EQ(progress.Deltas().size(), t.nDeltas);
        EXPECT_EQ(why.nStage, CReadFailure::kRead);
        EXPECT_EQ(why.nErrno, EIO);
        EXPECT_EQ(why.nOffset, reads.back().nOffset);
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
}

TEST_P(RawRead, DriveNotInTheCatalogueAnswersFalseWithoutProgress)
{
    const char c = Mount(LoopOptions());
    ASSERT_NE(c, 0);
    const char cUnused = UnusedLetter();
    ASSERT_NE(cUnused, 0);
    // The name must match exactly: an unused letter, the mounted letter in lower case (32 further
    // on in ASCII), the device path form and an empty name are all turned down.
    for (const std::string& name :
         {DriveName(cUnused), std::string(1, static_cast<char>(c + 32)) + ":",
          std::string("\\\\.\\") + c + ":", std::string()})
    {
        SCOPED_TRACE(name);
        CProgressRecorder progress;
        CReadFailure why;
        EXPECT_FALSE(SequentialRead(*m_pRun, name, 1, &progress, &why));
        EXPECT_EQ(why.nStage, CReadFailure::kNoSuchDrive);
        EXPECT_FALSE(RandomRead(*m_pRun, name, 512, &progress, &why));
        EXPECT_EQ(why.nStage, CReadFailure::kNoSuchDrive);
        EXPECT_TRUE(progress.Calls().empty());
    }
}

// The Image test reads on a worker while the user-interface thread may rebuild
// the letter table; the table is shared under a lock (run under TSan too).
TEST_P(RawRead, SequentialReadOnAWorkerWhileTheTableIsRefreshed)
{
    const char c = Mount(LoopOptions());
    ASSERT_NE(c, 0);
    CFaultyDevice dev;
    CProgressRecorder progress;
    std::atomic<bool> bDone{false};
    // A plain bool will do, because it is read only after join, which orders the worker's write
    // before it.
    bool bResult = false;
    std::thread worker(
        [&]
        {
            bResult = SequentialRead(*m_pRun, DriveName(c), 32, &progress);
            bDone = true;
        });
    int nRefreshes = 0;
    // Refreshes without a pause, so that as many as possible fall within the read; the letter must
    // stay the same through each one.
    while (!bDone)
    {
        platform::RefreshVolumes();
        EXPECT_EQ(platform::LetterForMountPoint(m_pVolume->MountPoint()), c);
        ++nRefreshes;
    }
    worker.join();
    EXPECT_TRUE(bResult);
    EXPECT_EQ(dev.Reads().size(), 512u);
    EXPECT_EQ(progress.Deltas().size(), 102u); // S = 575 / 100 = 5: at 65, 70, ..., 570
    EXPECT_GT(nRefreshes, 0);
}

// Runs every RawRead test once per sector size, which Mount and the random cases take from
// GetParam.
INSTANTIATE_TEST_SUITE_P(SectorSizes, RawRead, ::testing::Values(512u, 4096u), SectorName);
