// SPDX-License-Identifier: GPL-3.0-or-later
// The survey over real folders with a loop-device volume mounted inside the
// tree: the mount point is a folder, and nothing below it counts.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "core/Estimation.h"
#include "FileSurveyRealTestSupport.h"
#include "support/core/FaultDisk.h"
#include "support/core/FreshRun.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"
#include "support/core/TreeDrive.h"
#include "TwoCores.h"

namespace
{

TEST_F(FileSurveyReal, VolumeMountedInsideTheTreeIsAFolderButAddsNothing)
{
    LOOP_VOLUME_OR_SKIP(volume);
    ASSERT_EQ(std::system(("mkdir -p '" + volume.MountPoint() + "/data/more' && head -c 9000 " +
                           "/dev/zero > '" + volume.MountPoint() + "/data/more/big'")
                              .c_str()),
              0);
    BuildMixedTree();
    ASSERT_TRUE(m_tree.AddFolder("mnt"));
    const testsupport::CBindMount bind(volume.MountPoint(), m_tree.Path("mnt"));
    ASSERT_TRUE(bind.Mounted()) << bind.Errno();
    // The independent walk does not cross devices either; it lists "mnt" as a folder.
    const Result expected = Reference(m_tree.Root());
    ASSERT_EQ(std::count(expected.folders.begin(), expected.folders.end(),
                         std::pair<std::string, int>{"mnt", 0}),
              1);
    testsupport::CTreeDrive drive(m_tree.Root());
    for (const unsigned nThreads : {1u, 4u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        const Result r = Survey(drive.DrivePath(), nThreads);
        ExpectSame(r, expected);
        for (const auto& [name, nLevel] : r.folders)
            EXPECT_TRUE(name != "data" && name != "lost+found") << name;
    }
}

} // namespace

// A disk that answers every request 5 ms late and takes many at once, cold:
// on two cores the walk has more requests in flight than it started with,
// and still finds what an independent walk finds, in the same order.
TEST_F(FileSurveyReal, OnADiskWithLatencyTheWalkKeepsMoreRequestsInFlight)
{
    const std::string strWhy = testsupport::FaultDiskUnavailable();
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    for (int t = 0; t < 16; ++t)
        for (int m = 0; m < 8; ++m)
            for (int l = 0; l < 3; ++l)
                for (int f = 0; f < 2; ++f)
                    ASSERT_TRUE(m_tree.AddFile("t" + std::to_string(t) + "/m" + std::to_string(m) +
                                                   "/l" + std::to_string(l) + "/f" +
                                                   std::to_string(f),
                                               static_cast<std::uint64_t>(700 * (t + m + l + f))));
    testsupport::FaultDiskOptions options;
    options.bDirectIo = true; // the loop device passes requests on side by side
    options.bExt4 = false;
    testsupport::CFaultDisk disk(options);
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    // The file system is written into the image directly, so no request of
    // its making reaches the disk; mounted read-only, the walk makes no writes.
    ASSERT_EQ(std::system(("mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 -d '" +
                           m_tree.Root() + "' '" + disk.Image() + "'")
                              .c_str()),
              0);
    const int fd = ::open(disk.Device().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ioctl(fd, BLKFLSBUF, 0), 0); // nothing the device read before the image was made
    ::close(fd);
    const std::string strMount = disk.Folder() + "/walk";
    ASSERT_EQ(::mkdir(strMount.c_str(), 0755), 0);
    ASSERT_EQ(::mount(disk.Device().c_str(), strMount.c_str(), "ext4", MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    struct CUnmount
    {
        std::string strPath;
        ~CUnmount() { ::umount(strPath.c_str()); }
    } unmount{strMount};
    ASSERT_TRUE(disk.SetLatency(5000));
    testsupport::FaultDiskCounts before;
    ASSERT_TRUE(disk.Counts(&before));
    testsupport::CTreeDrive drive(strMount);
    Result r;
    testsupport::FaultDiskCounts after;
    const CTwoCores cores;
    {
        ASSERT_LE(before.nMaxInFlight, cores.WalkersAtStart()) << "the mount alone had more";
        r = Survey(drive.DrivePath(), 0);
        ASSERT_TRUE(disk.Counts(&after));
    }
    ASSERT_TRUE(disk.SetLatency(0));
    EXPECT_GT(after.nMaxInFlight, cores.WalkersAtStart());
    EXPECT_GT(after.nReads, before.nReads) << "the walk was not cold";
    ExpectSame(r, Reference(strMount));
    EXPECT_EQ(r.nFiles[0] + r.nFiles[1] + r.nFiles[2] + r.nFiles[3], 16 * 8 * 3 * 2);
}

// A folder whose directory block the disk cannot read: the listing fails with
// EIO, and the survey says which folder it lost to the drive rather than
// answering buckets without it. The other folders are still counted.
TEST_F(FileSurveyReal, AFolderLostToAnUnreadableBlockIsNamedWithTheDrivesError)
{
    const std::string strWhy = testsupport::FaultDiskUnavailable();
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(m_tree.AddFile("b/f" + std::to_string(i), 20000));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(m_tree.AddFile("a/g" + std::to_string(i), 3000));
    testsupport::FaultDiskOptions options;
    options.bExt4 = false;
    testsupport::CFaultDisk disk(options);
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    ASSERT_EQ(
        std::system(("mkfs.ext4 -q -F -b 4096 -E lazy_itable_init=0,lazy_journal_init=0 -d '" +
                     m_tree.Root() + "' '" + disk.Image() + "'")
                        .c_str()),
        0);
    const int fd = ::open(disk.Device().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ioctl(fd, BLKFLSBUF, 0), 0);
    ::close(fd);
    const std::string strMount = disk.Folder() + "/walk";
    ASSERT_EQ(::mkdir(strMount.c_str(), 0755), 0);
    ASSERT_EQ(::mount(disk.Device().c_str(), strMount.c_str(), "ext4", MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    struct CUnmount
    {
        std::string strPath;
        ~CUnmount() { ::umount(strPath.c_str()); }
    } unmount{strMount};
    // The mount read the root folder; /b's own block has not been read yet.
    ASSERT_TRUE(disk.FailFileRange(strMount + "/b", 0, 4096));
    testsupport::CTreeDrive drive(strMount);
    for (const unsigned nThreads : {1u, 4u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        SetSurveyThreads(nThreads);
        const CSurveyStats stats =
            CFileSurvey(testsupport::FreshRun()).Run(nullptr, drive.DrivePath());
        SetSurveyThreads(0);
        EXPECT_EQ(stats.nLostErrno, EIO) << std::strerror(stats.nLostErrno);
        EXPECT_EQ(stats.strLostPath, drive.DrivePath("b"));
        EXPECT_EQ(stats.nSkippedFolders, 0u) << "lost, not refused";
        EXPECT_EQ(stats.nFiles[1], 10) << "the folders that could be read are counted";
        EXPECT_EQ(SurveyLostReason(stats),
                  "The drive stopped delivering data while its folders were listed: "
                  "Input/output error (at " +
                      drive.DrivePath("b") + ")");
    }
    testsupport::FaultDiskCounts counts;
    ASSERT_TRUE(disk.Counts(&counts));
    EXPECT_GT(counts.nFailed, 0u) << "the walk never met the bad block";
}
