// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of ulvo that need a real volume: appending to a log on a file
// system that fills up, and what sysfs says about a device.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/DeviceInfo.h"
#include "cli/LogFile.h"
#include "cli/Options.h"
#include "cli/Ulvo.h"
#include "core/Drive.h"
#include "core/EventLog.h"
#include "LogBlock.h"
#include "platform/Volumes.h"
#include "support/core/FreshRun.h"
#include "support/core/FullVolume.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"

namespace
{

TEST(UlvoLog, AFailedAppendOnAFullVolumeLeavesTheFileAsItWas)
{
    SKIP_UNLESS_LOOP_DEVICES();
    testsupport::LoopOptions o;
    o.nSizeBytes = 16ull << 20;
    // Blocks are taken as they are written, and a write that finds none first
    // takes back what the allocator had set aside for later writes, of this
    // file or any other; with delayed allocation such blocks could still be
    // handed to the log after the filler was refused.
    o.strMountOptions = "nodelalloc";
    testsupport::CLoopVolume volume(o);
    ASSERT_TRUE(volume.Valid()) << volume.Error();

    // An old log whose last block has 96 bytes of room: the block's first
    // bytes fit, the rest needs a block the volume no longer has, so the write
    // stops halfway and the part that landed must go again.
    const std::string strLog = volume.MountPoint() + "/ulvo.txt";
    const std::string strOld(4000, 'o');
    {
        std::ofstream out(strLog, std::ios::binary);
        out << strOld;
    }
    ::sync();
    std::string strFillError;
    ASSERT_TRUE(testsupport::FillVolume(volume.MountPoint(), 0, &strFillError)) << strFillError;
    ASSERT_TRUE(testsupport::ReadWholeFile(strLog) == strOld);

    std::string strWhy;
    EXPECT_FALSE(cli::AppendLogBlock(strLog, kBlock, &strWhy));
    EXPECT_NE(strWhy.find("No space left on device"), std::string::npos) << strWhy;
    const std::string strAfter = testsupport::ReadWholeFile(strLog);
    EXPECT_TRUE(strAfter == strOld) << strAfter.size() << " bytes, the first "
                                    << strAfter.find_first_not_of('o') << " of them old";
    struct stat st
    {
    };
    ASSERT_EQ(::stat(strLog.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(strOld.size()));
}

// A fixture sysfs for one device: a partition whose disk has the model and
// the queue.
TEST(UlvoDeviceInfo, SysfsOfTheDiskAndOfTheLoopDevice)
{
    SKIP_UNLESS_LOOP_DEVICES();
    testsupport::LoopOptions o;
    o.nSectorSize = 4096;
    o.bExt4 = false;
    o.bMount = false;
    testsupport::CLoopVolume volume(o);
    ASSERT_TRUE(volume.Valid()) << volume.Error();

    // The loop device as the real sysfs describes it: no model, its sectors.
    const cli::CDeviceInfo real = cli::ReadDeviceInfo(volume.Device());
    EXPECT_FALSE(real.strModel.has_value());
    EXPECT_EQ(real.nLogicalSector, 4096u);
    ASSERT_TRUE(real.nPhysicalSector.has_value());
    EXPECT_GE(*real.nPhysicalSector, 4096u);
    EXPECT_TRUE(real.bRotational.has_value());

    struct stat st
    {
    };
    ASSERT_EQ(::stat(volume.Device().c_str(), &st), 0);
    testsupport::CTempTree sys;
    const std::string strNumbers =
        std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    ASSERT_TRUE(sys.AddText("devices/pci0/host0/sdz/device/model", "ACME DISK 7      \n"));
    ASSERT_TRUE(sys.AddText("devices/pci0/host0/sdz/queue/logical_block_size", "512\n"));
    ASSERT_TRUE(sys.AddText("devices/pci0/host0/sdz/queue/physical_block_size", "4096\n"));
    ASSERT_TRUE(sys.AddText("devices/pci0/host0/sdz/queue/rotational", "1\n"));
    ASSERT_TRUE(sys.AddText("devices/pci0/host0/sdz/sdz2/partition", "2\n"));
    ASSERT_TRUE(sys.AddFolder("dev/block"));
    ASSERT_EQ(
        ::symlink("../../devices/pci0/host0/sdz/sdz2", sys.Path("dev/block/" + strNumbers).c_str()),
        0);
    const cli::CDeviceInfo info = cli::ReadDeviceInfo(volume.Device(), sys.Root());
    EXPECT_EQ(info.strModel, "ACME DISK 7");
    EXPECT_EQ(info.nLogicalSector, 512u);
    EXPECT_EQ(info.nPhysicalSector, 4096u);
    EXPECT_EQ(info.bRotational, true);

    // A path that is no block device says nothing.
    const cli::CDeviceInfo none = cli::ReadDeviceInfo(sys.Root());
    EXPECT_FALSE(none.strModel || none.nLogicalSector || none.nPhysicalSector || none.bRotational);
}

} // namespace

// A folder asked for behind a symbolic link (the survey follows none): the
// error says which part of its path is a link and where it points, before
// anything is surveyed; a folder that is simply missing is said as ever.
TEST(UlvoRealFolders, AFolderBehindALinkSaysWhereTheLinkPoints)
{
    const std::string strWhyNot = testsupport::LoopDevicesUnavailable();
    if (!strWhyNot.empty())
        GTEST_SKIP() << strWhyNot;
    const testsupport::COwnVolumes own;
    testsupport::CLoopVolume volume;
    ASSERT_TRUE(volume.Valid()) << volume.Error();
    const std::string v = volume.MountPoint();
    ASSERT_EQ(::mkdir((v + "/ann").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((v + "/ann/b").c_str(), 0755), 0);
    ASSERT_EQ(::symlink((v + "/ann").c_str(), (v + "/ln").c_str()), 0);
    ASSERT_EQ(::symlink("../../elsewhere", (v + "/ann/away").c_str()), 0);
    platform::RefreshVolumes();
    const std::string d{volume.Letter(), ':'};
    ASSERT_NE(d[0], '\0');
    const std::string strFollows =
        ", and the test follows no link: name the folder it points to)\n";
    const struct
    {
        std::string strFolder;
        std::string strError;
    } kCases[] = {
        {d + "/ln", "ulvo: no folder " + d + "/ln on drive " + d + " (" + d +
                        "/ln is a symbolic link to " + v + "/ann" + strFollows},
        {v + "/ln/b", "ulvo: no folder " + v + "/ln/b on drive " + d + " (" + d +
                          "/ln is a symbolic link to " + v + "/ann" + strFollows},
        {d + "/ann/away/x", "ulvo: no folder " + d + "/ann/away/x on drive " + d + " (" + d +
                                "/ann/away is a symbolic link to ../../elsewhere" + strFollows},
        {d + "/nothing", "ulvo: no folder " + d + "/nothing on drive " + d + "\n"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strFolder);
        cli::CUlvoOptions options;
        options.nCommand = cli::ECommand::kReal;
        options.strDrive = d;
        options.folders = {c.strFolder};
        cli::CCommandOutput out;
        EXPECT_EQ(cli::RunReal(options, testsupport::FreshRun(), &out), cli::kExitNoSuchTarget);
        EXPECT_EQ(out.strErr, c.strError);
        EXPECT_EQ(out.strOut, "");
    }
    g_driveList.Clear();
}
