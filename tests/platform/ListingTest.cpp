// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux listing backend on real folders: names as bytes, sizes from the
// metadata, links never followed, drive paths mapped name by name, and no
// descent into another volume.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ListingTestSupport.h"
#include "platform/Listing.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"
#include "support/core/TreeDrive.h"

namespace
{

// Names in the order readdir gives them, "." and ".." left out.
std::vector<std::string> ReaddirOrder(const std::string& strPath)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, which then fails the comparison with a
    // listing that delivered names.
    if (DIR* d = opendir(strPath.c_str()))
    {
        // The order is the kernel's own and is not sorted, so the folder must not change between
        // this pass and the listing it is compared with.
        while (const dirent* e = readdir(d))
            if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
                names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST_F(LinuxListing, ListsRawNamesAndOwnSizesWithoutFollowingLinks)
{
    // A hex escape takes in every hex digit that follows it, so the '-' and the '.' after the
    // escapes also end them.
    const std::string strOdd = "caf\xe9-\xff\xfe.bin"; // Latin-1, not UTF-8
    // The file inside sub must not show up in the result: a listing covers one level only.
    ASSERT_TRUE(m_tree.AddFile("a", 3000) && m_tree.AddFile("zero", 0) &&
                m_tree.AddFile(strOdd, 70) && m_tree.AddFile("sub/inner", 5));
    // Four kinds of link: to a folder, to itself, to the folder being listed, and to nothing.
    // Followed, the first and third would look like folders and the other two would give an error.
    ASSERT_EQ(symlink("sub", m_tree.Path("toSub").c_str()), 0);
    ASSERT_EQ(symlink("loop", m_tree.Path("loop").c_str()), 0);
    ASSERT_EQ(symlink(".", m_tree.Path("dot").c_str()), 0);
    ASSERT_EQ(symlink("nowhere/x", m_tree.Path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(m_tree.Path("pipe").c_str(), 0600), 0);
    testsupport::CTreeDrive drive(m_tree.Root());
    ASSERT_TRUE(drive.Valid());

    platform::IListingBackend& backend = platform::LinuxListingBackend();
    int nErr = 0;
    const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath(), &nErr);
    ASSERT_NE(h, platform::kInvalidFolder) << nErr;
    std::map<std::string, Seen> seen;
    std::vector<std::string> order;
    EXPECT_TRUE(List(h, &seen, &order));
    // The handle has to be closed before TearDown, which compares the number of open descriptors
    // with the one taken in SetUp.
    backend.CloseFolder(h);

    // A folder's own size is not asked for: the listing says it is a folder.
    // Links and the FIFO are what they are, no files, without a size.
    const std::map<std::string, Seen> expected = {
        {"a", {false, 3000}},      {"zero", {false, 0}},           {strOdd, {false, 70}},
        {"sub", {true, 0}},        {"toSub", {false, 0, true}},    {"loop", {false, 0, true}},
        {"dot", {false, 0, true}}, {"dangling", {false, 0, true}}, {"pipe", {false, 0, true}}};
    // Whole maps are compared, so a missing name, an extra one such as "." or a wrong size or kind
    // each fail here.
    EXPECT_EQ(seen, expected);
    // The map has lost the order of delivery, so it is checked apart, against a second pass over
    // the same unchanged folder.
    EXPECT_EQ(order, ReaddirOrder(m_tree.Root()));
}

TEST_F(LinuxListing, DrivePathsOpenNameByNameAndRefuseWhatIsNoFolderOfTheDrive)
{
    ASSERT_TRUE(m_tree.AddFile("sub/deeper/f", 12) && m_tree.AddFile("a", 1));
    ASSERT_EQ(symlink("sub", m_tree.Path("toSub").c_str()), 0);
    testsupport::CTreeDrive drive(m_tree.Root());
    ASSERT_TRUE(drive.Valid());
    // A letter that differs from the drive's own: Q, or R if the drive already has Q.
    const char cOther = drive.Letter() == 'Q' ? 'R' : 'Q';
    platform::IListingBackend& backend = platform::LinuxListingBackend();

    // Four spellings of one folder: plain, with a doubled and a trailing slash, with a leading
    // ".", and with the drive letter in lower case (Q becomes q). Each must list the single file f
    // of 12 bytes.
    for (const std::string& strPath :
         {drive.DrivePath("sub/deeper"), drive.DrivePath("sub//deeper/"),
          drive.DrivePath("./sub/deeper"),
          std::string(1, static_cast<char>(drive.Letter() - 'A' + 'a')) + ":/sub/deeper"})
    {
        int nErr = 0;
        const platform::FolderHandle h = backend.OpenFolder(strPath, &nErr);
        ASSERT_NE(h, platform::kInvalidFolder) << strPath << ": " << nErr;
        std::map<std::string, Seen> seen;
        EXPECT_TRUE(List(h, &seen));
        EXPECT_EQ(seen, (std::map<std::string, Seen>{{"f", {false, 12}}})) << strPath;
        backend.CloseFolder(h);
    }

    // ENOTDIR stands for a file or a link met on the way, even a link that leads to a folder.
    // EINVAL stands for the form of the path: a ".." (though sub/../sub would end at a real
    // folder), no drive letter, or no slash after the drive.
    const struct
    {
        std::string strPath;
        int nErr;
    } refused[] = {{drive.DrivePath("missing"), ENOENT},
                   {drive.DrivePath("a"), ENOTDIR},
                   {drive.DrivePath("toSub"), ENOTDIR},
                   {drive.DrivePath("toSub/deeper"), ENOTDIR},
                   {drive.DrivePath("sub/../sub"), EINVAL},
                   {std::string(1, cOther) + ":", ENOENT},
                   {"sub/deeper", EINVAL},
                   {drive.DrivePath() + "sub", EINVAL}};
    for (const auto& c : refused)
    {
        // Reset for each case, so that a refusal which sets no error shows as 0 and not as the
        // error of the case before.
        int nErr = 0;
        EXPECT_EQ(backend.OpenFolder(c.strPath, &nErr), platform::kInvalidFolder) << c.strPath;
        EXPECT_EQ(nErr, c.nErr) << c.strPath;
    }

    int nErr = 0;
    const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath(), &nErr);
    ASSERT_NE(h, platform::kInvalidFolder);
    // OpenSubFolder takes a single name below an open folder, so ".." and a name with a slash are
    // refused with EINVAL, although sub/deeper exists.
    for (const auto& [pszName, nExpected] :
         {std::pair{"toSub", ENOTDIR}, std::pair{"a", ENOTDIR}, std::pair{"..", EINVAL},
          std::pair{"sub/deeper", EINVAL}, std::pair{"missing", ENOENT}})
    {
        EXPECT_EQ(backend.OpenSubFolder(h, pszName, &nErr), platform::kInvalidFolder) << pszName;
        EXPECT_EQ(nErr, nExpected) << pszName;
    }
    backend.CloseFolder(h);
}

TEST_F(LinuxListing, EntryRemovedBetweenListingAndStatIsLeftOut)
{
    for (const char* pszName : {"v/1", "v/2", "v/3", "v/4"})
        ASSERT_TRUE(m_tree.AddFile(pszName, 10));
    testsupport::CTreeDrive drive(m_tree.Root());
    platform::IListingBackend& backend = platform::LinuxListingBackend();
    int nErr = 0;
    const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath("v"), &nErr);
    ASSERT_NE(h, platform::kInvalidFolder);
    // The four names come in one buffer; the first visit removes the other three.
    std::vector<std::string> delivered;
    // Entries that vanish during the listing are no failure of it: List must still return true.
    EXPECT_TRUE(backend.List(
        h,
        [&](const platform::ListEntry& e)
        {
            // Only the first visit deletes, and it spares the entry being delivered. If "3" comes
            // first, then 1, 2 and 4 are unlinked before their sizes are asked for.
            if (delivered.empty())
                for (const char* pszName : {"1", "2", "3", "4"})
                    if (e.name != pszName)
                        unlink(m_tree.Path(std::string("v/") + pszName).c_str());
            delivered.emplace_back(e.name);
            return true;
        },
        &nErr));
    backend.CloseFolder(h);
    // The count is checked and not the name, since which of the four comes first depends on the
    // file system.
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(LinuxListing, FolderDeeperThanPathMaxOpensAndLists)
{
    // Made by handles, since its whole path is too long for any call.
    const std::string strName(200, 'd');
    int fd = open(m_tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string strRelative;
    // With a PATH_MAX of 4096 this is 20 + 5 = 25 levels, so the relative path has 25 * 200 + 24 =
    // 5024 characters.
    const int nLevels = PATH_MAX / 200 + 5;
    for (int i = 0; i < nLevels; ++i)
    {
        ASSERT_EQ(mkdirat(fd, strName.c_str(), 0755), 0);
        const int fdNext = openat(fd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The parent is closed before the new handle is checked, so one descriptor at most is
        // carried from level to level.
        close(fd);
        ASSERT_GE(fdNext, 0);
        fd = fdNext;
        strRelative += (i ? "/" : "") + strName;
    }
    const int fdFile = openat(fd, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fdFile, 0);
    ASSERT_EQ(write(fdFile, "12345", 5), 5);
    close(fdFile);
    close(fd);
    // Guards the premise: with a shorter path the test would pass without showing anything about
    // the limit.
    ASSERT_GT(strRelative.size(), static_cast<std::size_t>(PATH_MAX));

    {
        // The inner block ends the drive before the tree below it is removed.
        testsupport::CTreeDrive drive(m_tree.Root());
        platform::IListingBackend& backend = platform::LinuxListingBackend();
        int nErr = 0;
        // The path as a whole is too long for a single open call, so this succeeds only if the
        // backend walks it in shorter parts.
        const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath(strRelative), &nErr);
        ASSERT_NE(h, platform::kInvalidFolder) << nErr;
        std::map<std::string, Seen> seen;
        EXPECT_TRUE(List(h, &seen));
        backend.CloseFolder(h);
        EXPECT_EQ(seen, (std::map<std::string, Seen>{{"bottom", {false, 5}}}));
    }
    // The temporary tree's own removal goes by whole paths; rm goes by handles.
    EXPECT_EQ(std::system(("rm -rf '" + m_tree.Path(strName) + "'").c_str()), 0);
}

TEST_F(LinuxListing, BindMountOfTheSameFileSystemIsAnotherVolumeToo)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "skipped: needs root to mount";
    ASSERT_TRUE(m_tree.AddFile("sub/f", 3) && m_tree.AddFolder("again"));
    const testsupport::CBindMount bind(m_tree.Path("sub"), m_tree.Path("again"));
    ASSERT_TRUE(bind.Mounted()) << bind.Errno();
    struct stat a
    {
    }, b{};
    // Both sides report the same st_dev, so comparing device numbers cannot tell the mount from a
    // plain folder. The EXDEV expected below has to come from something that knows about mounts.
    ASSERT_EQ(stat(m_tree.Path("sub").c_str(), &a), 0);
    ASSERT_EQ(stat(m_tree.Path("again").c_str(), &b), 0);
    ASSERT_EQ(a.st_dev, b.st_dev) << "the same device on both sides";
    testsupport::CTreeDrive drive(m_tree.Root());
    platform::IListingBackend& backend = platform::LinuxListingBackend();
    int nErr = 0;
    const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath(), &nErr);
    ASSERT_NE(h, platform::kInvalidFolder);
    // The same folder opens under its own name, which shows that the refusal of "again" is due to
    // the mount and not to what it holds.
    const platform::FolderHandle hSub = backend.OpenSubFolder(h, "sub", &nErr);
    EXPECT_NE(hSub, platform::kInvalidFolder);
    backend.CloseFolder(hSub);
    EXPECT_EQ(backend.OpenSubFolder(h, "again", &nErr), platform::kInvalidFolder);
    EXPECT_EQ(nErr, EXDEV);
    backend.CloseFolder(h);
}

// A file of nSize bytes with no block written.
bool SparseFile(const std::string& strPath, off_t nSize)
{
    const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Growing an empty file with ftruncate sets its size and writes no data, which keeps thousands
    // of files cheap while their metadata still gives nSize.
    const bool bOk = ftruncate(fd, nSize) == 0;
    close(fd);
    return bOk;
}

// Help for a listing of many files: stand-ins that run the pieces offered on
// threads of their own at once, never, or only once the listing has ended.
class CStandInHelp final : public platform::IListingHelp
{
public:
    enum class EWhen
    {
        kAtOnce,
        kNever,
        kAfterwards,
    };
    explicit CStandInHelp(EWhen when) : m_when(when) {}
    // Destroying a std::thread that is still joinable ends the program, so the threads are joined
    // even when a test leaves early.
    ~CStandInHelp() override { Join(); }
    // Every offer is counted, whatever becomes of it. With kNever the piece is then dropped
    // without being run, so the listing has to do that work itself.
    void Offer(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        ++m_nOffered;
        if (m_when == EWhen::kAtOnce)
            m_threads.emplace_back(std::move(work));
        else if (m_when == EWhen::kAfterwards)
            m_later.push_back(std::move(work));
    }
    // Does something only for kAfterwards, since the other modes leave m_later empty. It takes no
    // lock, so call it once no further offers can come.
    void RunLater()
    {
        for (std::function<void()>& work : m_later)
            m_threads.emplace_back(std::move(work));
        m_later.clear();
    }
    void Join()
    {
        for (std::thread& t : m_threads)
            t.join();
        // Emptied so that a second call, such as the destructor's, finds nothing: joining a thread
        // twice throws.
        m_threads.clear();
    }
    int Offered() const { return m_nOffered; }

private:
    const EWhen m_when;
    std::mutex m_mutex;
    int m_nOffered = 0;
    std::vector<std::thread> m_threads;
    std::vector<std::function<void()>> m_later;
};

// A folder of thousands of files (several buffers of entries) among links, a
// FIFO and sub-folders: with help the listing delivers what it delivers
// without, in the same order with the same sizes, whatever the help does with
// the pieces offered.
TEST_F(LinuxListing, ManyFilesListTheSameWithHelpThatRunsThePiecesOrNot)
{
    constexpr int kFiles = 4000;
    ASSERT_EQ(mkdir(m_tree.Path("many").c_str(), 0755), 0);
    // 37 shares no factor with 100000, so all 4000 sizes differ and a size given to the wrong name
    // is noticed.
    for (int i = 0; i < kFiles; ++i)
        ASSERT_TRUE(SparseFile(m_tree.Path("many/file-" + std::to_string(i) + ".dat"),
                               static_cast<off_t>(i) * 37 % 100000));
    ASSERT_TRUE(m_tree.AddFile("many/sub/inner", 5) && m_tree.AddFile("many/sub2/inner", 5));
    ASSERT_EQ(symlink("file-1.dat", m_tree.Path("many/link").c_str()), 0);
    ASSERT_EQ(mkfifo(m_tree.Path("many/pipe").c_str(), 0600), 0);
    testsupport::CTreeDrive drive(m_tree.Root());
    ASSERT_TRUE(drive.Valid());
    platform::IListingBackend& backend = platform::LinuxListingBackend();

    const auto listed = [&](std::map<std::string, Seen>* pSeen, std::vector<std::string>* pOrder)
    {
        int nErr = 0;
        const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath("many"), &nErr);
        EXPECT_NE(h, platform::kInvalidFolder) << nErr;
        EXPECT_TRUE(List(h, pSeen, pOrder));
        backend.CloseFolder(h);
    };
    // The listing without help is the reference for the runs below, so it is first checked by
    // itself against known entries and readdir.
    std::map<std::string, Seen> alone;
    std::vector<std::string> aloneOrder;
    listed(&alone, &aloneOrder);
    // The four besides the files are sub, sub2, link and pipe.
    ASSERT_EQ(alone.size(), static_cast<std::size_t>(kFiles + 4));
    // 3999 * 37 = 147963, which leaves 47963.
    EXPECT_EQ(alone.at("file-3999.dat"), (Seen{false, 3999u * 37 % 100000}));
    EXPECT_EQ(alone.at("link"), (Seen{false, 0, true}));
    EXPECT_EQ(alone.at("sub"), (Seen{true, 0}));
    EXPECT_EQ(aloneOrder, ReaddirOrder(m_tree.Path("many")));

    using EWhen = CStandInHelp::EWhen;
    for (const EWhen when : {EWhen::kAtOnce, EWhen::kNever, EWhen::kAfterwards})
    {
        SCOPED_TRACE("help " + std::to_string(static_cast<int>(when)));
        CStandInHelp help(when);
        std::map<std::string, Seen> seen;
        std::vector<std::string> order;
        {
            // The help is in place for the listing only. The scope ends before RunLater, so
            // nothing is offered while the kept pieces are started.
            const platform::CScopedListingHelp scope(help);
            listed(&seen, &order);
        }
        // Work run after the listing ended finds nothing left to do.
        help.RunLater();
        // Waits for the pieces of both running modes before the results are compared.
        help.Join();
        // Without an offer the three modes would not differ and the comparisons below would prove
        // nothing about help.
        EXPECT_GT(help.Offered(), 0);
        EXPECT_EQ(seen, alone);
        EXPECT_EQ(order, aloneOrder);
    }

    // A few dozen files are stat'ed as they are delivered: nothing offered.
    CStandInHelp help(EWhen::kAtOnce);
    std::map<std::string, Seen> seen;
    {
        const platform::CScopedListingHelp scope(help);
        int nErr = 0;
        // This folder holds one file, inner, far below the number for which help is worth asking.
        const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath("many/sub"), &nErr);
        ASSERT_NE(h, platform::kInvalidFolder) << nErr;
        EXPECT_TRUE(List(h, &seen));
        backend.CloseFolder(h);
    }
    EXPECT_EQ(help.Offered(), 0);
    EXPECT_EQ(seen.size(), 1u);
}

} // namespace
