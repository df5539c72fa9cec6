// The Real test without its page: which files a run reads and in what order,
// what it counts, its refusals, Abort and Cancel, the pump thread beside it,
// the report block; on the memory backends, then on a loop volume.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Drive.h"
#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/PumpThread.h"
#include "core/RealRead.h"
#include "platform/FileReader.h"
#include "platform/MemoryListing.h"
#include "platform/Volumes.h"
#include "support/core/FreshRun.h"
#include "support/core/LoopVolume.h"
#include "support/core/SshfsServer.h"
#include "support/core/TempTree.h"

namespace
{

using Paths = std::vector<std::string>;

// A drive of known content. Sizes are as listed; where the contents differ,
// the reader holds fewer bytes than the listing states.
//   C:   top.txt 5,000   tiny 1,023
//   a/   a1 2,048   a2 listed 10,240, holds 100
//   a/b/ b1 3,072
//   c/   c1 8,192 (does not open)   c2 4,096 (read error after 100 bytes)
//   c/d/ d1 1,024
//   e/   (empty)
class RealTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
        File("C:/top.txt", 5000);
        File("C:/tiny", 1023);
        File("C:/a/a1", 2048);
        File("C:/a/a2", 10240, 100);
        File("C:/a/b/b1", 3072);
        File("C:/c/c1", 8192);
        m_files.FailOpen("C:/c/c1", EACCES);
        File("C:/c/c2", 4096);
        m_files.FailReadAt("C:/c/c2", 100, EIO);
        File("C:/c/d/d1", 1024);
        m_listing.AddFolder("C:/e");
        BuildTree();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_listing.OpenHandles(), 0) << "the walk left folders open";
        EXPECT_EQ(m_files.OpenHandles(), 0) << "the walk left files open";
        EXPECT_EQ(g_pTimerThread.load(), nullptr);
        EXPECT_FALSE(g_bTestRunning.load());
    }

    void File(const std::string& strPath, std::uint64_t nListed, std::uint64_t nHolds = UINT64_MAX)
    {
        ASSERT_TRUE(m_listing.AddFile(strPath, nListed));
        m_files.AddFile(strPath, nHolds == UINT64_MAX ? nListed : nHolds);
    }

    // The page's way: the drive item, then the survey's folders.
    void BuildTree()
    {
        m_tree.DeleteAll();
        m_tree.AddRoot("C:", true);
        CFileSurvey(testsupport::FreshRun()).Run(&m_tree, "C:");
    }

    std::int32_t Item(const std::string& strPath) const
    {
        for (std::int32_t i = 0; i < m_tree.Count(); ++i)
            if (m_tree.FolderPath(i) == strPath)
                return i;
        ADD_FAILURE() << "no item " << strPath;
        return 0;
    }

    CRealRun Run() { return RunRealRead(m_pRun, m_tree, "C:", &m_progress); }

    CRunContextPtr m_pRun; // the run under test
    platform::CMemoryListing m_listing;
    platform::CMemoryFileReader m_files{m_listing};
    platform::CScopedListingBackend m_listingScope{m_files.Listing()};
    platform::CScopedFileReaderBackend m_readerScope{m_files};
    CFolderTree m_tree;
    CRealProgress m_progress;
};

TEST_F(RealTest, TreeOfTheFixture)
{
    Paths paths;
    for (std::int32_t i = 0; i < m_tree.Count(); ++i)
        paths.push_back(m_tree.FolderPath(i));
    EXPECT_EQ(paths, (Paths{"C:", "C:/a", "C:/a/b", "C:/c", "C:/c/d", "C:/e"}));
}

struct TickCase
{
    const char* pszName;
    std::vector<const char*> ticked; // items ticked on their own
    Paths opened;                    // files read, in order
    double dKB;
};

void PrintTo(const TickCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RealTicks : public RealTest, public ::testing::WithParamInterface<TickCase>
{
};

TEST_P(RealTicks, ReadsEveryFileOfTheTickedFoldersOnceInTreeOrder)
{
    const TickCase& c = GetParam();
    for (const char* psz : c.ticked)
        m_tree.SetCheck(Item(psz), true);
    const CRealRun run = Run();
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_FALSE(run.bAborted);
    EXPECT_FALSE(run.bCancelled);
    EXPECT_EQ(m_files.Opened(), c.opened);
    EXPECT_EQ(run.dTotalKB, c.dKB);
    EXPECT_EQ(m_progress.nKB.load(), static_cast<std::uint64_t>(c.dKB));
    EXPECT_EQ(m_progress.nFiles.load(), c.opened.size());
    EXPECT_EQ(m_progress.nFolders.load(), c.ticked.size());
    EXPECT_EQ(m_progress.File(), "") << "the label is cleared after the run";
    EXPECT_TRUE(RealRunMovesOn(run));
    // Every file opened was read to its end, or to its read error.
    const std::map<std::string, std::uint64_t> holds = {
        {"C:/top.txt", 5000}, {"C:/tiny", 1023}, {"C:/a/a1", 2048},  {"C:/a/a2", 100},
        {"C:/a/b/b1", 3072},  {"C:/c/c2", 100},  {"C:/c/d/d1", 1024}};
    for (const std::string& strPath : c.opened)
        EXPECT_EQ(m_files.BytesRead(strPath), holds.at(strPath)) << strPath;
}

// KB: top.txt 4 (5,000 bytes), tiny 0 (1,023), a1 2, a2 10 (its listed size,
// though it holds 100 bytes), b1 3, c1 none (it does not open), c2 4 (listed,
// though its read fails), d1 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealTicks,
    ::testing::Values(TickCase{"Everything",
                               {"C:", "C:/a", "C:/a/b", "C:/c", "C:/c/d", "C:/e"},
                               {"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1",
                                "C:/c/c2", "C:/c/d/d1"},
                               24},
                      TickCase{
                          "DriveItemOnlyReadsTheRootFolder", {"C:"}, {"C:/top.txt", "C:/tiny"}, 4},
                      TickCase{"TickedBelowUnticked", {"C:/a/b"}, {"C:/a/b/b1"}, 3},
                      TickCase{"UnreadableAndBrokenFiles", {"C:/c"}, {"C:/c/c2"}, 4},
                      TickCase{"DeepOnly", {"C:/c/d", "C:/a/b"}, {"C:/a/b/b1", "C:/c/d/d1"}, 4},
                      TickCase{"EmptyFolder", {"C:/e"}, {}, 0}));

TEST_F(RealTest, NothingTickedVisitsAllAndReadsNothing)
{
    const std::uint64_t nOpens = m_listing.Opens();
    const CRealRun run = Run();
    EXPECT_FALSE(run.bFolderChecked);
    EXPECT_TRUE(m_files.Opened().empty());
    EXPECT_EQ(m_listing.Opens(), nOpens) << "an unticked folder is not even opened";
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run), "You have not selected any folders to test.\n\nClick the "
                                       "check box next to the folders you want to test.");
}

TEST_F(RealTest, FolderThatCannotBeListedStillHasItsSubFoldersRead)
{
    m_listing.SetListError("C:/c", 1, EIO); // c1 listed, then the listing breaks off
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = Run();
    EXPECT_EQ(m_files.Opened(),
              (Paths{"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1", "C:/c/d/d1"}));
    EXPECT_EQ(run.dTotalKB, 20);
}

TEST_F(RealTest, FolderThatDoesNotOpenAnyMoreIsSkippedWithWhatLiesBelow)
{
    // Unreadable since the tree was built: neither it nor what lies below opens.
    m_listing.SetOpenError("C:/a", EACCES);
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = Run();
    EXPECT_EQ(m_files.Opened(), (Paths{"C:/top.txt", "C:/tiny", "C:/c/c2", "C:/c/d/d1"}));
    EXPECT_EQ(run.dTotalKB, 9);
}

TEST_F(RealTest, FolderRemovedBeforeTheRunAddsNothing)
{
    m_listing.SetOpenError("C:/a/b", ENOENT);
    m_tree.SetCheck(Item("C:/a/b"), true);
    const CRealRun run = Run();
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_TRUE(m_files.Opened().empty());
    EXPECT_EQ(run.dTotalKB, 0);
}

TEST_F(RealTest, LabelShowsTheBareNameOfTheFileBeingRead)
{
    std::set<std::string> seen;
    m_files.SetReadHook([&](std::uint64_t) { seen.insert(m_progress.File()); });
    m_tree.SetCheckSubtree(0, true);
    EXPECT_EQ(m_progress.File(), "");
    const std::uint64_t nSeq = m_progress.FileSequence();
    Run();
    EXPECT_EQ(seen, (std::set<std::string>{"top.txt", "tiny", "a1", "a2", "b1", "c2", "d1"}));
    EXPECT_GT(m_progress.FileSequence(), nSeq);
    EXPECT_EQ(m_progress.File(), "");
}

TEST_F(RealTest, PumpThreadRunsBesideTheWalkAndEndsWithIt)
{
    bool bSeen = false;
    m_files.SetReadHook(
        [&](std::uint64_t)
        {
            CTimer* p = g_pTimerThread.load();
            bSeen = p && p->m_bRun.load() && p->m_bActive.load() && g_bTestRunning.load();
        });
    m_tree.SetCheck(0, true);
    Run();
    EXPECT_TRUE(bSeen);
    // TearDown: the pointer is cleared and the test no longer runs.
}

// Abort and Cancel between two read requests of one big file: the run stops
// there, closes what it opened and reads nothing more.
struct StopCase
{
    const char* pszName;
    bool bCancel;
};

void PrintTo(const StopCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RealStop : public RealTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(RealStop, StopsInsideABigFile)
{
    File("C:/a/big", 64ull << 20);
    BuildTree();
    m_files.SetReadHook(
        [&](std::uint64_t n)
        {
            // Requests 0 to 7 go to top.txt, tiny, a1 and a2 (each one for its
            // bytes, one to meet the end), 8 to 11 to big.
            if (n == 12)
            {
                if (GetParam().bCancel)
                    m_pRun->Cancel();
                else
                    m_pRun->Abort();
            }
        });
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = Run();
    EXPECT_EQ(m_files.Opened(), (Paths{"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/big"}));
    EXPECT_EQ(m_files.BytesRead("C:/a/big"), 5u * 32768) << "one request after the flag, none more";
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_EQ(run.bAborted, !GetParam().bCancel);
    EXPECT_EQ(run.bCancelled, GetParam().bCancel);
    EXPECT_FALSE(RealRunSucceeded(run));
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run), GetParam().bCancel ? "" : "Test aborted by the user");
}

INSTANTIATE_TEST_SUITE_P(Cases, RealStop,
                         ::testing::Values(StopCase{"Abort", false}, StopCase{"Cancel", true}));

TEST_F(RealTest, GuardedCallsGiveTheSameRun)
{
    m_tree.SetCheckSubtree(0, true);
    CRealOptions options;
    options.nCalls = CRealOptions::kGuarded;
    const CRealRun run = RunRealRead(m_pRun, m_tree, "C:", &m_progress, options);
    EXPECT_FALSE(run.bGaveUp);
    EXPECT_EQ(m_files.Opened(), (Paths{"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1",
                                       "C:/c/c2", "C:/c/d/d1"}));
    EXPECT_EQ(run.dTotalKB, 24);
    EXPECT_EQ(m_files.BytesRead("C:/a/b/b1"), 3072u);
}

// A drive whose server stops answering in the middle of a read: the run gives
// the call up, by itself after a while or at once on Abort, and whatever it
// had open is closed once the call comes back.
struct HangCase
{
    const char* pszName;
    bool bAbort;
    const char* pszMessage;
};

void PrintTo(const HangCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RealHang : public RealTest, public ::testing::WithParamInterface<HangCase>
{
};

TEST_P(RealHang, HungCallIsGivenUp)
{
    std::atomic<bool> bRelease{false};
    m_files.SetReadHook(
        [&](std::uint64_t n)
        {
            if (n != 8) // the first request of b1
                return;
            if (GetParam().bAbort)
                m_pRun->Abort();
            while (!bRelease.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    m_tree.SetCheckSubtree(0, true);
    CRealOptions options;
    options.nCalls = CRealOptions::kGuarded;
    options.dGiveUpSeconds = GetParam().bAbort ? 3600 : 0.2;
    const CRealRun run = RunRealRead(m_pRun, m_tree, "C:", &m_progress, options);
    EXPECT_TRUE(run.bGaveUp);
    EXPECT_EQ(run.bAborted, GetParam().bAbort);
    EXPECT_FALSE(RealRunSucceeded(run));
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run), GetParam().pszMessage);
    EXPECT_EQ(m_progress.File(), "");
    EXPECT_EQ(RealCallsAbandoned(), 1);
    EXPECT_EQ(m_files.Opened(),
              (Paths{"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1"}));

    bRelease = true; // the server answers again
    while (RealCallsAbandoned() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(m_files.Opened().size(), 5u) << "nothing more is read after the call was given up";
    // TearDown: no folder and no file left open.
}

TEST_F(RealTest, FileThatOpensAfterItsCallWasGivenUpIsClosed)
{
    std::atomic<bool> bRelease{false};
    m_files.SetOpenHook(
        [&](const std::string& strPath)
        {
            if (strPath != "C:/a/b/b1")
                return;
            m_pRun->Cancel(); // the wizard is closed while the open hangs
            while (!bRelease.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    m_tree.SetCheckSubtree(0, true);
    CRealOptions options;
    options.nCalls = CRealOptions::kGuarded;
    const CRealRun run = RunRealRead(m_pRun, m_tree, "C:", &m_progress, options);
    EXPECT_TRUE(run.bGaveUp);
    EXPECT_TRUE(run.bCancelled);
    EXPECT_EQ(RealRefusalMessage(run), "");
    bRelease = true;
    while (RealCallsAbandoned() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(m_files.Opened().back(), "C:/a/b/b1");
    EXPECT_EQ(m_files.BytesRead("C:/a/b/b1"), 0u);
    // TearDown: the handle that came back late was closed.
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealHang,
    ::testing::Values(HangCase{"NoAnswer", false,
                               "The drive does not answer: the test was given up."},
                      HangCase{"AbortWhileHung", true, "Test aborted by the user"}));

// The caller clears the flag before it starts the worker; one set after that,
// even before the walk has begun, is the operator's and ends the run.
TEST_F(RealTest, AbortSetBeforeTheWalkBeginsCounts)
{
    m_pRun->Abort();
    m_tree.SetCheck(0, true);
    const CRealRun run = Run();
    EXPECT_TRUE(run.bAborted);
    EXPECT_TRUE(m_files.Opened().empty());
}

// Each run counts its own total (their publication into the window's
// strings: tests/gui/PublishTest.cpp).
TEST_F(RealTest, TwoRunsInARowStartFromZero)
{
    m_tree.SetCheckSubtree(0, true);
    const CRealRun first = Run();
    EXPECT_EQ(first.dTotalKB, 24);

    m_tree.SetCheckSubtree(0, false);
    m_tree.SetCheck(Item("C:/a/b"), true);
    const CRealRun second = Run();
    EXPECT_EQ(second.dTotalKB, 3);
}

struct VerdictCase
{
    const char* pszName;
    CRealRun run;
    bool bSucceeded;
    bool bMovesOn;
    const char* pszMessage;
};

void PrintTo(const VerdictCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class RealVerdict : public ::testing::TestWithParam<VerdictCase>
{
};

TEST_P(RealVerdict, MessagesInTheirOrder)
{
    const VerdictCase& c = GetParam();
    EXPECT_EQ(RealRunSucceeded(c.run), c.bSucceeded);
    EXPECT_EQ(RealRunMovesOn(c.run), c.bMovesOn);
    EXPECT_EQ(RealRefusalMessage(c.run), c.pszMessage);
}

constexpr const char* kNoFolder = "You have not selected any folders to test.\n\nClick the check "
                                  "box next to the folders you want to test.";

INSTANTIATE_TEST_SUITE_P(
    Cases, RealVerdict,
    ::testing::Values(
        VerdictCase{"Success", {true, false, false, 1.5, 10}, true, true, ""},
        VerdictCase{"NoFolderBeforeAbort", {false, true, false, 1.5, 0}, false, false, kNoFolder},
        VerdictCase{
            "NoFolderBeforeZeroTime", {false, false, false, 0.0, 0}, false, false, kNoFolder},
        VerdictCase{"AbortBeforeZeroTime",
                    {true, true, false, 0.0, 0},
                    false,
                    false,
                    "Test aborted by the user"},
        // No time measured: the box, then on to the results page.
        VerdictCase{"ZeroTime",
                    {true, false, false, 0.0, 0},
                    false,
                    true,
                    "Problem during the test or not enough data"},
        // A cancelled run closes the wizard: no box.
        VerdictCase{"Cancelled", {true, false, true, 1.5, 10}, false, false, ""}));

TEST(RealReport, BytesOfTheBlock)
{
    EXPECT_EQ(FormatRealReport("C:", 1048576, 128.4),
              "-> Result of the 'Real Test' for the drive C: \r\n"
              "     Time: 2min., 8sec.  (1024.00MB Processed)\r\n"
              "     Transfer rate: 7.98Mb/Sec \r\n \r\n \r\n");
    EXPECT_EQ(FormatRealReport("D:", 3, 0.004), "-> Result of the 'Real Test' for the drive D: \r\n"
                                                "     Time: 0min., 0sec.  (0.00MB Processed)\r\n"
                                                "     Transfer rate: 0.73Mb/Sec \r\n \r\n \r\n");
    EXPECT_EQ(FormatRealReport("E:", 5000000, 3725.9),
              "-> Result of the 'Real Test' for the drive E: \r\n"
              "     Time: 62min., 5sec.  (4882.81MB Processed)\r\n"
              "     Transfer rate: 1.31Mb/Sec \r\n \r\n \r\n");
}

// The pump thread on its own.
TEST(PumpThread, DispatchesAtMostTenMessagesPerStep)
{
    CTimer timer; // no thread: the step runs here
    int nRun = 0;
    for (int i = 0; i < 11; ++i)
        timer.PostThreadMessage([&] { ++nRun; });
    timer.PumpMessages();
    EXPECT_EQ(nRun, 10);
    timer.PumpMessages();
    EXPECT_EQ(nRun, 11);
    timer.PumpMessages();
    EXPECT_EQ(nRun, 11);
}

TEST(PumpThread, PumpsOnItsOwnThreadWhileActiveAndEndsWhenStopped)
{
    CTimer* pTimer = StartTimerThread();
    ASSERT_NE(pTimer, nullptr);
    EXPECT_TRUE(pTimer->m_bRun.load());
    EXPECT_FALSE(pTimer->m_bActive.load());
    std::atomic<bool> bDone{false};
    std::thread::id where;
    pTimer->PostThreadMessage(
        [&]
        {
            where = std::this_thread::get_id();
            bDone.store(true);
        });
    ActivateTimer(pTimer);
    while (!bDone.load()) // the first step comes after a second's sleep
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(where, std::this_thread::get_id());
    DeactivateTimer(pTimer);
    StopTimer(pTimer);
    EXPECT_FALSE(pTimer->m_bRun.load());
    EndTimerThread(pTimer);

    ActivateTimer(nullptr);
    DeactivateTimer(nullptr);
    StopTimer(nullptr);
    EndTimerThread(nullptr);
}

TEST(PumpThread, RunsFollowingEachOtherLeaveNothingBehind)
{
    for (int i = 0; i < 50; ++i)
    {
        CTimer* pTimer = StartTimerThread();
        ASSERT_NE(pTimer, nullptr);
        ActivateTimer(pTimer);
        if (i % 2)
            DeactivateTimer(pTimer);
        StopTimer(pTimer);
        EndTimerThread(pTimer);
    }
    // A timer destroyed while still active (the wizard closed mid-run) stops too.
    CTimer* pTimer = StartTimerThread();
    ASSERT_NE(pTimer, nullptr);
    ActivateTimer(pTimer);
    delete pTimer;
}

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

    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
    std::string m_strDrive;
    CRunContextPtr m_pRun;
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
        CFileSurvey survey(testsupport::FreshRun());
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
    CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_FALSE(run.bAborted);
    EXPECT_EQ(run.dTotalKB, 5);
    EXPECT_EQ(progress.nFiles.load(), 3u);
    EXPECT_EQ(progress.File(), "");

    // Everything: a1 2, b1 3 (gone is removed before it opens), c1 292, d1 1;
    // the link is not followed. A second run starts from zero.
    tree.SetCheckSubtree(0, true);
    run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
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
        CFileSurvey survey(testsupport::FreshRun());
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
    const CRealRun run = RunRealRead(m_pRun, tree, m_strDrive, &progress);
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

    std::unique_ptr<testsupport::CSshfsServer> m_pServer;
    std::string m_strDir;
    char m_cLetter = 0;
    std::string m_strDrive;
    CRunContextPtr m_pRun;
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
    EXPECT_EQ(run.dTotalKB, 48 * 1024 + 4);
}

} // namespace
