// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test without its page on real drives, through the Linux backends:
// a loop-device volume, a network drive served by sshfs on this machine whose
// server stops in the middle of a run, and drives lost in the middle of a run.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Drive.h"
#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "platform/FileReader.h"
#include "platform/Listing.h"
#include "platform/Volumes.h"
#include "support/core/FaultDisk.h"
#include "support/core/FreshRun.h"
#include "support/core/LoopVolume.h"
#include "support/core/OpenTrigger.h"
#include "support/core/WaitUntil.h"
#include "support/core/OwnVolumes.h"
#include "support/core/SshfsServer.h"
#include "support/core/TempTree.h"

namespace
{

using Paths = std::vector<std::string>;

// The drive item and every folder of the drive, as the survey lists them.
CFolderTree SurveyedTree(const std::string& strDrive)
{
    CFolderTree tree;
    tree.AddRoot(strDrive, true);
    CFileSurvey(testsupport::FreshRun()).Run(&tree, strDrive);
    return tree;
}

// The same on a real file system through the Linux backends.
class RealTestOnVolume : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_UNLESS_LOOP_DEVICES();
        testsupport::LoopOptions options;
        options.nSizeBytes = 64ull << 20;
        m_pVolume = std::make_unique<testsupport::CLoopVolume>(options);
        ASSERT_TRUE(m_pVolume->Valid()) << m_pVolume->Error();
        platform::RefreshVolumes();
        const char cLetter = m_pVolume->Letter();
        ASSERT_NE(cLetter, 0);
        m_strDrive = std::string(1, cLetter) + ":";
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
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

    testsupport::COwnVolumes m_ownVolumes;
    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
    std::string m_strDrive;
    CRunContextPtr m_pRun; // the run under test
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

    CFolderTree tree = SurveyedTree(m_strDrive);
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

    // Drive item and c/d ticked, the rest not: top.txt, tiny and d1.
    tree.SetCheck(0, true);
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        if (tree.FolderPath(i) == m_strDrive + "/c/d")
            tree.SetCheck(i, true);
    CRealProgress progress;
    CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_FALSE(run.bAborted);
    EXPECT_EQ(run.nBytesRead, 5000u + 1023 + 1024);
    EXPECT_EQ(progress.nTotalBytes.load(), 5000u + 1023 + 1024);
    EXPECT_EQ(run.nSkippedFiles, 0u);
    EXPECT_EQ(progress.nFiles.load(), 3u);
    EXPECT_EQ(progress.File(), "");

    // Everything: a1, b1, c1 and d1 besides; gone is removed before it opens,
    // so it is left out, though the survey listed it. The link is no file:
    // neither read nor skipped, only counted. A second run starts from zero.
    tree.SetCheckSubtree(0, true);
    run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
    EXPECT_EQ(run.nBytesRead, 5000u + 1023 + 2048 + 3072 + 300000 + 1024);
    EXPECT_EQ(progress.nTotalBytes.load(), run.nBytesRead + 9000);
    EXPECT_EQ(run.nSkippedFiles, 1u);
    EXPECT_EQ(run.nSkippedBytes, 9000u);
    EXPECT_EQ(run.nSkippedFolders, 0u);
    EXPECT_EQ(run.nNotFiles, 1u);
    EXPECT_EQ(run.skippedNames, std::vector<std::string>{m_strDrive + "/a/b/gone"});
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

    CFolderTree tree = SurveyedTree(m_strDrive);
    std::int32_t nDeepest = 0;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        if (tree.Level(i) > tree.Level(nDeepest))
            nDeepest = i;
    ASSERT_EQ(tree.Level(nDeepest), 23);
    ASSERT_GT(tree.FolderPath(nDeepest).size(), static_cast<std::size_t>(PATH_MAX));
    tree.SetCheck(nDeepest, true);
    CRealProgress progress;
    const CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_EQ(progress.nFiles.load(), 1u);
    EXPECT_EQ(run.nBytesRead, 70000u);
}

// A socket would refuse its open with ENXIO, the error of a device that went
// away; like a FIFO it is no file: neither opened, nor skipped, nor taken for
// a lost drive, only counted.
TEST_F(RealTestOnVolume, SocketAndFifoAreNoFilesNotSkippedNorALostDrive)
{
    ASSERT_TRUE(Add("s/file", 5000));
    const std::string strFolder = m_pVolume->MountPoint() + "/s";
    ASSERT_EQ(::mkfifo((strFolder + "/fifo").c_str(), 0644), 0);
    const int fdSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fdSocket, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string strSocket = strFolder + "/sock";
    ASSERT_LT(strSocket.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, strSocket.c_str(), strSocket.size() + 1);
    ASSERT_EQ(::bind(fdSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fdSocket);

    CFolderTree tree = SurveyedTree(m_strDrive);
    tree.SetCheckSubtree(0, true);
    CRealProgress progress;
    const CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
    EXPECT_EQ(run.nLostErrno, 0) << std::strerror(run.nLostErrno);
    EXPECT_EQ(run.nSkippedFiles, 0u);
    EXPECT_TRUE(run.skippedNames.empty());
    EXPECT_EQ(run.nNotFiles, 2u);
    EXPECT_EQ(run.nBytesRead, 5000u);
    EXPECT_EQ(progress.nFiles.load(), 1u);
}

template <class Done> bool WaitUntil(Done done)
{
    return testsupport::WaitUntil(done, std::chrono::minutes(2));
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
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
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
        CFileSurvey survey(testsupport::FreshRun());
        survey.Run(pTree, m_strDrive);
    }

    testsupport::COwnVolumes m_ownVolumes;
    std::unique_ptr<testsupport::CSshfsServer> m_pServer;
    std::string m_strDir;
    char m_cLetter = 0;
    std::string m_strDrive;
    CRunContextPtr m_pRun; // the run under test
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
    const CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_FALSE(run.bGaveUp);
    EXPECT_FALSE(run.bAborted);
    EXPECT_EQ(run.nBytesRead, 5000u + 300000 + 2048);
    EXPECT_EQ(progress.nFiles.load(), 3u);
    EXPECT_TRUE(RealRunMovesOn(run));
    const std::string strReport = FormatRealReport(m_strDrive, run.nBytesRead, run.dElapsed);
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
        const CRunContextPtr pRun = testsupport::FreshRun();
        std::thread worker([&] { run = RunRealRead(pRun, tree, m_strDrive); });
        const bool bReached = WaitUntil([&] { return bStopped.load(); });
        EXPECT_TRUE(bReached) << "the run never reached the call that stops the server";
        EXPECT_TRUE(WaitUntil([&] { return watch.Hung(); })) << "no call waited for the server";
        pRun->Abort(); // the operator gives up waiting
        worker.join(); // returns although the server still sleeps
        EXPECT_TRUE(run.bGaveUp);
        EXPECT_TRUE(run.bAborted);
        EXPECT_EQ(RealRefusalMessage(run), "Test aborted by the user");
        EXPECT_EQ(RealCallsAbandoned(), 1);

        Signal(SIGCONT);
        EXPECT_TRUE(WaitUntil([] { return RealCallsAbandoned() == 0; }));
    }
    // The drive works again afterwards.
    tree.SetCheckSubtree(0, true);
    const CRealRun run = RunRealRead(m_pRun, tree, m_strDrive);
    EXPECT_FALSE(run.bGaveUp);
    EXPECT_EQ(run.nBytesRead, (48ull << 20) + 4096);
}

// A drive lost in the middle of a run on real file systems, each time after
// some files were read: the share's server killed, the disk under a volume
// failing from one moment on, one file with a block that cannot be read. The
// run ends with the system's reason and no report, and reads no more.
enum class ELoss
{
    kServerKilled,
    kDiskFails,
    kBadBlock,
};

struct LossCase
{
    const char* pszName;
    ELoss nLoss;
};

void PrintTo(const LossCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

constexpr int kLossFiles = 12;
constexpr std::uint64_t kLossFileBytes = 1 << 20;
constexpr int kLossAtOpen = 5; // the drive goes as the fifth file opens

class RealDriveLost : public ::testing::TestWithParam<LossCase>
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
        std::string strMount;
        if (GetParam().nLoss == ELoss::kServerKilled)
        {
            if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
                GTEST_SKIP() << why;
            m_pServer = std::make_unique<testsupport::CSshfsServer>();
            ASSERT_TRUE(m_pServer->Valid()) << m_pServer->Error();
            strMount = m_pServer->Dir() + "/mnt";
            ASSERT_TRUE(m_pServer->Mount("export", strMount, "dir_cache=no"));
            m_strFiles = m_pServer->Dir() + "/export";
        }
        else
        {
            if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
                GTEST_SKIP() << why;
            m_pDisk = std::make_unique<testsupport::CFaultDisk>();
            ASSERT_TRUE(m_pDisk->Valid()) << m_pDisk->Error();
            strMount = m_pDisk->MountPoint();
            m_strFiles = strMount;
        }
        for (int i = 0; i < kLossFiles; ++i)
        {
            const std::filesystem::path p = FilePath(i);
            std::error_code ec;
            std::filesystem::create_directories(p.parent_path(), ec);
            std::FILE* f = std::fopen(p.c_str(), "wb");
            ASSERT_NE(f, nullptr) << p;
            const std::vector<char> bytes(kLossFileBytes, static_cast<char>('a' + i));
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
            ASSERT_EQ(std::fflush(f), 0);
            ASSERT_EQ(::fsync(::fileno(f)), 0); // clean pages, which the run's reads drop
            ASSERT_EQ(std::fclose(f), 0);
        }
        platform::RefreshVolumes();
        const char cLetter = platform::LetterForMountPoint(strMount);
        ASSERT_NE(cLetter, 0);
        m_strDrive = std::string(1, cLetter) + ":";
    }

    void TearDown() override
    {
        m_pServer.reset();
        m_pDisk.reset();
        platform::RefreshVolumes();
    }

    std::string FilePath(int i) const
    {
        char sz[32];
        std::snprintf(sz, sizeof sz, "/data/f%02d", i);
        return m_strFiles + sz;
    }

    testsupport::COwnVolumes m_ownVolumes;
    std::unique_ptr<testsupport::CSshfsServer> m_pServer;
    std::unique_ptr<testsupport::CFaultDisk> m_pDisk;
    std::string m_strFiles; // where the files are written
    std::string m_strDrive;
    CRunContextPtr m_pRun; // the run under test
};

TEST_P(RealDriveLost, RunEndsWithTheReason)
{
    const ELoss nLoss = GetParam().nLoss;
    std::function<void()> lose;
    if (nLoss == ELoss::kServerKilled)
        lose = [this] { m_pServer->Kill(); };
    else if (nLoss == ELoss::kDiskFails)
        lose = [this] { EXPECT_TRUE(m_pDisk->FailAll()); };
    else // one block in the middle of a file, known before the run
        ASSERT_TRUE(m_pDisk->FailFileRange(FilePath(7), kLossFileBytes / 2, 4096));
    testsupport::COpenTrigger reader(kLossAtOpen, lose);

    CFolderTree tree = SurveyedTree(m_strDrive);
    tree.SetCheckSubtree(0, true);
    CRealProgress progress;
    const CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);

    EXPECT_TRUE(platform::DriveStopped(run.nLostErrno)) << run.nLostErrno;
    if (m_pDisk)
    {
        EXPECT_EQ(run.nLostErrno, EIO);
    }
    EXPECT_FALSE(run.bGaveUp);
    EXPECT_FALSE(RealRunSucceeded(run));
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run),
              std::string("The drive stopped delivering data: ") + std::strerror(run.nLostErrno));
    EXPECT_EQ(run.nSkippedFiles, 0u) << "a lost drive is no unreadable file";
    EXPECT_LT(run.nBytesRead, kLossFiles * kLossFileBytes);
    if (nLoss == ELoss::kBadBlock)
    {
        EXPECT_GE(run.nBytesRead, kLossFileBytes / 2) << "the file was read up to its bad block";
    }
    else
    {
        EXPECT_GE(run.nBytesRead, (kLossAtOpen - 1) * kLossFileBytes) << "read before the loss";
        EXPECT_EQ(reader.Opens(), kLossAtOpen) << "the walk went on after the loss";
    }
    if (m_pDisk)
    {
        testsupport::FaultDiskCounts counts;
        ASSERT_TRUE(m_pDisk->Counts(&counts));
        EXPECT_GT(counts.nFailed, 0u) << "the disk failed no read";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RealDriveLost,
                         ::testing::Values(LossCase{"ServerKilled", ELoss::kServerKilled},
                                           LossCase{"DiskFails", ELoss::kDiskFails},
                                           LossCase{"BadBlock", ELoss::kBadBlock}));

} // namespace

namespace
{

// A file whose reads never end, on a FUSE file system mounted as a disk's:
// it is read up to its listed size and as much again (1 MiB more at least),
// counted as changed while it was read, and the run goes on to a success
// whose progress never shows more read than there was to read. /control,
// listed empty but giving its counts, grows within that margin: read whole
// and not counted.
struct EndlessCase
{
    const char* pszName;
    std::uint64_t nListed;
};

void PrintTo(const EndlessCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RealEndlessFile : public ::testing::TestWithParam<EndlessCase>
{
};

TEST_P(RealEndlessFile, IsReadToItsBoundAndCountedAsChanged)
{
    if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    const std::uint64_t nListed = GetParam().nListed;
    const std::uint64_t nLimit = nListed + std::max<std::uint64_t>(nListed, 1 << 20);
    testsupport::COwnVolumes own;
    testsupport::FaultDiskOptions options;
    options.nSizeBytes = 1 << 20;
    options.bFuseVolume = true;
    testsupport::CFaultDisk disk(options);
    ASSERT_TRUE(disk.Valid()) << disk.Error();
    ASSERT_TRUE(disk.SetEndless(nListed));
    platform::RefreshVolumes();
    ASSERT_NE(disk.Letter(), 0);
    const std::string strDrive{disk.Letter(), ':'};

    CFolderTree tree = SurveyedTree(strDrive);
    tree.SetCheckSubtree(0, true);
    CRealProgress progress;
    std::atomic<bool> bDone{false};
    std::atomic<bool> bOverTotal{false};
    std::thread watcher(
        [&]
        {
            while (!bDone)
            {
                // The total is read after the bytes, so it can only be larger.
                const std::uint64_t nRead = progress.nBytes.load();
                if (nRead > progress.nTotalBytes.load())
                    bOverTotal = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    const CRealRun run = RunRealRead(testsupport::FreshRun(), tree, strDrive, &progress);
    bDone = true;
    watcher.join();

    EXPECT_TRUE(RealRunSucceeded(run)) << RealRefusalMessage(run);
    EXPECT_EQ(run.nChangedFiles, 1u);
    EXPECT_EQ(run.changedNames, Paths{strDrive + "/endless"});
    EXPECT_EQ(run.nSkippedFiles, 0u);
    testsupport::FaultDiskCounts counts;
    ASSERT_TRUE(disk.Counts(&counts));
    EXPECT_EQ(counts.nEndlessBytes, nLimit) << "read past its bound, or not up to it";
    // The image, the counts of /control and the endless file up to its bound.
    EXPECT_GE(run.nBytesRead, (1u << 20) + nLimit);
    EXPECT_LT(run.nBytesRead, (1u << 20) + nLimit + 4096);
    EXPECT_FALSE(bOverTotal) << "the progress showed more read than there was";
    EXPECT_EQ(FormatRealSkipped(run.nSkippedFiles, run.nSkippedBytes, run.nSkippedFolders,
                                run.nChangedFiles),
              "1 file changed while it was read: it was read to its listed size and as much "
              "again (at least 1 MiB more), and no further.");
}

INSTANTIATE_TEST_SUITE_P(Cases, RealEndlessFile,
                         ::testing::Values(EndlessCase{"ListedAt1KB", 1024},
                                           EndlessCase{"ListedAt3MB", 3u << 20}));

} // namespace
