// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test without its page: which files a run reads and in what order,
// what it counts, its refusals, Abort and Cancel, the pump thread beside it,
// the report block, on the memory backends (RealReadLoopTest.cpp: the same on
// real drives).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "platform/MemoryFileReader.h"
#include "platform/MemoryListing.h"
#include "platform/Volumes.h"
#include "support/core/FreshRun.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"

namespace
{

using Paths = std::vector<std::string>;

// A drive of known content. Sizes are as listed; where the contents differ,
// the reader holds fewer bytes than the listing states.
//   C:   top.txt 5,000   tiny 1,023
//   a/   a1 2,048   a2 listed 10,240, holds 100
//   a/b/ b1 3,072
//   c/   c1 8,192 (does not open)   c2 4,096 (refused after 100 bytes)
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
        m_files.FailReadAt("C:/c/c2", 100, EACCES);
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
    testsupport::CMemoryRoot m_volumes;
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
    std::uint64_t nBytes;            // what the reads delivered: the report's amount
    std::uint64_t nListed;           // what the survey listed in the ticked folders
    Paths skipped; // c1 (does not open, 8,192 bytes) and c2 (3,996 of its 4,096 unread)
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
    EXPECT_EQ(m_progress.nBytes.load(), c.nBytes);
    EXPECT_EQ(m_progress.nTotalBytes.load(), c.nListed);
    EXPECT_EQ(m_tree.TickedBytes(), c.nListed);
    EXPECT_EQ(m_progress.nFiles.load(), c.opened.size());
    EXPECT_EQ(m_progress.nFolders.load(), c.ticked.size());
    EXPECT_EQ(m_progress.File(), "") << "the label is cleared after the run";
    EXPECT_EQ(run.nLostErrno, 0);
    EXPECT_EQ(run.nBytesRead, c.nBytes);
    EXPECT_EQ(run.skippedNames, c.skipped);
    EXPECT_EQ(run.nSkippedFiles, c.skipped.size());
    EXPECT_EQ(run.nSkippedBytes, c.skipped.empty() ? 0u : 8192u + 3996u);
    EXPECT_EQ(run.nSkippedFolders, 0u);
    EXPECT_TRUE(RealRunMovesOn(run));
    // Every file opened was read to its end, or to its read error.
    const std::map<std::string, std::uint64_t> holds = {
        {"C:/top.txt", 5000}, {"C:/tiny", 1023}, {"C:/a/a1", 2048},  {"C:/a/a2", 100},
        {"C:/a/b/b1", 3072},  {"C:/c/c2", 100},  {"C:/c/d/d1", 1024}};
    for (const std::string& strPath : c.opened)
        EXPECT_EQ(m_files.BytesRead(strPath), holds.at(strPath)) << strPath;
}

// Bytes: what each file holds (a2 100 of the 10,240 listed, c2 the 100 before
// its read fails), not what the listing states; files under a kilobyte count.
INSTANTIATE_TEST_SUITE_P(
    Cases, RealTicks,
    ::testing::Values(
        TickCase{
            "Everything",
            {"C:", "C:/a", "C:/a/b", "C:/c", "C:/c/d", "C:/e"},
            {"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1", "C:/c/c2", "C:/c/d/d1"},
            12367,
            34695,
            {"C:/c/c1", "C:/c/c2"}},
        TickCase{
            "DriveItemOnlyReadsTheRootFolder", {"C:"}, {"C:/top.txt", "C:/tiny"}, 6023, 6023, {}},
        TickCase{"TickedBelowUnticked", {"C:/a/b"}, {"C:/a/b/b1"}, 3072, 3072, {}},
        TickCase{
            "UnreadableAndBrokenFiles", {"C:/c"}, {"C:/c/c2"}, 100, 12288, {"C:/c/c1", "C:/c/c2"}},
        TickCase{"DeepOnly", {"C:/c/d", "C:/a/b"}, {"C:/a/b/b1", "C:/c/d/d1"}, 4096, 4096, {}},
        TickCase{"EmptyFolder", {"C:/e"}, {}, 0, 0, {}}));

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
    m_listing.SetListError("C:/c", 1, EACCES); // c1 listed, then the listing breaks off
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = Run();
    EXPECT_EQ(m_files.Opened(),
              (Paths{"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1", "C:/c/d/d1"}));
    EXPECT_EQ(run.nBytesRead, 12267u);
    EXPECT_EQ(run.nSkippedFolders, 1u);
    EXPECT_EQ(run.skippedNames, (Paths{"C:/c/c1", "C:/c/"}));
}

TEST_F(RealTest, FolderThatDoesNotOpenAnyMoreIsSkippedWithWhatLiesBelow)
{
    // Unreadable since the tree was built: neither it nor what lies below opens.
    m_listing.SetOpenError("C:/a", EACCES);
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = Run();
    EXPECT_EQ(m_files.Opened(), (Paths{"C:/top.txt", "C:/tiny", "C:/c/c2", "C:/c/d/d1"}));
    EXPECT_EQ(run.nBytesRead, 7147u);
    EXPECT_EQ(run.nSkippedFolders, 2u);
    EXPECT_EQ(run.skippedNames, (Paths{"C:/a/", "C:/a/b/", "C:/c/c1", "C:/c/c2"}));
}

TEST_F(RealTest, FolderRemovedBeforeTheRunAddsNothing)
{
    m_listing.SetOpenError("C:/a/b", ENOENT);
    m_tree.SetCheck(Item("C:/a/b"), true);
    const CRealRun run = Run();
    EXPECT_TRUE(run.bFolderChecked);
    EXPECT_TRUE(m_files.Opened().empty());
    EXPECT_EQ(run.nBytesRead, 0u);
    EXPECT_EQ(run.nSkippedFolders, 1u);
}

// Each kind of error a call on the drive can give, where the walk meets it: a
// file or folder that cannot be read is skipped and the run goes on; a drive
// that stopped delivering ends the run there, with its reason.
enum class EWhere
{
    kOpen,      // opening a1
    kRead,      // reading a1 past 1,000 bytes
    kList,      // listing a, after a1
    kSubFolder, // opening a/b
    kRoot,      // opening the drive's root folder
};

struct ErrnoCase
{
    EWhere nWhere;
    int nErr;
    bool bLost;
};

void PrintTo(const ErrnoCase& c, std::ostream* pOut)
{
    static const char* const kWhere[] = {"Open", "Read", "List", "SubFolder", "Root"};
    *pOut << kWhere[static_cast<int>(c.nWhere)] << strerrorname_np(c.nErr);
}

class RealErrno : public RealTest, public ::testing::WithParamInterface<ErrnoCase>
{
};

TEST_P(RealErrno, SkippedOrTheRunEnds)
{
    const ErrnoCase& c = GetParam();
    switch (c.nWhere)
    {
    case EWhere::kOpen:
        m_files.FailOpen("C:/a/a1", c.nErr);
        break;
    case EWhere::kRead:
        m_files.FailReadAt("C:/a/a1", 1000, c.nErr);
        break;
    case EWhere::kList:
        m_listing.SetListError("C:/a", 1, c.nErr);
        break;
    case EWhere::kSubFolder:
        m_listing.SetOpenError("C:/a/b", c.nErr);
        break;
    case EWhere::kRoot:
        m_listing.SetOpenError("C:", c.nErr);
        break;
    }
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = Run();

    // The files opened when the drive is lost there, and when the walk goes on.
    const Paths before = {"C:/top.txt", "C:/tiny"};
    const std::map<EWhere, std::pair<Paths, Paths>> opened = {
        {EWhere::kOpen,
         {before, {"C:/top.txt", "C:/tiny", "C:/a/a2", "C:/a/b/b1", "C:/c/c2", "C:/c/d/d1"}}},
        {EWhere::kRead,
         {{"C:/top.txt", "C:/tiny", "C:/a/a1"},
          {"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/b/b1", "C:/c/c2", "C:/c/d/d1"}}},
        {EWhere::kList,
         {{"C:/top.txt", "C:/tiny", "C:/a/a1"},
          {"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/b/b1", "C:/c/c2", "C:/c/d/d1"}}},
        {EWhere::kSubFolder,
         {{"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2"},
          {"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/c/c2", "C:/c/d/d1"}}},
        {EWhere::kRoot, {{}, {}}},
    };
    const auto& [lost, goesOn] = opened.at(c.nWhere);
    EXPECT_EQ(m_files.Opened(), c.bLost ? lost : goesOn);
    EXPECT_TRUE(run.bFolderChecked);
    if (c.bLost)
    {
        EXPECT_EQ(run.nLostErrno, c.nErr);
        EXPECT_FALSE(RealRunSucceeded(run));
        EXPECT_FALSE(RealRunMovesOn(run)) << "the page stays";
        EXPECT_EQ(RealRefusalMessage(run),
                  std::string("The drive stopped delivering data: ") + std::strerror(c.nErr));
        return;
    }
    EXPECT_EQ(run.nLostErrno, 0);
    EXPECT_TRUE(RealRunMovesOn(run));
    // Left out besides c1 (8,192 bytes, does not open) and c2 (3,996 bytes
    // unread): a1 whole, or the 1,048 bytes after its failed read; the folder
    // whose listing broke or that did not open, unless it is another
    // volume's; everything when the root does not open.
    struct CLeft
    {
        std::uint64_t nFiles, nBytes, nFolders;
    };
    const std::map<EWhere, CLeft> left = {
        {EWhere::kOpen, {3, 12188 + 2048, 0}},
        {EWhere::kRead, {3, 12188 + 1048, 0}},
        {EWhere::kList, {2, 12188, 1}},
        {EWhere::kSubFolder, {2, 12188, c.nErr == EXDEV ? 0u : 1u}},
        {EWhere::kRoot, {0, 0, 6}},
    };
    EXPECT_EQ(run.nSkippedFiles, left.at(c.nWhere).nFiles);
    EXPECT_EQ(run.nSkippedBytes, left.at(c.nWhere).nBytes);
    EXPECT_EQ(run.nSkippedFolders, left.at(c.nWhere).nFolders);
    const bool bRootRead = c.nWhere != EWhere::kRoot;
    if (!bRootRead)
    {
        EXPECT_EQ(run.nBytesRead, 0u);
        EXPECT_EQ(RealRefusalMessage(run), "Problem during the test or not enough data");
    }
}

std::vector<ErrnoCase> ErrnoCases()
{
    std::vector<ErrnoCase> cases;
    const auto add =
        [&](EWhere nWhere, std::initializer_list<int> skipped, std::initializer_list<int> lost)
    {
        for (int nErr : skipped)
            cases.push_back(ErrnoCase{nWhere, nErr, false});
        for (int nErr : lost)
            cases.push_back(ErrnoCase{nWhere, nErr, true});
    };
    // Refused rights, a name gone, a link (O_NOFOLLOW), not a regular file.
    add(EWhere::kOpen, {EACCES, EPERM, ENOENT, ELOOP, EINVAL, EISDIR},
        {EIO, ENOTCONN, ECONNABORTED, ESTALE, ENODEV, ENXIO, ETIMEDOUT});
    add(EWhere::kRead, {EACCES, EINVAL}, {EIO, ENOTCONN, ECONNABORTED, ESTALE});
    add(EWhere::kList, {EACCES, ENOENT}, {EIO, ENOTCONN, ESTALE});
    add(EWhere::kSubFolder, {EACCES, ENOENT, EXDEV}, {EIO, ENOTCONN, ESTALE});
    add(EWhere::kRoot, {EACCES, ENOENT}, {EIO, ENOTCONN});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, RealErrno, ::testing::ValuesIn(ErrnoCases()));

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

// The bytes read so far are counted per request, not per finished file, and
// the progress line tells them against what the ticked folders hold.
TEST_F(RealTest, ProgressCountsEveryRequestAsItIsRead)
{
    File("C:/a/big", 200000);
    BuildTree();
    const Paths files = {"C:/top.txt", "C:/tiny", "C:/a/a1", "C:/a/a2", "C:/a/big"};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen; // counted, delivered
    std::string strLine;
    m_files.SetReadHook(
        [&](std::uint64_t)
        {
            std::uint64_t nDelivered = 0;
            for (const std::string& f : files)
                nDelivered += m_files.BytesRead(f);
            seen.emplace_back(m_progress.nBytes.load(), nDelivered);
            if (m_files.BytesRead("C:/a/big") == 3 * 32768)
                strLine = m_progress.ReadLine();
        });
    EXPECT_EQ(m_progress.ReadLine(), "");
    m_tree.SetCheck(0, true);
    m_tree.SetCheck(Item("C:/a"), true);
    const CRealRun run = Run();
    ASSERT_FALSE(seen.empty());
    for (const auto& [nCounted, nDelivered] : seen)
        EXPECT_EQ(nCounted, nDelivered);
    EXPECT_EQ(run.nBytesRead, 6023u + 2048 + 100 + 200000);
    // 5,000 + 1,023 + 2,048 + 100 + 98,304 read of 5,000 + 1,023 + 2,048 +
    // 10,240 (a2 as listed) + 200,000.
    EXPECT_EQ(strLine.rfind("0.10 MB of 0.21 MB (48 %)", 0), 0u) << strLine;
    EXPECT_EQ(m_progress.ReadLine(), "") << "nothing to show once the run is over";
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
    EXPECT_EQ(run.nBytesRead, 12367u);
    EXPECT_EQ(run.skippedNames, (Paths{"C:/c/c1", "C:/c/c2"}));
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
    EXPECT_EQ(first.nBytesRead, 12367u);

    m_tree.SetCheckSubtree(0, false);
    m_tree.SetCheck(Item("C:/a/b"), true);
    const CRealRun second = Run();
    EXPECT_EQ(second.nBytesRead, 3072u);
    EXPECT_EQ(second.nSkippedFiles, 0u);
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
        VerdictCase{"Success",
                    {.bFolderChecked = true, .dElapsed = 1.5, .nBytesRead = 10240},
                    true,
                    true,
                    ""},
        VerdictCase{"NoFolderBeforeAbort",
                    {.bFolderChecked = false, .bAborted = true, .dElapsed = 1.5},
                    false,
                    false,
                    kNoFolder},
        VerdictCase{"NoFolderBeforeZeroTime", {.bFolderChecked = false}, false, false, kNoFolder},
        VerdictCase{"AbortBeforeZeroTime",
                    {.bFolderChecked = true, .bAborted = true},
                    false,
                    false,
                    "Test aborted by the user"},
        // No time measured: the box, then on to the results page.
        VerdictCase{"ZeroTime",
                    {.bFolderChecked = true, .nBytesRead = 10240},
                    false,
                    true,
                    "Problem during the test or not enough data"},
        // Not one byte read, however long it took: the same.
        VerdictCase{"NothingRead",
                    {.bFolderChecked = true, .dElapsed = 1.5, .nSkippedFiles = 10000},
                    false,
                    true,
                    "Problem during the test or not enough data"},
        // The drive stopped delivering: the reason, and the page stays.
        VerdictCase{
            "DriveLost",
            {.bFolderChecked = true, .dElapsed = 1.5, .nLostErrno = ENOTCONN, .nBytesRead = 10240},
            false,
            false,
            "The drive stopped delivering data: Transport endpoint is not connected"},
        VerdictCase{"AbortBeforeDriveLost",
                    {.bFolderChecked = true, .bAborted = true, .dElapsed = 1.5, .nLostErrno = EIO},
                    false,
                    false,
                    "Test aborted by the user"},
        VerdictCase{"GivenUpBeforeDriveLost",
                    {.bFolderChecked = true, .dElapsed = 1.5, .bGaveUp = true, .nLostErrno = EIO},
                    false,
                    false,
                    "The drive does not answer: the test was given up."},
        // A cancelled run closes the wizard: no box.
        VerdictCase{"Cancelled",
                    {.bFolderChecked = true, .bCancelled = true, .dElapsed = 1.5},
                    false,
                    false,
                    ""},
        VerdictCase{"CancelledWhileTheDriveWasLost",
                    {.bFolderChecked = true, .bCancelled = true, .nLostErrno = EIO},
                    false,
                    false,
                    ""}));

// The amount is the bytes read in MB of 1,048,576 with two decimals, the
// rate that amount over the time: whole kilobytes give what they always
// gave, smaller files count too.
TEST(RealReport, BytesOfTheBlock)
{
    const struct
    {
        std::uint64_t nBytes;
        double dElapsed;
        const char* pszTime;
        const char* pszAmount;
        const char* pszRate;
    } kCases[] = {
        {1048576ull * 1024, 128.4, "2min., 8sec.", "1024.00", "7.98"},
        {3 * 1024, 0.004, "0min., 0sec.", "0.00", "0.73"},
        {5000000ull * 1024, 3725.9, "62min., 5sec.", "4882.81", "1.31"},
        {2000 * 800, 0.5, "0min., 0sec.", "1.53", "3.05"}, // 2,000 files of 800 bytes
        {1023, 0.001, "0min., 0sec.", "0.00", "0.98"},     // under a kilobyte
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.nBytes);
        EXPECT_EQ(FormatRealReport("C:", c.nBytes, c.dElapsed),
                  std::string("-> Result of the 'Real Test' for the drive C: \r\n     Time: ") +
                      c.pszTime + "  (" + c.pszAmount + "MB Processed)\r\n     Transfer rate: " +
                      c.pszRate + "Mb/Sec \r\n \r\n \r\n");
    }
}

TEST(RealReport, WhatCouldNotBeReadAndWhatChanged)
{
    const struct
    {
        std::uint64_t nFiles, nBytes, nFolders, nChanged;
        const char* pszNote;
    } kCases[] = {
        {0, 0, 0, 0, ""},
        {1, 1, 0, 0, "1 file (1 byte) could not be read."},
        {2, 26214400, 0, 0, "2 files (26,214,400 bytes) could not be read."},
        {1, 0, 0, 0, "1 file (0 bytes) could not be read."}, // its read failed at its listed end
        {0, 0, 1, 0, "1 folder could not be read."},
        {1234, 999, 3, 0, "1,234 files (999 bytes) and 3 folders could not be read."},
        {0, 0, 0, 1,
         "1 file changed while it was read: it was read to its listed size and as much again "
         "(at least 1 MiB more), and no further."},
        {0, 0, 1, 2,
         "1 folder could not be read. 2 files changed while they were read: each was read to its "
         "listed size and as much again (at least 1 MiB more), and no further."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(FormatRealSkipped(c.nFiles, c.nBytes, c.nFolders, c.nChanged), c.pszNote);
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

} // namespace
