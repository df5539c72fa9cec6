// The Real test without its page on real drives, through the Linux backends:
// a loop-device volume, and a network drive served by sshfs on this machine
// whose server stops in the middle of a run.
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Drive.h"
#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "core/SharedState.h"
#include "platform/FileReader.h"
#include "platform/Listing.h"
#include "platform/Volumes.h"
#include "support/core/LoopVolume.h"
#include "support/core/SshfsServer.h"
#include "support/core/TempTree.h"

namespace
{

using Paths = std::vector<std::string>;

// The same on a real file system through the Linux backends.
class RealTestOnVolume : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string strWhy = testsupport::LoopDevicesUnavailable();
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
        testsupport::LoopOptions options;
        options.nSizeBytes = 64ull << 20;
        m_pVolume = std::make_unique<testsupport::CLoopVolume>(options);
        ASSERT_TRUE(m_pVolume->Valid()) << m_pVolume->Error();
        platform::RefreshVolumes();
        const char cLetter = m_pVolume->Letter();
        ASSERT_NE(cLetter, 0);
        m_strDrive = std::string(1, cLetter) + ":";
        g_bAbort = 0;
        g_bCancel = false;
    }
    void TearDown() override
    {
        m_pVolume.reset();
        platform::RefreshVolumes();
    }

    bool Add(const std::string& strRelative, std::uint64_t nSize)
    {
        const std::filesystem::path p =
            std::filesystem::path(m_pVolume->MountPoint()) / strRelative;
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f)
            return false;
        std::vector<char> bytes(nSize, 'r');
        const bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && bOk;
    }

    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
    std::string m_strDrive;
};

// Removes a file just before it is opened, as another program could.
class CRemovingReader final : public platform::CFileReaderForwarder
{
public:
    CRemovingReader(std::string strVictim, std::string strNativePath)
        : CFileReaderForwarder(platform::LinuxFileReaderBackend()),
          m_strVictim(std::move(strVictim)), m_strNativePath(std::move(strNativePath))
    {
    }
    platform::FileHandle OpenFile(platform::FolderHandle hFolder, std::string_view strName,
                                  int* pErr) override
    {
        if (strName == m_strVictim)
            std::remove(m_strNativePath.c_str());
        return Inner().OpenFile(hFolder, strName, pErr);
    }

private:
    std::string m_strVictim;
    std::string m_strNativePath;
};

TEST_F(RealTestOnVolume, ReadsTheTickedFoldersOfARealDrive)
{
    ASSERT_TRUE(Add("top.txt", 5000));
    ASSERT_TRUE(Add("tiny", 1023));
    ASSERT_TRUE(Add("a/a1", 2048));
    ASSERT_TRUE(Add("a/b/b1", 3072));
    ASSERT_TRUE(Add("a/b/gone", 9000));
    ASSERT_TRUE(Add("c/c1", 300000));
    ASSERT_TRUE(Add("c/d/d1", 1024));
    std::error_code ec;
    std::filesystem::create_symlink("c1", std::filesystem::path(m_pVolume->MountPoint()) / "c/l",
                                    ec);
    ASSERT_FALSE(ec);

    CFolderTree tree;
    tree.AddRoot(m_strDrive, true);
    {
        CFileSurvey survey;
        survey.Run(&tree, m_strDrive);
    }
    Paths paths;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        paths.push_back(tree.FolderPath(i));
    // ext4 lists in hash order; the tree's order is the listing's.
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()),
              (std::set<std::string>{m_strDrive, m_strDrive + "/a", m_strDrive + "/a/b",
                                     m_strDrive + "/c", m_strDrive + "/c/d",
                                     m_strDrive + "/lost+found"}));

    CRemovingReader reader("gone", m_pVolume->MountPoint() + "/a/b/gone");
    platform::CScopedFileReaderBackend scope(reader);

    // Drive item and c/d ticked, the rest not: top.txt 4 + tiny 0 + d1 1.
    tree.SetCheck(0, true);
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        if (tree.FolderPath(i) == m_strDrive + "/c/d")
            tree.SetCheck(i, true);
    CRealProgress progress;
    CRealRun run = RunRealRead(tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_FALSE(run.bAborted);
    EXPECT_EQ(run.dTotalKB, 5);
    EXPECT_EQ(progress.nFiles.load(), 3u);
    EXPECT_EQ(progress.File(), "");

    // Everything: a1 2, b1 3 (gone is removed before it opens), c1 292, d1 1;
    // the link is not followed. A second run starts from zero.
    tree.SetCheckSubtree(0, true);
    run = RunRealRead(tree, m_strDrive, &progress);
    EXPECT_EQ(run.dTotalKB, 4 + 2 + 3 + 292 + 1);
    EXPECT_EQ(progress.nFiles.load(), 6u);
}

TEST_F(RealTestOnVolume, ReadsBelowThePathLimit)
{
    // 24 folders of 200-byte names: the deepest path is longer than PATH_MAX.
    const std::string strName(200, 'n');
    int fd = ::open(m_pVolume->MountPoint().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 24; ++i)
    {
        ASSERT_EQ(::mkdirat(fd, strName.c_str(), 0755), 0);
        const int fdNext = ::openat(fd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(fdNext, 0);
        fd = fdNext;
    }
    const int fdFile = ::openat(fd, "deep.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(fdFile, 0);
    const std::vector<char> bytes(70000, 'd');
    ASSERT_EQ(::write(fdFile, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fdFile);

    CFolderTree tree;
    tree.AddRoot(m_strDrive, true);
    {
        CFileSurvey survey;
        survey.Run(&tree, m_strDrive);
    }
    std::int32_t nDeepest = 0;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        if (tree.Level(i) > tree.Level(nDeepest))
            nDeepest = i;
    ASSERT_EQ(tree.Level(nDeepest), 23);
    ASSERT_GT(tree.FolderPath(nDeepest).size(), static_cast<std::size_t>(PATH_MAX));
    tree.SetCheck(nDeepest, true);
    CRealProgress progress;
    const CRealRun run = RunRealRead(tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_EQ(progress.nFiles.load(), 1u);
    EXPECT_EQ(run.dTotalKB, 68);
}

// Polls until done() holds; false after two minutes, so a fault shows as a
// failure rather than a hung test.
template <class Done> bool WaitUntil(Done done)
{
    for (int i = 0; i < 12000; ++i)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A network drive served on this machine: sshd on the loopback address only,
// mounted with sshfs, so it gets a letter as a remote volume.
class RealTestOnSshfs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_pServer = std::make_unique<testsupport::CSshfsServer>();
        ASSERT_TRUE(m_pServer->Valid()) << m_pServer->Error();
        m_strDir = m_pServer->Dir();
        // No directory cache, so every listing asks the server.
        ASSERT_TRUE(m_pServer->Mount("export", m_strDir + "/mnt", "dir_cache=no"))
            << "sshfs did not mount";
        platform::RefreshVolumes();
        m_cLetter = platform::LetterForMountPoint(m_strDir + "/mnt");
        ASSERT_NE(m_cLetter, 0);
        m_strDrive = std::string(1, m_cLetter) + ":";
        g_bAbort = 0;
        g_bCancel = false;
    }

    void TearDown() override
    {
        if (m_pServer)
        {
            m_pServer->Resume();
            EXPECT_TRUE(WaitUntil([] { return RealCallsAbandoned() == 0; }));
            m_pServer.reset();
        }
        platform::RefreshVolumes();
        g_bAbort = 0;
        g_bCancel = false;
    }

    void Signal(int nSignal) const
    {
        if (nSignal == SIGSTOP)
            m_pServer->Stop();
        else
            m_pServer->Resume();
    }

    bool Add(const std::string& strRelative, std::uint64_t nSize) const
    {
        const std::filesystem::path p = std::filesystem::path(m_strDir) / "export" / strRelative;
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f)
            return false;
        const std::vector<char> bytes(1 << 20, 's');
        bool bOk = true;
        for (std::uint64_t nLeft = nSize; nLeft > 0 && bOk;)
        {
            const std::size_t n = nLeft < bytes.size() ? nLeft : bytes.size();
            bOk = std::fwrite(bytes.data(), 1, n, f) == n;
            nLeft -= n;
        }
        return std::fclose(f) == 0 && bOk;
    }

    void BuildTree(CFolderTree* pTree) const
    {
        pTree->AddRoot(m_strDrive, true);
        CFileSurvey survey;
        survey.Run(pTree, m_strDrive);
    }

    std::unique_ptr<testsupport::CSshfsServer> m_pServer;
    std::string m_strDir;
    char m_cLetter = 0;
    std::string m_strDrive;
};

TEST_F(RealTestOnSshfs, NetworkDriveIsCataloguedAndTestedToAReport)
{
    ASSERT_TRUE(Add("top.txt", 5000));
    ASSERT_TRUE(Add("docs/a.bin", 300000));
    ASSERT_TRUE(Add("docs/old/b.bin", 2048));
    EXPECT_EQ(platform::GetDriveType(m_strDrive), platform::kDriveRemote);
    EnumerateDrives();
    const CDrive* pDrive = FindDriveByName("\\\\.\\" + m_strDrive);
    ASSERT_NE(pDrive, nullptr) << "the catalogue keeps the network drive";
    EXPECT_EQ(pDrive->m_driveType, platform::kDriveRemote);

    CFolderTree tree;
    BuildTree(&tree);
    ASSERT_EQ(tree.Count(), 3);
    tree.SetCheckSubtree(0, true);
    CRealProgress progress;
    const CRealRun run = RunRealRead(tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_FALSE(run.bGaveUp);
    EXPECT_FALSE(run.bAborted);
    EXPECT_EQ(run.dTotalKB, 4 + 292 + 2);
    EXPECT_EQ(progress.nFiles.load(), 3u);
    EXPECT_TRUE(RealRunMovesOn(run));
    const std::string strReport = FormatRealReport(m_strDrive, run.dTotalKB, run.dElapsed);
    EXPECT_NE(strReport.find("(0.29MB Processed)"), std::string::npos) << strReport;
}

// The server stops in the middle of a read, or of a listing: the run does not
// wait for it once the operator aborts, and the call it left behind ends when
// the server comes back.
// Data the server sent before it stopped can still answer a few calls from the
// socket and the page cache, so the test waits for a call that has really hung
// before it aborts: one that has been inside the drive for a while.
class CHangWatch
{
public:
    template <class Call> auto Around(Call call)
    {
        m_nEnteredNs = NowNs();
        auto result = call();
        m_nEnteredNs = 0;
        return result;
    }
    bool Hung() const
    {
        const std::int64_t n = m_nEnteredNs.load();
        return n != 0 && NowNs() - n > 300'000'000;
    }

private:
    static std::int64_t NowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::atomic<std::int64_t> m_nEnteredNs{0};
};

class CStoppingListing final : public platform::CListingForwarder
{
public:
    CStoppingListing(std::function<void()> stop, CHangWatch& watch)
        : CListingForwarder(platform::LinuxListingBackend()), m_stop(std::move(stop)),
          m_watch(watch)
    {
    }
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        if (++m_nLists == 1)
            m_stop();
        return m_watch.Around([&] { return Inner().List(h, visit, pErr); });
    }

private:
    std::function<void()> m_stop;
    CHangWatch& m_watch;
    std::atomic<int> m_nLists{0};
};

class CStoppingReader final : public platform::CFileReaderForwarder
{
public:
    CStoppingReader(std::function<void()> stop, CHangWatch& watch)
        : CFileReaderForwarder(platform::LinuxFileReaderBackend()), m_stop(std::move(stop)),
          m_watch(watch)
    {
    }
    bool Read(platform::FileHandle h, void* p, std::uint32_t n, std::uint32_t* pRead,
              int* pErr) override
    {
        if (++m_nReads == 3)
            m_stop();
        return m_watch.Around([&] { return Inner().Read(h, p, n, pRead, pErr); });
    }

private:
    std::function<void()> m_stop;
    CHangWatch& m_watch;
    std::atomic<int> m_nReads{0};
};

TEST_F(RealTestOnSshfs, StoppedServerInTheMiddleOfAReadOrAListing)
{
    ASSERT_TRUE(Add("big.bin", 48ull << 20));
    ASSERT_TRUE(Add("sub/c.bin", 4096));
    CFolderTree tree;
    BuildTree(&tree);
    ASSERT_EQ(tree.Count(), 2);

    for (const bool bInListing : {false, true})
    {
        SCOPED_TRACE(bInListing ? "listing" : "read");
        std::atomic<bool> bStopped{false};
        const auto stop = [&]
        {
            Signal(SIGSTOP);
            bStopped = true;
        };
        CHangWatch watch;
        CStoppingListing listing(stop, watch);
        CStoppingReader reader(stop, watch);
        std::unique_ptr<platform::CScopedListingBackend> pListingScope;
        std::unique_ptr<platform::CScopedFileReaderBackend> pReaderScope;
        if (bInListing)
        {
            pListingScope = std::make_unique<platform::CScopedListingBackend>(listing);
            tree.SetCheckSubtree(0, false);
            tree.SetCheck(1, true); // only sub: its listing is the first
        }
        else
        {
            pReaderScope = std::make_unique<platform::CScopedFileReaderBackend>(reader);
            tree.SetCheck(0, true); // big.bin: its third request stops the server
        }
        CRealRun run;
        std::thread worker([&] { run = RunRealRead(tree, m_strDrive); });
        const bool bReached = WaitUntil([&] { return bStopped.load(); });
        EXPECT_TRUE(bReached) << "the run never reached the call that stops the server";
        EXPECT_TRUE(WaitUntil([&] { return watch.Hung(); })) << "no call waited for the server";
        g_bAbort = 1;  // the operator gives up waiting
        worker.join(); // returns although the server still sleeps
        EXPECT_TRUE(run.bGaveUp);
        EXPECT_TRUE(run.bAborted);
        EXPECT_EQ(RealRefusalMessage(run), "Test aborted by the user");
        EXPECT_EQ(RealCallsAbandoned(), 1);

        Signal(SIGCONT);
        EXPECT_TRUE(WaitUntil([] { return RealCallsAbandoned() == 0; }));
        g_bAbort = 0;
    }
    // The drive works again afterwards.
    tree.SetCheckSubtree(0, true);
    const CRealRun run = RunRealRead(tree, m_strDrive);
    EXPECT_FALSE(run.bGaveUp);
    EXPECT_EQ(run.dTotalKB, 48 * 1024 + 4);
}

} // namespace
