// SPDX-License-Identifier: GPL-3.0-or-later
// The survey over real folders through the Linux listing: the same folders in
// the same order and the same statistics as an independent walk, on one
// thread and on several, and the odd things a real drive holds.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/FileSurvey.h"
#include "FileSurveyRealTestSupport.h"
#include "support/core/AsNobody.h"
#include "support/core/FreshRun.h"
#include "support/core/TempTree.h"
#include "support/core/TreeDrive.h"

namespace
{

// Builds real folder trees under m_tree, runs the survey over them through a CTreeDrive and
// compares what it reports with an expectation. Where whole paths reach everything, that
// expectation comes from Reference, so it follows the order in which the file system itself lists
// names. The cases with over-long paths, folders removed during the walk and refused access work
// out their counts by hand instead. All but the removal case repeat on several thread counts,
// because neither the folder order nor the sums may depend on how the work was divided.
TEST_F(FileSurveyReal, SameFoldersOrderAndStatisticsAsTheFileSystemOnAnyThreadCount)
{
    BuildMixedTree();
    testsupport::CTreeDrive drive(m_tree.Root());
    ASSERT_TRUE(drive.Valid());
    const Result expected = Reference(m_tree.Root());
    // Guards against comparing two nearly empty results: BuildMixedTree makes 6 folders d0 to d5
    // with 5 below each, plus the chain of 3 under "empty", 39 in all.
    ASSERT_GT(expected.folders.size(), 30u);
    for (const unsigned nThreads : {1u, 2u, 8u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        ExpectSame(Survey(drive.DrivePath(), nThreads), expected);
        // Without a sink no folders are recorded, so only the statistics can be compared.
        ExpectSame(Survey(drive.DrivePath(), nThreads, false), expected, false);
    }
    // A folder as the start: its own folders at level 0.
    ExpectSame(Survey(drive.DrivePath("d2"), 4), Reference(m_tree.Path("d2")));
}

// A folder of thousands of files is stat'ed in pieces by the threads that
// wait for a folder: still every file once, in its folder, in its bucket.
TEST_F(FileSurveyReal, FolderOfThousandsOfFilesSharedOutCountsEachFileOnce)
{
    ASSERT_EQ(mkdir(m_tree.Path("big").c_str(), 0755), 0);
    for (int i = 0; i < 5000; ++i)
    {
        // Sizes of every bucket, no block written.
        const int fd = open(m_tree.Path("big/f" + std::to_string(i)).c_str(),
                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the size without writing data. The sizes climb in steps of 211 bytes:
        // files 0 to 4 (0 to 844 bytes) land in bucket 0, and file 4970 (1048670 bytes) is the
        // first in bucket 6.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(i) * 211 % 1500000), 0);
        close(fd);
    }
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(
            m_tree.AddFile("small" + std::to_string(i % 4) + "/g" + std::to_string(i), 900));
    // Puts a folder among the thousands of files, so "big" has both files to share out and a
    // folder to descend into, whose bytes must not be added to those of "big".
    ASSERT_TRUE(m_tree.AddFile("big/deeper/h", 7000));
    testsupport::CTreeDrive drive(m_tree.Root());
    ASSERT_TRUE(drive.Valid());
    const Result expected = Reference(m_tree.Root());
    for (const unsigned nThreads : {1u, 2u, 8u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        ExpectSame(Survey(drive.DrivePath(), nThreads), expected);
        ExpectSame(Survey(drive.DrivePath(), nThreads, false), expected, false);
    }
}

// A backup stores a link, a FIFO or a socket as what it is and reads no data
// of it: none of them is a file of a bucket, each is counted apart.
TEST_F(FileSurveyReal, LinksFifosAndSocketsAreNoFilesAndNamesStayBytes)
{
    // Neither name is valid UTF-8; a conversion anywhere on the way to the sink would change the
    // bytes and fail the comparison below.
    const std::string strOddFile = "\xff\xfe-latin1-caf\xe9";
    const std::string strOddFolder = "dossier-\xe9t\xe9";
    ASSERT_TRUE(m_tree.AddFile("a/file", 2000) && m_tree.AddFile(strOddFile, 3000) &&
                m_tree.AddFile(strOddFolder + "/inside", 6000));
    // Following "a/loop" or "a/up" would lead back into folders already being walked, and "self"
    // can't be resolved at all, so the walk has to look at the links themselves.
    ASSERT_EQ(symlink(".", m_tree.Path("a/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", m_tree.Path("a/up").c_str()), 0);
    ASSERT_EQ(symlink("self", m_tree.Path("self").c_str()), 0);
    ASSERT_EQ(symlink("a", m_tree.Path("toA").c_str()), 0);
    ASSERT_EQ(symlink("a/file", m_tree.Path(strOddFolder + "/toFile").c_str()), 0);
    ASSERT_EQ(mkfifo(m_tree.Path("a/pipe").c_str(), 0600), 0);
    const int fdSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fdSocket, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string strSocket = m_tree.Path("sock");
    // sun_path is a fixed array and the copy below includes the terminating zero, hence strictly
    // less than its size.
    ASSERT_LT(strSocket.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, strSocket.c_str(), strSocket.size() + 1);
    // bind is what creates the socket's name in the folder; the name stays there after the
    // descriptor is closed.
    ASSERT_EQ(::bind(fdSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fdSocket);
    testsupport::CTreeDrive drive(m_tree.Root());
    for (const unsigned nThreads : {1u, 4u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        const Result r = Survey(drive.DrivePath(), nThreads);
        EXPECT_EQ(r.nFiles[0], 0) << "no link, FIFO or socket in bucket 0";
        // 2000 and 3000 bytes fall in bucket 1 (1024 up to 5119), 6000 bytes in bucket 2 (5120 up
        // to 10239).
        EXPECT_EQ(r.nFiles[1], 2);
        EXPECT_EQ(r.nFiles[2], 1);
        EXPECT_EQ(r.dTotalKB, (2000.0 + 3000 + 6000) / 1024);
        // Five symbolic links, one FIFO and one socket.
        EXPECT_EQ(r.nNotFiles, 7u);
        ExpectSame(r, Reference(m_tree.Root()));
        std::size_t nOdd = 0;
        for (const auto& [name, nLevel] : r.folders)
            nOdd += name == strOddFolder && nLevel == 0;
        EXPECT_EQ(nOdd, 1u);
    }
}

// The tree is made, and later checked, without whole paths: the system calls refuse a path longer
// than PATH_MAX, so Reference could not reach the bottom and the expected numbers are derived from
// nLevels.
TEST_F(FileSurveyReal, PathsDeeperThanPathMaxAreWalked)
{
    const std::string strName(200, 'n');
    int fd = open(m_tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With a PATH_MAX of 4096 this is 20 + 5 = 25 levels; each adds 201 bytes with its slash,
    // about 5025 bytes in total and so past the limit.
    const int nLevels = PATH_MAX / 200 + 5;
    for (int i = 0; i < nLevels; ++i)
    {
        ASSERT_EQ(mkdirat(fd, strName.c_str(), 0755), 0);
        // A side branch at every level keeps handles of several levels open.
        ASSERT_EQ(mkdirat(fd, "side", 0755), 0);
        // The next level is opened relative to the current handle before that handle is closed, so
        // one short name at a time is enough at any depth.
        const int fdNext = openat(fd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(fdNext, 0);
        fd = fdNext;
    }
    const int fdFile = openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fdFile, 0);
    ASSERT_EQ(ftruncate(fdFile, 2048), 0);
    close(fdFile);
    close(fd);
    {
        testsupport::CTreeDrive drive(m_tree.Root());
        for (const unsigned nThreads : {1u, 4u})
        {
            SCOPED_TRACE("threads " + std::to_string(nThreads));
            const Result r = Survey(drive.DrivePath(), nThreads);
            EXPECT_EQ(r.nFiles[1], 1);
            EXPECT_EQ(r.dTotalKB, 2.0);
            // Each level holds the long name and "side", so 25 levels give 50 folders; the first
            // level counts as 0, which makes the deepest 24.
            ASSERT_EQ(r.folders.size(), static_cast<std::size_t>(2 * nLevels));
            int nDeepest = 0;
            for (const auto& [name, nLevel] : r.folders)
                nDeepest = std::max(nDeepest, nLevel);
            EXPECT_EQ(nDeepest, nLevels - 1);
        }
    }
    // The command names only the first long folder, which is still a short path; rm descends from
    // there by itself.
    EXPECT_EQ(std::system(("rm -rf '" + m_tree.Path(strName) + "'").c_str()), 0);
}

// Whichever of the four folders the file system lists first survives, so the checks rely on
// positions and levels and not on a particular name.
TEST_F(FileSurveyReal, FolderRemovedDuringTheWalkStillShowsButAddsNothing)
{
    for (const char* pszFolder : {"p", "q", "r", "s"})
        ASSERT_TRUE(m_tree.AddFile(std::string(pszFolder) + "/sub/f", 100) &&
                    m_tree.AddFile(std::string(pszFolder) + "/g", 100));
    testsupport::CTreeDrive drive(m_tree.Root());
    // The first folder to arrive removes the others, already listed but not yet entered.
    class CRemovingSink : public IFolderSink
    {
    public:
        explicit CRemovingSink(const testsupport::CTempTree& tree) : m_tree(tree) {}
        void AddItem(std::string_view strName, int nLevel, bool) override
        {
            folders.emplace_back(std::string(strName), nLevel);
            // AddItem is called while the walk is still running, so the removal takes effect in
            // the middle of it. The size test limits it to the first folder reported.
            if (folders.size() == 1)
                for (const char* pszFolder : {"p", "q", "r", "s"})
                    if (strName != pszFolder)
                        std::system(("rm -rf '" + m_tree.Path(pszFolder) + "'").c_str());
        }
        Folders folders;

    private:
        const testsupport::CTempTree& m_tree;
    } sink(m_tree);
    // With a single thread no other walker can have entered a sibling before the sink removes it.
    // TearDown puts the setting back.
    SetSurveyThreads(1);
    CFileSurvey survey(testsupport::FreshRun());
    const CSurveyStats stats = survey.Run(&sink, drive.DrivePath());
    // The survivor, its "sub" and the three removed siblings. "sub" comes second because a
    // folder's contents are reported before its next sibling.
    ASSERT_EQ(sink.folders.size(), 5u);
    EXPECT_EQ(sink.folders[1], (std::pair<std::string, int>{"sub", 1}));
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_EQ(sink.folders[i].second, 0);
    // Only the survivor's "g" and "sub/f" remain to be counted, 100 bytes each.
    EXPECT_EQ(stats.nFiles[0], 2);
    EXPECT_EQ(stats.dTotalKB, 200.0 / 1024);
}

// Root reads every folder, so the walk runs in a child that has given up root.
TEST_F(FileSurveyReal, UnreadableFoldersAddNothingButStillShow)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: needs root to drop to another user";
    ASSERT_TRUE(m_tree.AddFile("own", 100) && m_tree.AddFile("open/f", 200) &&
                m_tree.AddFile("locked/f", 300) && m_tree.AddFolder("locked/deeper") &&
                m_tree.AddFile("listonly/f", 400) && m_tree.AddFile("listonly/inner/f", 500) &&
                m_tree.AddFile("enteronly/f", 600));
    // Mode 0444 lets the names be listed but refuses a stat of anything inside; 0111 allows
    // entering but no listing. The empty name stands for the root of the tree, which the other
    // user must be able to read and enter.
    const struct
    {
        const char* pszFolder;
        mode_t mode;
    } modes[] = {
        {"", 0755}, {"open", 0755}, {"locked", 0}, {"listonly", 0444}, {"enteronly", 0111}};
    for (const auto& m : modes)
        ASSERT_EQ(chmod(m_tree.Path(m.pszFolder).c_str(), m.mode), 0) << m.pszFolder;
    // What the other user can see: the root's folders and, inside "listonly", the name "inner".
    Folders expected;
    {
        // The order is taken from readdir, since the survey has to report the folders in that same
        // order.
        DIR* d = opendir(m_tree.Root().c_str());
        ASSERT_NE(d, nullptr);
        while (const dirent* e = readdir(d))
        {
            const std::string name = e->d_name;
            if (name == "." || name == ".." || name == "own")
                continue;
            expected.emplace_back(name, 0);
            if (name == "listonly")
                expected.emplace_back("inner", 1);
        }
        closedir(d);
    }
    testsupport::CTreeDrive drive(m_tree.Root());

    for (const unsigned nThreads : {1u, 4u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        const auto asNobody = [&]
        {
            std::string out = "refused";
            // If the child can still read "locked", the privileges were not dropped and the walk
            // would prove nothing; "refused" then stays in the output and the comparison fails.
            if (access(m_tree.Path("locked").c_str(), R_OK) != 0)
            {
                const Result r = Survey(drive.DrivePath(), nThreads);
                out.clear();
                for (int i = 0; i < 7; ++i)
                    out += std::to_string(r.nFiles[i]) + " ";
                // The child hands its findings back as text, so counts, bytes and folders are
                // flattened into one string for the parent to compare.
                out += std::to_string(r.dTotalKB * 1024) + "\n";
                for (const auto& [name, nLevel] : r.folders)
                    out += name + " " + std::to_string(nLevel) + "\n";
            }
            return out;
        };
        const auto [nStatus, got] = testsupport::RunAsNobody(asNobody);
        ASSERT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
        // Only "own" (100 bytes) and "open/f" (200 bytes) can be measured: both in bucket 0, 300
        // bytes together.
        std::string want = "2 0 0 0 0 0 0 " + std::to_string(300.0) + "\n";
        for (const auto& [name, nLevel] : expected)
            want += name + " " + std::to_string(nLevel) + "\n";
        EXPECT_EQ(got, want);
    }
    for (const auto& m : modes)
        chmod(m_tree.Path(m.pszFolder).c_str(), 0755);
}

} // namespace
