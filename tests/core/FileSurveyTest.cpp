// SPDX-License-Identifier: GPL-3.0-or-later
// The survey's buckets, totals and folder order, on the in-memory listing.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/FileSurvey.h"
#include "platform/MemoryListing.h"
#include "support/core/FreshRun.h"
#include "TwoCores.h"

namespace
{

using Folders = std::vector<std::pair<std::string, int>>;

// Runs the folder survey over trees held in memory and checks its file counts, kilobytes, the
// order in which folders reach the sink and the handles left open. The fixture puts its listing in
// place as the backend, and OnEveryThreadCount repeats a check with one, three and eight threads
// on a new run each time. Later tests lay another backend over that listing to delay a call,
// cancel the run at a chosen moment or hang. The thread count outlives a survey, so TearDown
// resets it, while backends are swapped by scope objects that must end before the listing they
// point to.
class CRecordingSink : public IFolderSink
{
public:
    void AddItem(std::string_view strName, int nLevel, bool bExpand) override
    {
        // The sink interface passes an expand flag with every folder, and the survey is expected
        // to set it each time.
        EXPECT_TRUE(bExpand);
        // The view is copied into a string, so the record does not depend on the storage behind it
        // once the call returns.
        folders.emplace_back(std::string(strName), nLevel);
    }
    Folders folders;
};

// Adds up the buckets in 64 bits, so the sum of 32-bit counts cannot overflow on the way.
std::int64_t FilesCounted(const CSurveyStats& stats)
{
    std::int64_t n = 0;
    for (const std::int32_t c : stats.nFiles)
        n += c;
    return n;
}

// Compares the doubles with 0.0 exactly: nothing may have been added, so there is no rounding to
// allow for.
void ExpectEmptyStatistics(const CSurveyStats& stats)
{
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(stats.nFiles[i], 0) << "bucket " << i;
        EXPECT_EQ(stats.dKB[i], 0.0) << "bucket " << i;
    }
    EXPECT_EQ(stats.dTotalKB, 0.0);
}

// Each test gets its own empty listing and run. A test that swaps in a local listing has to check
// that one's handles itself, since the fixture looks only at m_listing.
class FileSurvey : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        // A fatal failure here in SetUp keeps the test body from running with a null run.
        ASSERT_TRUE(m_pRun);
    }
    void TearDown() override
    {
        // Zero leaves the number of threads to the walk again, so a count set by one test does not
        // carry over into the next.
        SetSurveyThreads(0);
        EXPECT_EQ(m_listing.OpenHandles(), 0) << "the walk left folders open";
    }

    // Runs the check on the caller's thread alone and on several threads.
    template <typename F> void OnEveryThreadCount(F check)
    {
        for (const unsigned nThreads : {1u, 3u, 8u})
        {
            // Names the thread count in the message of a failure inside the check, which would
            // otherwise look the same for all three passes.
            SCOPED_TRACE("threads " + std::to_string(nThreads));
            // A check may cancel its run, and a cancelled run would end the next pass early. The
            // check therefore has to read m_pRun when it is called, not keep a copy from before.
            m_pRun = testsupport::FreshRun();
            SetSurveyThreads(nThreads);
            check();
            // Checked after each pass, so a leak is reported under the thread count that caused it
            // and not only at TearDown.
            EXPECT_EQ(m_listing.OpenHandles(), 0) << "the walk left folders open";
        }
    }

    platform::CMemoryListing m_listing;
    // Has to stay below m_listing: members are built in this order and destroyed in reverse, so
    // the scope ends while the listing still exists.
    platform::CScopedListingBackend m_scope{m_listing};
    CRunContextPtr m_pRun; // the survey's run; a new one for each thread count
};

struct BucketCase
{
    const char* pszName;
    std::uint64_t nSize;
    int nBucket;
    // The size divided by 1024, with its fraction kept: 5000000000 bytes are 4882812.5 KB.
    double dKB;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the raw bytes of the struct.
void PrintTo(const BucketCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class SurveyBucket : public FileSurvey, public ::testing::WithParamInterface<BucketCase>
{
};

TEST_P(SurveyBucket, OneFileLandsInItsBucketWithItsFullSize)
{
    const BucketCase& c = GetParam();
    // The file lies one folder below the start, so the walk has to descend to find it.
    ASSERT_TRUE(m_listing.AddFile("C:/sub/file", c.nSize));
    CFileSurvey survey(m_pRun);
    const CSurveyStats stats = survey.Run(nullptr, "C:");
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(stats.nFiles[i], i == c.nBucket ? 1 : 0) << "bucket " << i;
        // Exact comparison is sound here: dividing by 1024 only changes the exponent of a double,
        // so values such as 1023.0 / 1024 carry no rounding error.
        EXPECT_EQ(stats.dKB[i], i == c.nBucket ? c.dKB : 0.0) << "bucket " << i;
    }
    EXPECT_EQ(stats.dTotalKB, c.dKB);
}

// A size equal to a limit belongs to the upper bucket: 5119 bytes still count in bucket 1, 5120
// already in bucket 2. The last case exceeds 4294967295, so a size cut to 32 bits on its way would
// show up as a wrong number of kilobytes.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, SurveyBucket,
    ::testing::Values(BucketCase{"Empty", 0, 0, 0.0}, BucketCase{"Below1K", 1023, 0, 1023.0 / 1024},
                      BucketCase{"At1K", 1024, 1, 1.0},
                      BucketCase{"Below5K", 5119, 1, 5119.0 / 1024},
                      BucketCase{"At5K", 5120, 2, 5.0}, BucketCase{"At10K", 10240, 3, 10.0},
                      BucketCase{"At50K", 51200, 4, 50.0}, BucketCase{"At200K", 204800, 5, 200.0},
                      BucketCase{"Below1M", 1048575, 5, 1048575.0 / 1024},
                      BucketCase{"At1M", 1048576, 6, 1024.0},
                      BucketCase{"FiveGB", 5000000000ull, 6, 4882812.5}),
    [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(FileSurvey, BucketSixKilobytesAreCappedAfterTheWalkButTheTotalIsNot)
{
    const struct
    {
        int nFiles;
        double dBucketKB;
        // With files of 1024 KB each, 20000 of them make 20480000 KB in total while the bucket
        // stops at 10485760. The second case, 10240 files, lands exactly on that cap, so there
        // both values agree.
        double dTotalKB;
    } cases[] = {{20000, 10485760.0, 20480000.0}, {10240, 10485760.0, 10485760.0}};
    for (const auto& c : cases)
    {
        // A new listing for each case, because files added to m_listing would stay there and be
        // counted again in the second case.
        platform::CMemoryListing listing;
        // Spreads the files over seven folders, so that several threads have something to share.
        for (int i = 0; i < c.nFiles; ++i)
            listing.AddFile("C:/d" + std::to_string(i % 7) + "/f" + std::to_string(i), 1048576);
        // Takes the place of the fixture's backend until the end of this pass of the loop.
        const platform::CScopedListingBackend scope(listing);
        OnEveryThreadCount(
            [&]
            {
                CFileSurvey survey(m_pRun);
                const CSurveyStats stats = survey.Run(nullptr, "C:");
                EXPECT_EQ(stats.nFiles[6], c.nFiles);
                EXPECT_EQ(stats.dKB[6], c.dBucketKB) << c.nFiles << " files";
                EXPECT_EQ(stats.dTotalKB, c.dTotalKB) << c.nFiles << " files";
                // OnEveryThreadCount looks at the handles of m_listing, which this walk never
                // touches, so the local listing is checked here.
                EXPECT_EQ(listing.OpenHandles(), 0);
            });
    }
}

TEST_F(FileSurvey, EmptyOrMissingStartCountsNothing)
{
    ASSERT_TRUE(m_listing.AddFolder("C:"));
    ASSERT_TRUE(m_listing.AddFile("D:/x", 100));
    // D: does hold a file, so its zero comes from the failed opening and not from an empty folder.
    ASSERT_TRUE(m_listing.SetOpenError("D:", EACCES));
    // In turn: an empty drive, one that fails to open, one that was never added, a missing folder
    // on a drive that exists, and text that is no path.
    for (const char* pszStart : {"C:", "D:", "E:", "C:/missing", "not a path"})
    {
        CRecordingSink sink;
        CSurveyProgress progress;
        CFileSurvey survey(m_pRun);
        ExpectEmptyStatistics(survey.Run(&sink, pszStart, &progress));
        EXPECT_TRUE(sink.folders.empty()) << pszStart;
        // The progress counters have to stay at zero as well, so a start that fails is not counted
        // as a folder.
        EXPECT_EQ(progress.nFiles.load(), 0u);
        EXPECT_EQ(progress.nFolders.load(), 0u);
    }
}

TEST_F(FileSurvey, EachSurveyStartsFromZero)
{
    m_listing.AddFile("C:/a/f", 2048);
    m_listing.AddFile("C:/g", 10);
    // Both passes use the same run but a new survey. If counts were carried over, the second pass
    // would find 2 files in each bucket instead of 1.
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        CFileSurvey survey(m_pRun);
        const CSurveyStats stats = survey.Run(nullptr, "C:");
        EXPECT_EQ(stats.nFiles[0], 1);
        EXPECT_EQ(stats.nFiles[1], 1);
        // 2048 and 10 bytes are summed before the comparison, 2058 / 1024, so the small file's
        // fraction of a kilobyte must not be lost.
        EXPECT_EQ(stats.dTotalKB, 2058.0 / 1024);
    }
}

TEST_F(FileSurvey, FoldersReachTheSinkDepthFirstWithTheirLevelsAndCountNowhere)
{
    m_listing.AddFolder("C:/a/a1/a11");
    m_listing.AddFile("C:/a/a1/a11/f", 5);
    m_listing.AddFolder("C:/a/a2");
    m_listing.AddFile("C:/top", 7);
    m_listing.AddFolder("C:/b");
    m_listing.AddFolder("C:/c/c1");
    m_listing.AddFile("C:/c/c1/g", 9);
    OnEveryThreadCount(
        [&]
        {
            CRecordingSink sink;
            CSurveyProgress progress;
            CFileSurvey survey(m_pRun);
            const CSurveyStats stats = survey.Run(&sink, "C:", &progress);
            // The start itself is not reported, and its direct folders have level 0. Siblings keep
            // the order in which they were added, and everything below "a" comes before "b".
            const Folders expected = {{"a", 0}, {"a1", 1}, {"a11", 2}, {"a2", 1},
                                      {"b", 0}, {"c", 0},  {"c1", 1}};
            EXPECT_EQ(sink.folders, expected);
            EXPECT_EQ(stats.nFiles[0], 3);
            EXPECT_EQ(FilesCounted(stats), 3);
            // The files hold 5, 7 and 9 bytes, 21 together; folders add nothing to counts or
            // sizes.
            EXPECT_EQ(stats.dTotalKB, 21.0 / 1024);
            EXPECT_EQ(progress.nFiles.load(), 3u);
            // Seven folders, as many as the sink received: the start is not counted here either.
            EXPECT_EQ(progress.nFolders.load(), 7u);

            // A folder as start: its own folders come at level 0.
            CRecordingSink sub;
            CFileSurvey again(m_pRun);
            const CSurveyStats statsSub = again.Run(&sub, "C:/a");
            const Folders expectedSub = {{"a1", 0}, {"a11", 1}, {"a2", 0}};
            EXPECT_EQ(sub.folders, expectedSub);
            EXPECT_EQ(FilesCounted(statsSub), 1);
        });
}

TEST_F(FileSurvey, FailingFoldersAddNothingButStillReachTheSink)
{
    m_listing.AddFile("C:/locked/secret", 4096);
    m_listing.AddFile("C:/gone/old", 4096);
    m_listing.AddFile("C:/mnt/other", 4096);
    m_listing.AddFile("C:/broken/one", 1);
    // The order of these four entries matters: the listing of "broken" fails after two, so "one"
    // and "early" are delivered while "late" and "lost" are not.
    m_listing.AddFolder("C:/broken/early");
    m_listing.AddFile("C:/broken/late", 4096);
    m_listing.AddFolder("C:/broken/lost");
    m_listing.AddFile("C:/ok/f", 2);
    ASSERT_TRUE(m_listing.SetOpenError("C:/locked", EACCES));
    ASSERT_TRUE(m_listing.SetOpenError("C:/gone", ENOENT));
    ASSERT_TRUE(m_listing.SetOpenError("C:/mnt", EXDEV));
    ASSERT_TRUE(m_listing.SetListError("C:/broken", 2, EIO));
    OnEveryThreadCount(
        [&]
        {
            CRecordingSink sink;
            CFileSurvey survey(m_pRun);
            const CSurveyStats stats = survey.Run(&sink, "C:");
            // The names of "locked", "gone" and "mnt" come from the listing of C:, which succeeds,
            // so they appear although they cannot be opened themselves.
            const Folders expected = {{"locked", 0}, {"gone", 0},  {"mnt", 0},
                                      {"broken", 0}, {"early", 1}, {"ok", 0}};
            EXPECT_EQ(sink.folders, expected);
            // "one" and "f" only: what the broken listing delivered before it failed stands.
            EXPECT_EQ(stats.nFiles[0], 2);
            EXPECT_EQ(FilesCounted(stats), 2);
            // 1 byte from "one" and 2 from "f". Any of the 4096-byte files would show at once in
            // this sum.
            EXPECT_EQ(stats.dTotalKB, 3.0 / 1024);
        });
}

TEST_F(FileSurvey, ManyThreadsGiveTheOrderAndStatisticsOfOne)
{
    // A random tree of a few thousand folders, some failing, many files.
    unsigned nSeed = 12345;
    // A small generator with a fixed seed, so each run of the test builds the same tree. The
    // arithmetic is unsigned, where overflow wraps by definition.
    const auto next = [&nSeed](unsigned n)
    {
        nSeed = nSeed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so they are shifted out
        // before the remainder is taken.
        return (nSeed >> 8) % n;
    };
    std::vector<std::string> folders = {"C:"};
    for (int i = 0; i < 3000; ++i)
    {
        // The parent is picked among the folders made so far, which gives branches of very
        // different depth. The running number in the name keeps siblings distinct.
        const std::string strFolder =
            folders[next(static_cast<unsigned>(folders.size()))] + "/d" + std::to_string(i);
        ASSERT_TRUE(m_listing.AddFolder(strFolder));
        folders.push_back(strFolder);
        // Gives 0 to 11 files, so some folders hold none.
        for (unsigned f = next(12); f > 0; --f)
            m_listing.AddFile(strFolder + "/f" + std::to_string(f), next(1u << 22) << next(12));
        // About one folder in fifty cannot be opened; of the others, about one in fifty breaks off
        // after 0 to 3 entries.
        if (next(50) == 0)
            m_listing.SetOpenError(strFolder, next(2) ? EACCES : ENOENT);
        else if (next(50) == 0)
            m_listing.SetListError(strFolder, next(4), EIO);
    }
    // One entry for each thread count: the folders as the sink got them, and the statistics as one
    // flat list of numbers.
    std::vector<std::pair<Folders, std::vector<double>>> results;
    OnEveryThreadCount(
        [&]
        {
            CRecordingSink sink;
            CFileSurvey survey(m_pRun);
            const CSurveyStats found = survey.Run(&sink, "C:");
            // Kilobytes, file counts and total go into one vector, so a single comparison covers
            // them. A double holds every 32-bit count exactly.
            std::vector<double> stats(found.dKB.begin(), found.dKB.end());
            stats.insert(stats.end(), found.nFiles.begin(), found.nFiles.end());
            stats.push_back(found.dTotalKB);
            // The sink's folders and the numbers are moved out, so neither may be used after this
            // line.
            results.emplace_back(std::move(sink.folders), std::move(stats));
            // Statistics only, without a sink.
            CFileSurvey bare(m_pRun);
            const CSurveyStats bareFound = bare.Run(nullptr, "C:");
            std::vector<double> bareStats(bareFound.dKB.begin(), bareFound.dKB.end());
            bareStats.insert(bareStats.end(), bareFound.nFiles.begin(), bareFound.nFiles.end());
            bareStats.push_back(bareFound.dTotalKB);
            // The entry just added is the same tree at the same thread count with a sink; leaving
            // the sink out must not change a number.
            EXPECT_EQ(bareStats, results.back().second);
        });
    // One result each for 1, 3 and 8 threads. The loop below relies on results[0] being the pass
    // with a single thread.
    ASSERT_EQ(results.size(), 3u);
    EXPECT_GT(results[0].first.size(), 2000u); // failing folders hide what is below them
    for (std::size_t i = 1; i < results.size(); ++i)
    {
        // Compared inside EXPECT_TRUE, so a mismatch does not print thousands of folder names.
        EXPECT_TRUE(results[i].first == results[0].first) << "folder order differs, run " << i;
        EXPECT_EQ(results[i].second, results[0].second);
    }
}

// A drive that answers each listing late, as a disk with latency does: the
// cores idle while the walk waits. Counts the listings and the most at once.
// One that answers one request at a time gains nothing from more threads.
class CSlowListing : public platform::CListingForwarder
{
public:
    CSlowListing(platform::IListingBackend& inner, bool bOneAtATime)
        : CListingForwarder(inner), m_bOneAtATime(bOneAtATime)
    {
    }
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        // Counted before the lock is taken, so listings that queue for a drive of one request at a
        // time are in flight too.
        const int nNow = ++m_nInFlight;
        // Raises the maximum without a lock. A failed exchange loads the current value into nMost,
        // and the loop ends once this thread has stored its number or another has stored one at
        // least as high.
        for (int nMost = nMostInFlight.load(); nNow > nMost;)
            if (nMostInFlight.compare_exchange_weak(nMost, nNow))
                break;
        ++nLists;
        {
            // The lock is only taken for the drive that serves one request at a time. The wait
            // below happens while it is held, so there the delays add up instead of overlapping.
            std::unique_lock lock(m_oneAtATime, std::defer_lock);
            if (m_bOneAtATime)
                lock.lock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The block above has ended, so the lock is free again while the entries are visited.
        const bool bOk = Inner().List(h, visit, pErr);
        --m_nInFlight;
        return bOk;
    }

    std::atomic<int> nLists{0};
    std::atomic<int> nMostInFlight{0};

private:
    const bool m_bOneAtATime;
    std::mutex m_oneAtATime;
    std::atomic<int> m_nInFlight{0};
};

TEST_F(FileSurvey, OnASlowDriveTheWalkGrowsBeyondItsStartWithTheSameResult)
{
    for (int t = 0; t < 12; ++t)
        for (int m = 0; m < 10; ++m)
            for (int l = 0; l < 5; ++l)
            {
                const std::string strLeaf = "C:/t" + std::to_string(t) + "/m" +
                                            std::to_string(m) + "/l" + std::to_string(l);
                // Sizes run from 0 to 105000 bytes, as t * m + l + f reaches 99 + 4 + 2, so the
                // files spread over several buckets.
                for (int f = 0; f < 3; ++f)
                    ASSERT_TRUE(m_listing.AddFile(strLeaf + "/f" + std::to_string(f),
                                                  1000u * static_cast<unsigned>(t * m + l + f)));
            }
    // Returns folders and numbers as one pair, so runs can be compared with a single EXPECT_EQ.
    // The new run keeps the calls independent of each other.
    const auto survey = [this](unsigned nThreads)
    {
        SetSurveyThreads(nThreads);
        m_pRun = testsupport::FreshRun();
        CRecordingSink sink;
        const CSurveyStats stats = CFileSurvey(m_pRun).Run(&sink, "C:");
        std::vector<double> values(stats.dKB.begin(), stats.dKB.end());
        values.insert(values.end(), stats.nFiles.begin(), stats.nFiles.end());
        return std::make_pair(std::move(sink.folders), values);
    };
    // The reference comes from the plain listing on one thread, before a delay is put in front of
    // it.
    const auto expected = survey(1);
    // 12 folders at the top, 10 in each of them, and 5 in each of those: 732 in all.
    ASSERT_EQ(expected.first.size(), 12u + 120u + 600u);
    int nSerialLists = 0;
    {
        CSlowListing slow(m_listing, false);
        const platform::CScopedListingBackend scope(slow);
        // Shows that the delay alone changes nothing, and yields the number of listings a single
        // thread needs.
        EXPECT_EQ(survey(1), expected);
        nSerialLists = slow.nLists.load();
    }
    // On a drive of one request at a time a step of growth gains nothing and
    // is taken back: the walk still ends, with the same result.
    const struct
    {
        unsigned nSet; // 0: the walk chooses
        bool bOneAtATime;
        bool bGrows;
    } cases[] = {{0, false, true}, {3, false, false}, {0, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("threads set " + std::to_string(c.nSet) +
                     (c.bOneAtATime ? ", one request at a time" : ""));
        // Built anew for each case, so its counters start from zero.
        CSlowListing slow(m_listing, c.bOneAtATime);
        const platform::CScopedListingBackend scope(slow);
        const CTwoCores cores;
        EXPECT_EQ(survey(c.nSet), expected);
        // However many threads walk, a folder must be listed as often as by one thread: a second
        // listing of the same folder would raise the count.
        EXPECT_EQ(slow.nLists.load(), nSerialLists) << "more threads, more requests";
        if (c.bGrows)
        {
            // More listings at once than there were walkers at the start can only come from
            // walkers added later.
            EXPECT_GT(slow.nMostInFlight.load(), cores.WalkersAtStart());
        }
        else if (c.nSet != 0)
        {
            // A count set by hand is an upper bound, even on a drive where more threads would pay
            // off.
            EXPECT_LE(slow.nMostInFlight.load(), static_cast<int>(c.nSet));
        }
    }
}

// Cancels the run at the nth listing and counts the listings begun after it.
class CCancelAtListing : public platform::CListingForwarder
{
public:
    // Holds the run by reference, so the run has to outlive this backend.
    CCancelAtListing(platform::IListingBackend& inner, int nAt, CRunContext& run)
        : CListingForwarder(inner), m_nAt(nAt), m_run(run)
    {
    }
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        {
            // Looking at the flag and counting are one step, so a listing
            // that starts while another sets the flag counts after it.
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Once the run is cancelled, listings go only into nAfterCancel, so nLists stops at
            // m_nAt and does not run past it.
            if (m_run.Cancelled())
                ++nAfterCancel;
            else if (++nLists == m_nAt)
                m_run.Cancel();
        }
        // Outside the lock, so listings still overlap. The listing that cancelled the run is
        // carried out as well.
        return Inner().List(h, visit, pErr);
    }

    std::atomic<int> nLists{0};
    std::atomic<int> nAfterCancel{0};

private:
    std::mutex m_mutex;
    int m_nAt;
    CRunContext& m_run;
};

TEST_F(FileSurvey, CancelEndsTheWalkAndClosesEverything)
{
    for (int i = 0; i < 50; ++i)
        m_listing.AddFile("C:/d" + std::to_string(i) + "/e/f", 1);
    class CCancellingSink : public IFolderSink
    {
    public:
        void AddItem(std::string_view, int, bool) override
        {
            // The third folder cancels the run from within the sink's own call.
            if (++nCalls == 3)
                pRun->Cancel();
        }
        int nCalls = 0;
        CRunContext* pRun = nullptr;
    } sink;
    // The sink hears of no folder after the cancel; alone, the walk also lists no more.
    OnEveryThreadCount(
        [&]
        {
            sink.nCalls = 0;
            // OnEveryThreadCount has just made a new run, so the pointer is set again in each
            // pass; the old one may be dangling.
            sink.pRun = m_pRun.get();
            CFileSurvey survey(m_pRun);
            const CSurveyStats stats = survey.Run(&sink, "C:");
            EXPECT_EQ(sink.nCalls, 3);
            // Only a walk on one thread is sure to stop short of the 50 files. With several, the
            // others may have listed ahead of the sink.
            if (SurveyThreads() == 1)
            {
                EXPECT_LT(FilesCounted(stats), 50);
            }
        });
    // Statistics only: a listing under way may finish, no new one begins.
    for (int i = 0; i < 400; ++i)
        m_listing.AddFile("C:/w" + std::to_string(i % 20) + "/x" + std::to_string(i) + "/f", 1);
    OnEveryThreadCount(
        [&]
        {
            CCancelAtListing cancelling(m_listing, 30, *m_pRun);
            // Declared outside the block, so the numbers can be checked after the backend has been
            // taken out again.
            CSurveyStats stats;
            {
                const platform::CScopedListingBackend scope(cancelling);
                CFileSurvey survey(m_pRun);
                stats = survey.Run(nullptr, "C:");
            }
            // The tree has far more than 30 folders to list, so the cancel is certain to be
            // reached.
            EXPECT_EQ(cancelling.nLists.load(), 30);
            // One thread sets the flag, and each of the others may have been about to start one
            // listing: at most 7 with eight threads, none with one.
            EXPECT_LT(cancelling.nAfterCancel.load(), static_cast<int>(SurveyThreads()));
            // 50 files from the first part and 400 added above.
            EXPECT_LT(FilesCounted(stats), 450);
        });
}

// A drive whose server stops answering: listing the folder named strHang
// cancels the run, as the operator would, and then does not return until the
// test lets it.
class CHangingListing : public platform::IListingBackend
{
public:
    CHangingListing(platform::IListingBackend& inner, std::string strHang, CRunContext& run)
        : m_inner(inner), m_strHang(std::move(strHang)), m_run(run)
    {
    }
    platform::FolderHandle OpenFolder(const std::string& s, int* pErr) override
    {
        CInFlight f(*this);
        return m_inner.OpenFolder(s, pErr);
    }
    // Remembers the handle of the folder to hang on. Listings carry only a handle, so List could
    // not recognise the folder by its name.
    platform::FolderHandle OpenSubFolder(platform::FolderHandle h, std::string_view s,
                                         int* pErr) override
    {
        CInFlight f(*this);
        const platform::FolderHandle hChild = m_inner.OpenSubFolder(h, s, pErr);
        if (s == m_strHang)
            m_hHang = hChild;
        return hChild;
    }
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        CInFlight f(*this);
        {
            std::lock_guard lock(m_mutex);
            // The call that hangs passes here before the release, so it is not counted itself;
            // only listings begun later are.
            if (m_bReleased)
                ++m_nListsAfterRelease;
        }
        if (h == m_hHang.load())
        {
            std::unique_lock lock(m_mutex);
            // Set before the cancel and under the lock, so a survey that returns because of the
            // cancel finds Hanging() true.
            m_bHanging = true;
            m_run.Cancel();
            // Waiting gives up the mutex, so Hanging and Release can take it meanwhile. The
            // condition covers a false wake-up and a release that came before the wait.
            m_wake.wait(lock, [this] { return m_bReleased; });
            m_bHanging = false;
        }
        // After the release the folder is listed as usual, so the thread left behind really
        // receives entries it could go on with.
        return m_inner.List(h, visit, pErr);
    }
    void CloseFolder(platform::FolderHandle h) override
    {
        CInFlight f(*this);
        m_inner.CloseFolder(h);
    }

    bool Hanging()
    {
        std::lock_guard lock(m_mutex);
        return m_bHanging;
    }
    // Stays in effect for the life of the object: a later listing of the folder passes straight
    // through.
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_wake.notify_all();
    }
    // Zero means that no thread is inside one of the four calls. The tests wait for it, since a
    // thread left behind still uses this object.
    int InFlight() const { return m_nInFlight.load(); }
    int ListsAfterRelease()
    {
        std::lock_guard lock(m_mutex);
        return m_nListsAfterRelease;
    }

private:
    // Counts a call from its entry until the inner call has returned, whichever return statement
    // is taken.
    struct CInFlight
    {
        explicit CInFlight(CHangingListing& l) : m_l(l) { ++m_l.m_nInFlight; }
        ~CInFlight() { --m_l.m_nInFlight; }
        CHangingListing& m_l;
    };
    platform::IListingBackend& m_inner;
    const std::string m_strHang;
    CRunContext& m_run; // the run it cancels, before it hangs
    // Atomic because one walker stores the handle in OpenSubFolder while others compare theirs
    // with it in List.
    std::atomic<platform::FolderHandle> m_hHang{platform::kInvalidFolder};
    std::atomic<int> m_nInFlight{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bHanging = false;
    bool m_bReleased = false;
    int m_nListsAfterRelease = 0;
};

TEST_F(FileSurvey, CancelLeavesACallThatHangsBehind)
{
    for (int i = 0; i < 20; ++i)
        m_listing.AddFile("C:/d" + std::to_string(i) + "/f", 1);
    m_listing.AddFile("C:/d7/hang/x", 1);
    for (const bool bSink : {false, true})
    {
        SCOPED_TRACE(bSink ? "with a sink" : "statistics only");
        // The first pass leaves its run cancelled, so the second needs a new one.
        m_pRun = testsupport::FreshRun();
        CHangingListing hanging(m_listing, "hang", *m_pRun);
        const platform::CScopedListingBackend scope(hanging);
        SetSurveyThreads(4);
        // Lets the call go after a long while, should the walk wait for it after all.
        std::mutex mutex;
        std::condition_variable stop;
        bool bStop = false;
        // Makes a survey that waits for the call fail the test instead of blocking it: after 30
        // seconds the call is released, and Hanging() is false by the time the survey returns. In
        // the normal case the same thread does the release as soon as bStop is set.
        std::thread watchdog(
            [&]
            {
                std::unique_lock lock(mutex);
                stop.wait_for(lock, std::chrono::seconds(30), [&] { return bStop; });
                hanging.Release();
            });
        CRecordingSink sink;
        CFileSurvey survey(m_pRun);
        survey.Run(bSink ? &sink : nullptr, "C:");
        // Must come before bStop is set, because the watchdog's release ends the hanging.
        EXPECT_TRUE(hanging.Hanging()) << "the walk waited for the call that hangs";
        {
            std::lock_guard lock(mutex);
            bStop = true;
        }
        stop.notify_all();
        // After the join the release has surely happened, so the wait below is only for the walker
        // to finish. It lasts 10 seconds at most, 1000 steps of 10 ms.
        watchdog.join();
        // The thread left behind ends by itself once the call returns, closing what it held.
        for (int i = 0; i < 1000 && (hanging.InFlight() != 0 || m_listing.OpenHandles() != 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(m_listing.OpenHandles(), 0);
    }
}

// A thread left hanging by a cancelled survey answers to that survey's cancel,
// not to whatever a later run does with its own: once its call returns it
// lists nothing more, though the next run started meanwhile.
TEST_F(FileSurvey, ThreadLeftBehindStopsWithItsOwnRunsCancel)
{
    for (int i = 0; i < 20; ++i)
        m_listing.AddFile("C:/d" + std::to_string(i) + "/f", 1);
    // Ten folders below the one that hangs give the thread left behind something to list, should
    // it go on after its call returns.
    for (int i = 0; i < 10; ++i)
        m_listing.AddFile("C:/d7/hang/s" + std::to_string(i) + "/x", 1);
    for (const bool bSink : {false, true})
    {
        SCOPED_TRACE(bSink ? "with a sink" : "statistics only");
        // Kept apart from m_pRun, so that the reset further down drops the test's own hold on this
        // run.
        CRunContextPtr pFirst = testsupport::FreshRun();
        CHangingListing hanging(m_listing, "hang", *pFirst);
        const platform::CScopedListingBackend hangingScope(hanging);
        SetSurveyThreads(4);
        {
            // Sink and survey end with this block while the call still hangs, so the thread left
            // behind has to manage without either.
            CRecordingSink sink;
            CFileSurvey survey(pFirst);
            survey.Run(bSink ? &sink : nullptr, "C:");
        }
        EXPECT_TRUE(hanging.Hanging()) << "the first run did not leave its call behind";
        pFirst.reset(); // only the thread left behind holds the first run now

        // The next run, on a drive that answers, while the call still hangs.
        platform::CMemoryListing other;
        ASSERT_TRUE(other.AddFile("D:/e/f", 1));
        // Laid over the hanging backend, so the second run uses the other drive while the first
        // one's call is still pending.
        const platform::CScopedListingBackend otherScope(other);
        {
            // A new run that is never cancelled: a walker that looked at the latest run instead of
            // its own would see no cancel and carry on.
            CFileSurvey survey(testsupport::FreshRun());
            survey.Run(nullptr, "D:");
        }
        EXPECT_EQ(other.OpenHandles(), 0);

        hanging.Release();
        for (int i = 0; i < 1000 && (hanging.InFlight() != 0 || m_listing.OpenHandles() != 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read only after the calls in flight have ended, or a listing still to come could be
        // missed.
        EXPECT_EQ(hanging.ListsAfterRelease(), 0) << "the first run went on listing";
        EXPECT_EQ(m_listing.OpenHandles(), 0);
    }
}

} // namespace
