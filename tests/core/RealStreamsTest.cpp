// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test with several readers: which folders make the units and in what
// order they are dealt, that every byte is read once and a folder by one reader
// only, Abort and Cancel with several readers, and a drive that stops under
// one of them, on the memory backends.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/PumpThread.h"
#include "core/RealRead.h"
#include "core/RealStreams.h"
#include "platform/FileReader.h"
#include "platform/MemoryFileReader.h"
#include "platform/MemoryListing.h"
#include "support/core/OwnVolumes.h"
#include "support/core/FreshRun.h"

namespace
{

using Paths = std::vector<std::string>;

// A drive whose top folders differ in size, two of them alike:
//   C:        root.bin 1,000
//   big/      f1 40,000        big/sub/ f2 30,000
//   mid/      m1 50,000
//   mid2/     n1 50,000
//   small/    s1 2,000
//   empty/
class StreamsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
        for (const auto& [strPath, nBytes] : kFiles)
            File(strPath, nBytes);
        m_listing.AddFolder("C:/empty");
        BuildTree();
    }
    void TearDown() override
    {
        EXPECT_EQ(m_listing.OpenHandles(), 0) << "a reader left folders open";
        EXPECT_EQ(m_files.OpenHandles(), 0) << "a reader left files open";
        EXPECT_EQ(g_pTimerThread.load(), nullptr);
        EXPECT_FALSE(g_bTestRunning.load());
    }

    void File(const std::string& strPath, std::uint64_t nBytes)
    {
        ASSERT_TRUE(m_listing.AddFile(strPath, nBytes));
        m_files.AddFile(strPath, nBytes);
    }
    void BuildTree()
    {
        m_tree.DeleteAll();
        m_tree.AddRoot("C:", true);
        CFileSurvey(testsupport::FreshRun()).Run(&m_tree, "C:");
    }
    std::int32_t Item(const std::string& strPath) const
    {
        const std::int32_t i = m_tree.FindFolder(strPath);
        EXPECT_NE(i, CFolderTree::kNone) << strPath;
        return i;
    }
    // The folder paths of units, in their order.
    Paths UnitPaths(const std::vector<CRealUnit>& units) const
    {
        Paths paths;
        for (const CRealUnit& u : units)
            paths.push_back(
                m_tree.FolderPath(u.nFirst) +
                (u.nEnd - u.nFirst == 1 && m_tree.HasChildren(u.nFirst) ? " (own)" : ""));
        return paths;
    }

    const std::map<std::string, std::uint64_t> kFiles = {
        {"C:/root.bin", 1000}, {"C:/big/f1", 40000},  {"C:/big/sub/f2", 30000},
        {"C:/mid/m1", 50000},  {"C:/mid2/n1", 50000}, {"C:/small/s1", 2000},
    };
    static constexpr std::uint64_t kTotal = 173000;

    // C: of the test's own, whatever the machine mounts.
    testsupport::CMemoryRoot m_root;
    CRunContextPtr m_pRun;
    platform::CMemoryListing m_listing;
    platform::CMemoryFileReader m_files{m_listing};
    platform::CScopedListingBackend m_listingScope{m_files.Listing()};
    platform::CScopedFileReaderBackend m_readerScope{m_files};
    CFolderTree m_tree;
    CRealProgress m_progress;
};

struct UnitCase
{
    const char* pszName;
    std::vector<std::string> ticked;   // each with every folder below it
    std::vector<std::string> unticked; // then unticked again, alone
    Paths units;                       // in the order they are dealt
    std::vector<std::uint64_t> bytes;
};

void PrintTo(const UnitCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class StreamUnits : public StreamsTest, public ::testing::WithParamInterface<UnitCase>
{
};

TEST_P(StreamUnits, LargestFirstTicksAsSet)
{
    for (const std::string& s : GetParam().ticked)
    {
        const std::int32_t i = Item(s);
        for (std::int32_t j = i; j < m_tree.SubtreeEnd(i); ++j)
            m_tree.SetCheck(j, true);
    }
    for (const std::string& s : GetParam().unticked)
        m_tree.SetCheck(Item(s), false);
    const std::vector<CRealUnit> units = RealStreamUnits(m_tree);
    EXPECT_EQ(UnitPaths(units), GetParam().units);
    std::vector<std::uint64_t> bytes;
    std::uint64_t nSum = 0;
    for (const CRealUnit& u : units)
    {
        bytes.push_back(u.nBytes);
        nSum += u.nBytes;
    }
    EXPECT_EQ(bytes, GetParam().bytes);
    EXPECT_EQ(nSum, m_tree.TickedBytes()) << "every ticked byte in one unit";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamUnits,
    ::testing::Values(
        // The drive: its own files and each top folder; equal sizes keep the tree's order.
        UnitCase{"WholeDrive",
                 {"C:"},
                 {},
                 {"C:/big", "C:/mid", "C:/mid2", "C:/small", "C: (own)", "C:/empty"},
                 {70000, 50000, 50000, 2000, 1000, 0}},
        // A folder ticked without one below it; a folder deep down alone.
        UnitCase{"FoldersAsTicked",
                 {"C:/big", "C:/small"},
                 {"C:/big/sub"},
                 {"C:/big", "C:/small"},
                 {40000, 2000}},
        UnitCase{
            "DeepFolder", {"C:/big/sub", "C:/mid2"}, {}, {"C:/mid2", "C:/big/sub"}, {50000, 30000}},
        // Only the drive's own files, and a drive item unticked above ticked folders.
        UnitCase{"DriveItemAlone", {}, {}, {}, {}},
        UnitCase{"UntickedDriveItem",
                 {"C:"},
                 {"C:"},
                 {"C:/big", "C:/mid", "C:/mid2", "C:/small", "C:/empty"},
                 {70000, 50000, 50000, 2000, 0}}));

TEST(StreamPlan, EachUnitToTheLeastLoadedReader)
{
    const std::vector<CRealUnit> units = {{1, 2, 70}, {2, 3, 50}, {3, 4, 50},
                                          {4, 5, 20}, {5, 6, 10}, {6, 7, 0}};
    using Plan = std::vector<std::vector<std::size_t>>;
    EXPECT_EQ(PlanRealStreams(units, 1), (Plan{{0, 1, 2, 3, 4, 5}}));
    // 70 | 50 -> 70 | 100 -> 90 | 100 -> 100 | 100 -> the lower numbered;
    // 70 | 50 | 50 -> 70 | 70 | 50 -> 70 | 70 | 60 -> the last.
    EXPECT_EQ(PlanRealStreams(units, 2), (Plan{{0, 3, 4, 5}, {1, 2}}));
    EXPECT_EQ(PlanRealStreams(units, 3), (Plan{{0}, {1, 3}, {2, 4, 5}}));
    EXPECT_EQ(PlanRealStreams(units, 8), (Plan{{0}, {1}, {2}, {3}, {4}, {5}, {}, {}}));
}

class StreamCount : public StreamsTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(StreamCount, EveryByteOnceAndEveryFolderByOneReader)
{
    const int nStreams = GetParam();
    m_tree.SetCheckSubtree(0, true);
    std::vector<CRealStream> streams;
    const CRealRun run =
        RunRealStreams(m_pRun, m_tree, "C:", nStreams, &m_progress, CRealOptions(), &streams);
    // (In memory the run may take less than the stopwatch's millisecond.)
    ASSERT_TRUE(RealRunMovesOn(run)) << RealRefusalMessage(run);
    EXPECT_EQ(run.nBytesRead, kTotal);
    EXPECT_EQ(m_progress.nBytes.load(), kTotal);
    EXPECT_EQ(m_progress.nFiles.load(), kFiles.size());
    Paths opened = m_files.Opened();
    std::sort(opened.begin(), opened.end());
    Paths all;
    for (const auto& entry : kFiles)
        all.push_back(entry.first);
    EXPECT_EQ(opened, all) << "each file opened once";

    // Each reader took its units in the order they are dealt, the units it
    // took are read by it alone and whole, and together they took each once.
    const std::vector<CRealUnit> units = RealStreamUnits(m_tree);
    ASSERT_EQ(streams.size(), static_cast<std::size_t>(nStreams));
    std::vector<int> taken(units.size(), 0);
    std::uint64_t nSum = 0;
    for (const CRealStream& s : streams)
    {
        EXPECT_TRUE(std::is_sorted(s.units.begin(), s.units.end()));
        EXPECT_EQ(s.nUnits, s.units.size());
        std::uint64_t nUnitBytes = 0;
        for (std::size_t k : s.units)
        {
            ++taken[k];
            nUnitBytes += units[k].nBytes;
        }
        EXPECT_EQ(s.nBytesRead, nUnitBytes)
            << "a folder's bytes all went to the reader that took it";
        nSum += s.nBytesRead;
    }
    EXPECT_EQ(taken, std::vector<int>(units.size(), 1));
    EXPECT_EQ(nSum, kTotal);
    std::uint64_t nFiles = 0;
    for (const CRealStream& s : streams)
        nFiles += s.nFiles;
    EXPECT_EQ(nFiles, kFiles.size()) << "each file counted by the reader that read it";
    EXPECT_EQ(run.nFilesRead, kFiles.size());
    // The first units go to different readers: the largest first, one each.
    if (nStreams > 1)
    {
        std::vector<std::size_t> firsts;
        for (const CRealStream& s : streams)
            if (!s.units.empty())
                firsts.push_back(s.units.front());
        std::sort(firsts.begin(), firsts.end());
        EXPECT_EQ(firsts.front(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, StreamCount, ::testing::Values(1, 2, 3, 8, kMaxRealStreams));

TEST_F(StreamsTest, OneStreamReadsWhatTheSingleWalkReads)
{
    m_tree.SetCheckSubtree(0, true);
    const CRealRun single = RunRealRead(m_pRun, m_tree, "C:", &m_progress);
    const CRealRun one = RunRealStreams(testsupport::FreshRun(), m_tree, "C:", 1, &m_progress);
    EXPECT_EQ(one.nBytesRead, single.nBytesRead);
    EXPECT_EQ(one.nSkippedFiles, single.nSkippedFiles);
    EXPECT_TRUE(RealRunMovesOn(one));
}

// What a walk counts besides the bytes comes through the readers too: a file
// that grew while it was read, the compression sample, the files read.
TEST_F(StreamsTest, SeveralStreamsCountWhatTheSingleWalkCounts)
{
    File("C:/mid/large.bin", 6u << 20); // enough requests for a compression sample
    ASSERT_TRUE(m_listing.AddFile("C:/small/grows.log", 1000));
    m_files.AddFile("C:/small/grows.log", 3u << 20); // delivers past its listed size
    BuildTree();
    m_tree.SetCheckSubtree(0, true);
    const CRealRun single = RunRealRead(m_pRun, m_tree, "C:", &m_progress);
    ASSERT_TRUE(RealRunMovesOn(single)) << RealRefusalMessage(single);
    for (const int nStreams : {2, 3, 8})
    {
        SCOPED_TRACE(nStreams);
        const CRealRun several =
            RunRealStreams(testsupport::FreshRun(), m_tree, "C:", nStreams, &m_progress);
        ASSERT_TRUE(RealRunMovesOn(several)) << RealRefusalMessage(several);
        EXPECT_EQ(several.nBytesRead, single.nBytesRead);
        EXPECT_EQ(several.nFilesRead, kFiles.size() + 2);
        EXPECT_EQ(several.nFilesRead, single.nFilesRead);
        EXPECT_EQ(several.nChangedFiles, 1u);
        EXPECT_EQ(several.changedNames, single.changedNames);
        EXPECT_TRUE(single.compression.Measured());
        EXPECT_TRUE(several.compression.Measured()) << "the readers' samples make the estimate";
    }
}

struct StopCase
{
    const char* pszName;
    bool bCancel;
};

void PrintTo(const StopCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class StreamStop : public StreamsTest, public ::testing::WithParamInterface<StopCase>
{
};

TEST_P(StreamStop, EveryReaderStopsAtItsNextRequest)
{
    // Four folders of 64 MB each, one per reader, 2,048 requests each.
    for (const char* psz : {"C:/big/huge", "C:/mid/huge", "C:/mid2/huge", "C:/small/huge"})
        File(psz, 64ull << 20);
    BuildTree();
    constexpr int kStreams = 4;
    constexpr std::uint64_t kStopAt = 200;
    std::atomic<int> nAfter{0}; // requests made with the flag already set
    m_files.SetReadHook(
        [&](std::uint64_t n)
        {
            if (m_pRun->Stopped())
                ++nAfter;
            if (n == kStopAt)
            {
                if (GetParam().bCancel)
                    m_pRun->Cancel();
                else
                    m_pRun->Abort();
            }
        });
    m_tree.SetCheckSubtree(0, true);
    const CRealRun run = RunRealStreams(m_pRun, m_tree, "C:", kStreams, &m_progress);
    // Each reader may have been between its check and its request when the
    // flag was set: one request each after it, none more.
    EXPECT_LE(nAfter.load(), kStreams);
    EXPECT_LT(run.nBytesRead, 4 * (64ull << 20));
    EXPECT_EQ(run.bAborted, !GetParam().bCancel);
    EXPECT_EQ(run.bCancelled, GetParam().bCancel);
    EXPECT_FALSE(RealRunSucceeded(run));
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run), GetParam().bCancel ? "" : "Test aborted by the user");
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamStop,
                         ::testing::Values(StopCase{"Abort", false}, StopCase{"Cancel", true}));

TEST_F(StreamsTest, AbortBeforeTheReadersBeginCounts)
{
    m_tree.SetCheckSubtree(0, true);
    m_pRun->Abort();
    const CRealRun run = RunRealStreams(m_pRun, m_tree, "C:", 4, &m_progress);
    EXPECT_EQ(run.nBytesRead, 0u);
    EXPECT_TRUE(run.bAborted);
    EXPECT_TRUE(m_files.Opened().empty());
}

TEST_F(StreamsTest, DriveStoppingUnderOneReaderFailsTheRunAndStopsTheOthers)
{
    // The other readers have 64 MB each to read; the failing one stops at
    // once, and the others with it, long before their end.
    for (const char* psz : {"C:/mid/huge", "C:/mid2/huge", "C:/small/huge"})
        File(psz, 64ull << 20);
    File("C:/big/f0", 1ull << 30); // largest: dealt first, to the first reader free
    m_files.FailReadAt("C:/big/f0", 1ull << 20, EIO);
    BuildTree();
    m_tree.SetCheckSubtree(0, true);
    std::vector<CRealStream> streams;
    const CRealRun run =
        RunRealStreams(m_pRun, m_tree, "C:", 4, &m_progress, CRealOptions(), &streams);
    EXPECT_EQ(run.nLostErrno, EIO);
    EXPECT_FALSE(RealRunSucceeded(run));
    EXPECT_FALSE(RealRunMovesOn(run));
    EXPECT_EQ(RealRefusalMessage(run),
              std::string("The drive stopped delivering data: ") + std::strerror(EIO));
    EXPECT_FALSE(run.bAborted) << "the operator did not abort";
    EXPECT_FALSE(m_pRun->Stopped()) << "the run's own flags stay the operator's";
    // No reader took a unit after the loss was seen, so some were never begun
    // or broken off: far less than everything was read.
    EXPECT_LT(run.nBytesRead, (1ull << 30) + 3 * (64ull << 20));
}

TEST(StreamContext, ChildStopsWithItsParentNotTheOtherWay)
{
    const CRunContextPtr pParent = testsupport::FreshRun();
    const CRunContextPtr pChild = CRunContext::CreateChild(pParent);
    const CRunContextPtr pOther = CRunContext::CreateChild(pParent);
    ASSERT_TRUE(pChild && pOther);
    EXPECT_NE(pChild->Buffer(), pParent->Buffer());
    EXPECT_EQ(pChild->BlockSize(), pParent->BlockSize());
    pChild->Cancel();
    EXPECT_FALSE(pParent->Stopped());
    EXPECT_FALSE(pOther->Stopped());
    pParent->Abort();
    EXPECT_TRUE(pOther->Aborted());
    EXPECT_FALSE(pOther->Cancelled());
    EXPECT_TRUE(pChild->Cancelled() && pChild->Aborted());
}

TEST(StreamReport, LinesUnderTheBlock)
{
    std::vector<CRealStream> streams(2);
    streams[0].nBytesRead = 3u << 20;
    streams[0].dElapsed = 2.0;
    streams[0].nUnits = 3;
    streams[1].nBytesRead = 1u << 20;
    streams[1].dElapsed = 0.5;
    streams[1].nUnits = 1;
    EXPECT_EQ(FormatRealStreams(streams, 4u << 20, 2.0),
              "Streams: 2, together 2.00 MB/s\n"
              "  Stream 1: 3.00 MB in 2.00 s, 1.50 MB/s (3 folders)\n"
              "  Stream 2: 1.00 MB in 0.50 s, 2.00 MB/s (1 folder)\n");
    EXPECT_EQ(FormatRealStreamsLine(streams, 4u << 20, 2.0),
              "2 streams, together 2.00 MB/s; each 1.50, 2.00 MB/s");
}

} // namespace
