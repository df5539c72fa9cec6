// SPDX-License-Identifier: GPL-3.0-or-later
// The volume map and the raw device on real loop-device volumes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "platform/RawDevice.h"
#include "platform/Volumes.h"
#include "support/core/LoopVolume.h"
#include "support/core/MachineVolumes.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"

using namespace platform;
using testsupport::CLoopVolume;
using testsupport::LoopOptions;

// Checks the volume table and the device backend against a real ext4 volume on a loop device. The
// parameter is the sector size, 512 or 4096, and the same checks run for both. The table is a
// snapshot, so RefreshVolumes has to run after a mount or unmount before a lookup shows the
// change.
class RealVolume : public ::testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override
    {
        // A skip inside SetUp keeps the test body from running, so no volume is created where loop
        // devices cannot be used.
        SKIP_UNLESS_LOOP_DEVICES();
    }
};

TEST_P(RealVolume, MountedLoopVolumeHasLetterDeviceTypeSpaceAndSectorSize)
{
    LoopOptions o;
    o.nSizeBytes = 32ull << 20;
    o.nSectorSize = GetParam();
    o.strMountOptions = "minixdf"; // statvfs then counts every block of the device
    // The rows are the kernel's, the table the test's own: the root and this volume.
    const testsupport::COwnVolumes own;
    CLoopVolume vol(o);
    ASSERT_TRUE(vol.Valid()) << vol.Error();
    RefreshVolumes();
    const char c = vol.Letter();
    // The root takes C, so the only other volume in the table gets D.
    ASSERT_EQ(c, 'D');
    const std::optional<VolumeInfo> v = FindVolume(c);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->strMountPoint, vol.MountPoint());
    EXPECT_EQ(v->strDevice, vol.Device());
    EXPECT_EQ(v->strFsType, "ext4");
    EXPECT_EQ(v->nDriveType, kDriveFixed);

    const std::string root = std::string(1, c) + ":\\";
    EXPECT_EQ(GetDriveType(std::string(1, c) + ":"), kDriveFixed);
    EXPECT_EQ(GetBytesPerSector(root), GetParam());
    std::uint64_t nFree = 0, nTotal = 0, nTotalFree = 0;
    ASSERT_TRUE(GetDiskFreeSpaceEx(root, &nFree, &nTotal, &nTotalFree));
    EXPECT_EQ(nTotal, vol.SizeBytes());
    EXPECT_GT(nFree, 0u);
    // Blocks that ext4 reserves for the superuser count in nTotalFree but not in nFree, so the two
    // may differ in this direction only.
    EXPECT_LE(nFree, nTotalFree);
    // The total includes the blocks that hold ext4's own metadata, so even a fresh volume has less
    // free than its size.
    EXPECT_LT(nTotalFree, nTotal);

    const std::string path = std::string("\\\\.\\") + c + ":";
    EXPECT_EQ(NativeDevicePath(path), vol.Device());
    int nErr = 0;
    const Handle h = LinuxDeviceBackend().Open(path, Access::Read, &nErr);
    ASSERT_NE(h, kInvalidHandle) << nErr;
    EXPECT_TRUE(fcntl(h, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(h, F_GETFL) & O_DIRECT);
    std::uint32_t nRead = 0;
    // O_DIRECT needs an aligned buffer, length and offset: 4096 suits both sector sizes, and 65536
    // is a multiple of each.
    alignas(4096) static unsigned char buf[65536];
    EXPECT_TRUE(LinuxDeviceBackend().Read(h, buf, 65536, 0, &nRead, &nErr));
    EXPECT_EQ(nRead, 65536u);
    // A read that starts exactly at the device size, 33554432 here, succeeds with zero bytes
    // instead of failing.
    EXPECT_TRUE(LinuxDeviceBackend().Read(h, buf, 65536, vol.SizeBytes(), &nRead, &nErr));
    EXPECT_EQ(nRead, 0u); // the end of the device
    LinuxDeviceBackend().Close(h);

    // Access::None gives a valid descriptor without the right to read, so the Read below must fail
    // with EBADF.
    const Handle hPath = LinuxDeviceBackend().Open(path, Access::None, &nErr);
    ASSERT_NE(hPath, kInvalidHandle);
    EXPECT_TRUE(fcntl(hPath, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(LinuxDeviceBackend().Read(hPath, buf, 65536, 0, &nRead, &nErr));
    EXPECT_EQ(nErr, EBADF);
    LinuxDeviceBackend().Close(hPath);
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, RealVolume, ::testing::Values(512u, 4096u),
                         [](const auto& info) { return "Sector" + std::to_string(info.param); });

TEST(RealVolumeTable, RefreshSeesMountAndUnmount)
{
    SKIP_UNLESS_LOOP_DEVICES();
    // The kernel's own table, read afresh: other volumes may come and go
    // meanwhile, so the volume is found by its mount point.
    const testsupport::CMachineVolumes machine;
    // Declared outside the block because the last lookup needs the path after the volume object is
    // gone.
    std::string strMountPoint;
    RefreshVolumes();
    {
        CLoopVolume vol;
        ASSERT_TRUE(vol.Valid()) << vol.Error();
        strMountPoint = vol.MountPoint();
        EXPECT_EQ(LetterForMountPoint(strMountPoint), 0) << "not refreshed yet";
        RefreshVolumes();
        EXPECT_NE(LetterForMountPoint(strMountPoint), 0);
    }
    // vol was destroyed at the closing brace, and this refresh lets the table see that its mount
    // has gone.
    RefreshVolumes();
    EXPECT_EQ(LetterForMountPoint(strMountPoint), 0);
}
