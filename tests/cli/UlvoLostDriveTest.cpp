// SPDX-License-Identifier: GPL-3.0-or-later
// ulvo real on a drive that delivers nothing, or stops delivering: it fails
// with the window's reason on standard error and prints no report.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Volumes.h"
#include "support/core/AsNobody.h"
#include "support/core/FaultDisk.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;
using clitest::CProcessOptions;
using clitest::CProcessResult;

namespace
{

// ulvo real on the volume at strMountPoint, named by its letter in the
// test's own table, which ulvo sees too.
CProcessResult RunRealOn(const std::string& strProgram, const std::string& strMountPoint,
                         const CProcessOptions& options)
{
    platform::RefreshVolumes();
    const char cLetter = platform::LetterForMountPoint(strMountPoint);
    if (!cLetter)
        return CProcessResult();
    // No results database: the case run as nobody could not write one here.
    return clitest::RunProcess(strProgram, {"real", std::string{cLetter, ':'}, "--no-store"},
                               options);
}

bool WriteFile(const std::string& strPath, std::uint64_t nBytes, char cFill)
{
    std::error_code ec;
    fs::create_directories(fs::path(strPath).parent_path(), ec);
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string data(nBytes, cFill);
    const bool bOk = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                     ::fsync(fd) == 0;
    return ::close(fd) == 0 && bOk;
}

enum class EDrive
{
    kBadBlock,       // a fault disk with one block of one file unreadable
    kUnreadableFiles // a loop volume of 10,000 files only root may read, run as nobody
};

struct LostCase
{
    const char* pszName;
    EDrive nDrive;
    const char* pszErr;
};

void PrintTo(const LostCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class UlvoLostDrive : public ::testing::TestWithParam<LostCase>
{
};

TEST_P(UlvoLostDrive, FailsWithTheReasonAndNoReport)
{
    const LostCase& c = GetParam();
    const testsupport::COwnVolumes own; // for ulvo too
    std::unique_ptr<testsupport::CFaultDisk> pDisk;
    std::unique_ptr<testsupport::CLoopVolume> pVolume;
    std::string strMount;
    CProcessOptions options;
    // The program is run from a folder anyone may enter, wherever the build lies.
    const testsupport::CNobodyCopy ulvoCopy(clitest::UlvoPath());
    ASSERT_FALSE(ulvoCopy.Path().empty()) << "no copy of ulvo that nobody can run";
    const std::string strUlvo = ulvoCopy.Path();

    if (c.nDrive == EDrive::kBadBlock)
    {
        if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        pDisk = std::make_unique<testsupport::CFaultDisk>();
        ASSERT_TRUE(pDisk->Valid()) << pDisk->Error();
        strMount = pDisk->MountPoint();
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(WriteFile(strMount + "/data/f" + std::to_string(i), 1 << 20, 'a' + i));
        ASSERT_TRUE(pDisk->FailFileRange(strMount + "/data/f3", 1 << 19, 4096));
    }
    else
    {
        SKIP_UNLESS_LOOP_DEVICES();
        testsupport::LoopOptions loop;
        loop.nSizeBytes = 128ull << 20;
        pVolume = std::make_unique<testsupport::CLoopVolume>(loop);
        ASSERT_TRUE(pVolume->Valid()) << pVolume->Error();
        strMount = pVolume->MountPoint();
        const std::string strFolder = strMount + "/locked";
        ASSERT_TRUE(fs::create_directory(strFolder));
        // Listed with their sizes (the folder may be read), opened by no one but root.
        for (int i = 0; i < 10000; ++i)
        {
            const std::string strPath = strFolder + "/u" + std::to_string(i);
            const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0) << strPath;
            ASSERT_EQ(::ftruncate(fd, 4096), 0);
            ::close(fd);
        }
        options = clitest::AsNobody(ulvoCopy);
    }

    const CProcessResult r = RunRealOn(strUlvo, strMount, options);
    ASSERT_TRUE(r.bStarted);
    EXPECT_EQ(r.nExitCode, 1) << Describe(r);
    EXPECT_EQ(r.strErr, c.pszErr) << Describe(r);
    EXPECT_EQ(r.strOut, "") << "no report, no verdict";
    if (pDisk)
    {
        testsupport::FaultDiskCounts counts;
        ASSERT_TRUE(pDisk->Counts(&counts));
        EXPECT_GT(counts.nFailed, 0u) << "the run never met the bad block";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UlvoLostDrive,
    ::testing::Values(LostCase{"UnreadableBlock", EDrive::kBadBlock,
                               "ulvo: The drive stopped delivering data: Input/output error\n"},
                      // Not one byte read; then what was left out: the 10,000
                      // files and the volume's own lost+found, root's alone.
                      LostCase{"UnreadableFilesAsNobody", EDrive::kUnreadableFiles,
                               "ulvo: Problem during the test or not enough data\n"
                               "ulvo: 10,000 files (40,960,000 bytes) and 1 folder could not be "
                               "read.\n"}));

// ulvo estimate where the drive cannot read one folder's directory block:
// the survey would answer buckets without the folder's 200 files, so the
// run fails with the reason and prints no estimate.
TEST(UlvoLostDrive, EstimationOfAFolderLostToTheDriveFailsWithTheReason)
{
    if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const testsupport::COwnVolumes own; // for ulvo too
    testsupport::CFaultDisk disk;
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    const std::string strMount = disk.MountPoint();
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(WriteFile(strMount + "/b/f" + std::to_string(i), 20000, 'b'));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WriteFile(strMount + "/a/g" + std::to_string(i), 3000, 'a'));
    ::sync();
    ASSERT_TRUE(disk.FailFileRange(strMount + "/b", 0, 4096));
    // The folder's block is read again from the disk, not from the cache.
    const int fd = ::open(disk.Device().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, BLKFLSBUF, 0), 0);
    ::close(fd);

    CProcessResult r;
    std::string strDrive;
    for (int nTry = 0; nTry < 5; ++nTry)
    {
        platform::RefreshVolumes();
        const char cLetter = platform::LetterForMountPoint(strMount);
        ASSERT_NE(cLetter, 0);
        strDrive = std::string{cLetter, ':'};
        r = clitest::RunUlvo({"estimate", strDrive, "--json"});
        platform::RefreshVolumes();
        if (platform::LetterForMountPoint(strMount) == cLetter)
            break;
    }
    ASSERT_TRUE(r.bStarted);
    EXPECT_EQ(r.nExitCode, 1) << Describe(r);
    EXPECT_EQ(r.strErr, "ulvo: Problem during the full method test\n"
                        "ulvo: The drive stopped delivering data while its folders were listed: "
                        "Input/output error (at " +
                            strDrive + "/b)\n")
        << Describe(r);
    EXPECT_EQ(r.strOut, "") << "no estimate";
    testsupport::FaultDiskCounts counts;
    ASSERT_TRUE(disk.Counts(&counts));
    EXPECT_GT(counts.nFailed, 0u) << "the survey never met the bad block";
}

} // namespace
