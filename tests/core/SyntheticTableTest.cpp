// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue and the reads over a mount table written by the test: real
// loop devices under mount points that do not exist, a CD-ROM and a network
// share, which a test machine cannot mount for real.
#include <cerrno>
#include <optional>

#include "DriveTestSupport.h"
#include "platform/MemoryVolumes.h"
#include "ProgressRecorder.h"

using testsupport::CFaultyDevice;
using testsupport::CLoopVolume;
using testsupport::LoopOptions;

namespace
{

// Puts a hand-written mount table in place of the machine's own and checks how drives are listed,
// typed and read through it. SetUp attaches two loop devices, makes folders for some of the mount
// points and loads the table that names both; the drive calls of each test then work on that
// table. The tests list the drives before they look one up. A recording device beside each read
// counts opens, reads and handles, so a test can tell a refused read from one that was tried and
// failed.
class SyntheticTable : public CRealVolumeTest
{
protected:
    void SetUp() override
    {
        CRealVolumeTest::SetUp();
        // A skip raised in the base SetUp returns from that function only, so without this check
        // the loop devices would still be set up.
        if (IsSkipped())
            return;
        LoopOptions o;
        o.nSizeBytes = 16ull << 20;
        o.bExt4 = false;
        m_pA = std::make_unique<CLoopVolume>(o);
        m_pB = std::make_unique<CLoopVolume>(o);
        ASSERT_TRUE(m_pA->Valid()) << m_pA->Error();
        ASSERT_TRUE(m_pB->Valid()) << m_pB->Error();
        // The table also names d-missing and y-missing, which are left out here on purpose: those
        // two mount points must not exist.
        ASSERT_TRUE(m_tree.AddFolder("cd") && m_tree.AddFolder("e") && m_tree.AddFolder("f") &&
                    m_tree.AddFolder("z"));
        const std::string x = m_tree.Root();
        // The lines follow the format of /proc/self/mountinfo: mount point in the fifth field,
        // then options, and type and source after the lone dash. Only /e carries an optional
        // field, shared:3, so a parser that counts fields instead of looking for the dash goes
        // wrong there. The first loop device appears twice, as / and as y-missing.
        const std::string table =
            "20 1 7:200 / / rw - ext4 " + m_pA->Device() + " rw\n" + "21 20 11:0 / " + x +
            "/cd ro - iso9660 /dev/sr0 ro\n" + "22 20 7:201 / " + x +
            "/d-missing rw - ext4 /dev/ostrevane-missing rw\n" + "23 20 7:202 / " + x +
            "/e rw shared:3 - ext4 " + m_pB->Device() + " rw\n" + "24 20 0:90 / " + x +
            "/f rw - tmpfs tmpfs rw\n" + "25 20 7:203 / " + x + "/y-missing rw - ext4 " +
            m_pA->Device() + " rw\n" + "26 20 0:91 / " + x +
            "/z rw - nfs4 nas:/export rw,vers=4.2\n";
        m_volumes.emplace(table);
    }
    void TearDown() override
    {
        // Left to member destruction, which runs in reverse order of declaration, the loop devices
        // would go before the table that names them. After a skipped SetUp the members are empty
        // and the resets do nothing.
        CRealVolumeTest::TearDown();
        m_volumes.reset();
        m_pA.reset();
        m_pB.reset();
    }
    testsupport::CTempTree m_tree;
    std::optional<platform::CMemoryVolumes> m_volumes;
    std::unique_ptr<CLoopVolume> m_pA, m_pB;
};

} // namespace

TEST_F(SyntheticTable, EnumerateKeepsOpenableFixedAndRemoteDrivesInLetterOrder)
{
    // C: /, D: the CD-ROM, E: a device that is gone, F: e, G: y-missing, H: the share
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        // The second round must give the same four drives at the same positions, so a list that
        // grew with each call would fail. Seven mounts give six letters, as the tmpfs at /f takes
        // none, and D: and E: are then left out of the list.
        ASSERT_EQ(EnumerateDrives(), 4);
        const struct
        {
            const char* pszPath;
            std::uint32_t nType;
        } expect[] = {{"\\\\.\\C:", 3}, {"\\\\.\\F:", 3}, {"\\\\.\\G:", 3}, {"\\\\.\\H:", 4}};
        for (int i = 0; i < 4; ++i)
        {
            const CDrive* d = FindDriveByPosition(i);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->m_strDevicePath, expect[i].pszPath);
            EXPECT_EQ(d->m_driveType, expect[i].nType);
            EXPECT_EQ(d->m_deviceType, 0);
        }
        EXPECT_EQ(FindDriveByPosition(4), nullptr);
    }
    // Letters left out of the list still resolve: D: and E: keep their types, and E: counts as
    // fixed though its device is gone. I: is the first letter after the last volume.
    EXPECT_EQ(platform::GetDriveType("D:"), platform::kDriveCdRom);
    EXPECT_EQ(platform::GetDriveType("E:\\"), platform::kDriveFixed);
    EXPECT_EQ(platform::GetDriveType("I:"), platform::kDriveNoRootDir);
    EXPECT_EQ(platform::FindVolume('h')->strSource, "nas:/export");
}

TEST_F(SyntheticTable, NoCapacityIsAFailureWithItsReason)
{
    EnumerateDrives();
    const CDrive* g = FindDriveByName("\\\\.\\G:");
    ASSERT_NE(g, nullptr);
    // G: has a device that opens but a mount point that does not exist, so its size comes back as
    // 0.
    EXPECT_EQ(g->GetCapacity(), 0u);
    for (int nAmount : {512, 0})
    {
        SCOPED_TRACE(nAmount);
        // A new recorder for each amount starts the counts at zero.
        CFaultyDevice dev;
        CProgressRecorder progress;
        CReadFailure why;
        EXPECT_FALSE(SequentialRead(*m_pRun, "G:", nAmount, &progress, &why));
        EXPECT_EQ(why.nStage, CReadFailure::kNoCapacity);
        EXPECT_EQ(why.nBytesRead, 0u);
        EXPECT_EQ(DescribeReadFailure(why), "the size of " + m_pA->Device() + " could not be read");
        EXPECT_TRUE(progress.Calls().empty());
        EXPECT_EQ(dev.Reads().size(), 0u);
        // One open and no handle left: the read gives up after opening the device and before its
        // first request, and still closes it.
        EXPECT_EQ(dev.Opens(), 1);
        EXPECT_EQ(dev.OpenHandles(), 0);
    }
    EXPECT_FALSE(SequentialRead(*m_pRun, "G:", 8, nullptr)) << "no bar, no reason asked";

    // The random reads of the Estimation would sample the first sector only.
    CFaultyDevice dev;
    CReadFailure why;
    EXPECT_FALSE(RandomRead(*m_pRun, "G:", 4096, nullptr, &why));
    EXPECT_EQ(why.nStage, CReadFailure::kNoCapacity);
    EXPECT_EQ(dev.Reads().size(), 0u);
    EXPECT_EQ(dev.OpenHandles(), 0);
}

TEST_F(SyntheticTable, NetworkDriveOpensItsMountPointAndReadsNothing)
{
    EnumerateDrives();
    CDrive* h = FindDriveByName("\\\\.\\H:");
    ASSERT_NE(h, nullptr);
    // Open succeeds although nothing can be read: the handle is an O_PATH descriptor on the mount
    // point, and the refusal shows in m_bReadAccess and the ENOTBLK error instead.
    ASSERT_TRUE(h->Open());
    EXPECT_FALSE(h->m_bReadAccess);
    EXPECT_EQ(h->m_dwLastError, static_cast<std::uint32_t>(ENOTBLK));
    EXPECT_TRUE(fcntl(h->m_hDevice, F_GETFL) & O_PATH);
    h->Close();
    // The share has a size but no sector size, so a check for zero capacity would not stop a read
    // of it.
    EXPECT_GT(h->GetCapacity(), 0u);
    EXPECT_EQ(platform::GetBytesPerSector("H:\\"), 0u);

    CFaultyDevice dev;
    CProgressRecorder progress;
    CReadFailure why;
    EXPECT_FALSE(RandomRead(*m_pRun, "H:", 65536, &progress, &why));
    EXPECT_EQ(dev.Reads().size(), 0u) << "no sector size: no read at all";
    EXPECT_TRUE(progress.Calls().empty());
    EXPECT_EQ(why.nStage, CReadFailure::kOpen);
    EXPECT_EQ(DescribeReadFailure(why),
              "raw access to nas:/export is not possible: a network drive has no block device");
    // Unlike the random read, this one issues a request, which fails. The recorder is shared by
    // both reads, so the count of 1 also confirms that the random read added none.
    EXPECT_FALSE(SequentialRead(*m_pRun, "H:", 8, &progress, &why));
    EXPECT_EQ(dev.Reads().size(), 1u);
    EXPECT_FALSE(dev.Reads()[0].bOk);
    EXPECT_EQ(why.nStage, CReadFailure::kOpen);
    EXPECT_EQ(dev.OpenHandles(), 0);
    // The opens of both failed reads and the one above are all balanced by a close.
    EXPECT_EQ(h->m_nOpenCount, 0);
}
