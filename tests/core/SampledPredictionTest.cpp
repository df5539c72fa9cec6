// SPDX-License-Identifier: GPL-3.0-or-later
// The sampled prediction on the memory backends, under a clock of the test's
// own that the reads move on by a stated cost per open, per request and per
// byte, and per folder listed: the Real test's walk over the same drive
// under the same costs is what it predicts. What a sample reads (whole
// folders in their listing order, large files in part, every page forgotten
// after), how far it may go, what it extrapolates to, and its line.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "core/SampledPrediction.h"
#include "platform/FileReader.h"
#include "platform/MemoryFileReader.h"
#include "platform/MemoryListing.h"
#include "support/core/FreshRun.h"
#include "support/core/OwnVolumes.h"

namespace
{

// What the drive's calls cost on the test's clock.
constexpr double kOpenCost = 0.002;    // per file opened, as a seek would
constexpr double kRequestCost = 1e-4;  // per read request
constexpr double kByteCost = 4e-9;     // per byte delivered: 250 MB/s
constexpr double kListCost = 0.0005;   // per folder listed
// Per file whose pages are forgotten, which only the sample does: its own
// work, not what it predicts (dear here, so that counting it shows).
constexpr double kForgetCost = 0.003;

// The survey lists on several threads: the clock is moved on atomically.
class CTestClock
{
public:
    void operator+=(double d)
    {
        double dNow = m_d.load();
        while (!m_d.compare_exchange_weak(dNow, dNow + d))
        {
        }
    }
    operator double() const { return m_d.load(); }

private:
    std::atomic<double> m_d{0};
};
CTestClock g_dClock;

class CCostedListing final : public platform::CListingForwarder
{
public:
    using CListingForwarder::CListingForwarder;
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        g_dClock += kListCost;
        return Inner().List(h, visit, pErr);
    }
};

class CCostedReader final : public platform::CFileReaderForwarder
{
public:
    using CFileReaderForwarder::CFileReaderForwarder;
    platform::FileHandle OpenFile(platform::FolderHandle hFolder, std::string_view strName,
                                  int* pErr) override
    {
        g_dClock += kOpenCost;
        const platform::FileHandle h = Inner().OpenFile(hFolder, strName, pErr);
        if (h != platform::kInvalidFile)
            m_open[h] = std::string(strName);
        return h;
    }
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        const bool bOk = Inner().Read(h, pBuffer, nBytes, pRead, pErr);
        g_dClock += kRequestCost + (bOk ? *pRead * kByteCost : 0.0);
        return bOk;
    }
    void ForgetPages(platform::FileHandle h) override
    {
        g_dClock += kForgetCost;
        m_forgotten.insert(h);
        Inner().ForgetPages(h);
    }
    void Close(platform::FileHandle h) override
    {
        ++m_nClosed;
        if (!m_forgotten.count(h))
            ++m_nClosedWarm;
        m_forgotten.erase(h);
        m_open.erase(h);
        Inner().Close(h);
    }
    int m_nClosed = 0;
    int m_nClosedWarm = 0; // closed without their pages forgotten

private:
    std::map<platform::FileHandle, std::string> m_open;
    std::set<platform::FileHandle> m_forgotten;
};

// A drive of 84 folders: 60 of 40 small files each (100 bytes to 8 KB), 20
// of 10 files of 20 KB to 600 KB, 3 of 4 files of 40 to 100 MB; one file
// does not open.
class SampledPrediction : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> smallLog(std::log(100.0), std::log(8192.0));
        std::uniform_int_distribution<std::uint64_t> medium(20 << 10, 600 << 10);
        std::uniform_int_distribution<std::uint64_t> large(40ull << 20, 100ull << 20);
        for (int d = 0; d < 60; ++d)
            for (int f = 0; f < 40; ++f)
                File("C:/s/d" + std::to_string(d) + "/f" + std::to_string(f),
                     static_cast<std::uint64_t>(std::exp(smallLog(rng))));
        for (int d = 0; d < 20; ++d)
            for (int f = 0; f < 10; ++f)
                File("C:/m/d" + std::to_string(d) + "/f" + std::to_string(f), medium(rng));
        for (int d = 0; d < 3; ++d)
            for (int f = 0; f < 4; ++f)
                File("C:/l/d" + std::to_string(d) + "/big" + std::to_string(f), large(rng));
        m_files.FailOpen("C:/s/d3/f7", EACCES);
        m_tree.AddRoot("C:", true);
        m_stats = CFileSurvey(testsupport::FreshRun()).Run(&m_tree, "C:");
        m_tree.SetCheckSubtree(0, true);
        // What the Real test takes under these costs.
        const double dStart = g_dClock;
        const CRealRun run = RunRealRead(m_pRun, m_tree, "C:");
        ASSERT_TRUE(RealRunSucceeded(run));
        m_dTruth = g_dClock - dStart;
    }

    void File(const std::string& strPath, std::uint64_t nBytes)
    {
        ASSERT_TRUE(m_listing.AddFile(strPath, nBytes));
        m_files.AddFile(strPath, nBytes);
        m_listed[strPath.substr(0, strPath.rfind('/'))].push_back(strPath);
        m_dCappedBytes += static_cast<double>(std::min(nBytes, kSampleLargeFileMost));
    }

    CSampledPrediction Predict(std::uint64_t nSeed, double dMost = 60, double dGuide = 0)
    {
        CSampleOptions options;
        options.nSeed = nSeed;
        options.dMostSeconds = dMost;
        options.dGuideSeconds = dGuide;
        options.clock = [] { return static_cast<double>(g_dClock); };
        m_nOpenedBefore = m_files.Opened().size();
        m_costedReader.m_nClosed = m_costedReader.m_nClosedWarm = 0;
        return PredictBySampling(*m_pRun, m_tree, "C:", m_stats, options, &m_progress);
    }

    // The files the last sample opened, in order.
    std::vector<std::string> SampleOpened() const
    {
        const std::vector<std::string> all = m_files.Opened();
        return {all.begin() + static_cast<std::ptrdiff_t>(m_nOpenedBefore), all.end()};
    }

    // C: of the test's own, whatever the machine mounts.
    testsupport::CMemoryRoot m_root;
    CRunContextPtr m_pRun;
    platform::CMemoryListing m_listing;
    platform::CMemoryFileReader m_files{m_listing};
    CCostedListing m_costedListing{m_files.Listing()};
    CCostedReader m_costedReader{m_files};
    platform::CScopedListingBackend m_listingScope{m_costedListing};
    platform::CScopedFileReaderBackend m_readerScope{m_costedReader};
    CFolderTree m_tree;
    CSurveyStats m_stats;
    CSampleProgress m_progress;
    std::map<std::string, std::vector<std::string>> m_listed; // folder: its files, listed
    std::size_t m_nOpenedBefore = 0;
    double m_dTruth = 0;
    double m_dCappedBytes = 0; // every file up to 32 MB of it
};

TEST_F(SampledPrediction, PredictsTheRealTestFromATenthOfItsTime)
{
    ASSERT_GT(m_dTruth, 5.0); // the drive is worth a sample
    std::vector<double> ratios;
    for (std::uint64_t nSeed = 1; nSeed <= 9; ++nSeed)
    {
        SCOPED_TRACE(nSeed);
        const double dStart = g_dClock;
        const CSampledPrediction p = Predict(nSeed);
        const double dTook = g_dClock - dStart;
        ASSERT_TRUE(p.bMade);
        ratios.push_back(p.dSeconds / m_dTruth);
        // Each sample on its own is near, and its interval is an interval.
        EXPECT_NEAR(p.dSeconds / m_dTruth, 1.0, 0.25);
        EXPECT_LE(p.dLow, p.dSeconds);
        EXPECT_GE(p.dHigh, p.dSeconds);
        // At most a tenth of the prediction, give or take a megabyte or a
        // file in hand.
        EXPECT_LE(dTook, 0.1 * p.dSeconds + 0.01);
        EXPECT_DOUBLE_EQ(p.dSampleSeconds, dTook);
        EXPECT_FALSE(p.bEveryFolder);
        EXPECT_GE(p.nFolders, 3u);
        EXPECT_EQ(p.dFoldersTotal, m_tree.Count());
        EXPECT_EQ(m_progress.dStart.load(), -1.0) << "the progress still says it samples";
        EXPECT_EQ(m_costedReader.m_nClosed, static_cast<int>(p.nFiles));
        EXPECT_EQ(m_costedReader.m_nClosedWarm, 0) << "a file closed with its pages in the cache";
    }
    // Over seeds the samples neither under- nor over-predict.
    std::sort(ratios.begin(), ratios.end());
    EXPECT_NEAR(ratios[ratios.size() / 2], 1.0, 0.08);
}

TEST_F(SampledPrediction, ReadsWholeFoldersInTheirOrder)
{
    // The progress line while it reads: what it has read, and its time left.
    std::string strLine;
    m_files.SetReadHook(
        [&](std::uint64_t)
        {
            if (strLine.empty() && m_progress.nFiles.load() > 0)
                strLine = SampleProgressText(m_progress);
        });
    const CSampledPrediction p = Predict(3);
    ASSERT_TRUE(p.bMade);
    m_files.SetReadHook({});
    EXPECT_TRUE(strLine.starts_with("Reading a sample of the folders: 1 file, 0.00 MB, "))
        << strLine;
    EXPECT_TRUE(strLine.ends_with(" s left")) << strLine;
    EXPECT_EQ(SampleProgressText(m_progress), "") << "outside the sample";
    const std::vector<std::string> opened = SampleOpened();
    EXPECT_EQ(opened.size(), p.nFiles);
    // Folder by folder, each in its listing order and to its end, but for
    // the folder the sample stopped in; no folder twice.
    std::vector<std::string> folders;
    for (const std::string& f : opened)
    {
        const std::string strFolder = f.substr(0, f.rfind('/'));
        if (folders.empty() || folders.back() != strFolder)
            folders.push_back(strFolder);
    }
    std::set<std::string> distinct(folders.begin(), folders.end());
    EXPECT_EQ(distinct.size(), folders.size()) << "a folder was read in two parts";
    std::size_t k = 0;
    for (std::size_t i = 0; i < folders.size(); ++i)
    {
        std::vector<std::string> listed = m_listed[folders[i]];
        listed.erase(std::remove(listed.begin(), listed.end(), "C:/s/d3/f7"), listed.end());
        for (std::size_t j = 0; j < listed.size() && k < opened.size(); ++j, ++k)
        {
            if (opened[k].substr(0, opened[k].rfind('/')) != folders[i])
            {
                EXPECT_EQ(i + 1, folders.size()) << folders[i] << " was left before its end";
                break;
            }
            EXPECT_EQ(opened[k], listed[j]);
        }
    }
    // Large files in part: never beyond 32 MB of one.
    EXPECT_LE(static_cast<double>(p.nBytes), m_dCappedBytes);
    EXPECT_GT(p.nBytes, 0u);
    // Another seed draws other folders.
    const std::vector<std::string> first = SampleOpened();
    Predict(4);
    EXPECT_NE(SampleOpened(), first);
}

TEST_F(SampledPrediction, KeepsToItsLimits)
{
    // At most the seconds it is given, whatever a tenth of the prediction is.
    double dStart = g_dClock;
    CSampledPrediction p = Predict(5, 0.05);
    EXPECT_TRUE(p.bMade);
    EXPECT_LE(g_dClock - dStart, 0.05 + 0.01);
    // A guide of 2 s (an Estimation that under-predicts by far) keeps the
    // sample short only until the sample has a figure of its own.
    dStart = g_dClock;
    p = Predict(5, 60, 2.0);
    EXPECT_TRUE(p.bMade);
    EXPECT_NEAR(p.dSeconds / m_dTruth, 1.0, 0.25);
    // None at all.
    p = Predict(5, 0);
    EXPECT_FALSE(p.bMade);
    EXPECT_EQ(FormatSampledPrediction(p), "");
    // A stopped run makes none.
    m_pRun->Abort();
    p = Predict(5);
    EXPECT_FALSE(p.bMade);
}

// A volume of two huge files: every folder is read early, and the time left
// goes to reading the files further, so the prediction rests on more than
// their first megabytes.
TEST(SampledPredictionHuge, ReadsTheLargeFilesFurtherWithTheTimeLeft)
{
    testsupport::CMemoryRoot root;
    platform::CMemoryListing listing;
    platform::CMemoryFileReader files{listing};
    CCostedListing costedListing{files.Listing()};
    CCostedReader costedReader{files};
    platform::CScopedListingBackend listingScope{costedListing};
    platform::CScopedFileReaderBackend readerScope{costedReader};
    for (const char* psz : {"C:/huge/a.img", "C:/huge/b.img"})
    {
        ASSERT_TRUE(listing.AddFile(psz, 768ull << 20));
        files.AddFile(psz, 768ull << 20);
    }
    CFolderTree tree;
    tree.AddRoot("C:", true);
    const CSurveyStats stats = CFileSurvey(testsupport::FreshRun()).Run(&tree, "C:");
    tree.SetCheckSubtree(0, true);
    const CRunContextPtr pRun = testsupport::FreshRun();
    double dStart = g_dClock;
    ASSERT_TRUE(RealRunSucceeded(RunRealRead(pRun, tree, "C:")));
    const double dTruth = g_dClock - dStart;
    CSampleOptions options;
    options.nSeed = 11;
    options.clock = [] { return static_cast<double>(g_dClock); };
    dStart = g_dClock;
    const CSampledPrediction p = PredictBySampling(*pRun, tree, "C:", stats, options);
    ASSERT_TRUE(p.bMade);
    EXPECT_NEAR(p.dSeconds / dTruth, 1.0, 0.05);
    EXPECT_LE(g_dClock - dStart, 0.09 * p.dSeconds + 0.01);
    EXPECT_GT(p.dSampleSeconds, 0.05 * p.dSeconds) << "the time left was not used";
    EXPECT_EQ(p.nFiles, 2u);
    EXPECT_EQ(costedReader.m_nClosedWarm, 2) << "only the Real test's two reads keep pages";
}

TEST(SampledPredictionEstimate, ExtrapolatesPerFilePerByteAndPerFolder)
{
    // Files of 1 ms plus 10 ns a byte, folders of 0.5 ms outside their files.
    auto file = [](double dBytes)
    { return CSampleFolder::CFile{SizeBucket(static_cast<std::uint64_t>(dBytes)), dBytes, 0.001 + dBytes * 1e-8}; };
    std::vector<CSampleFolder> sample;
    for (int d = 0; d < 10; ++d)
        sample.push_back(CSampleFolder{{file(500), file(3000 + 100 * d), file(2e6 + 1e5 * d)}, 0.0005});
    CSampleTotals totals;
    totals.dFiles = {1000, 500, 0, 0, 0, 0, 20};
    totals.dBytes = {1000 * 400.0, 500 * 2500.0, 0, 0, 0, 0, 20 * 50e6};
    totals.dFolders = 300;
    const double dTruth = 1520 * 0.001 + (totals.dBytes[0] + totals.dBytes[1] + totals.dBytes[6]) * 1e-8 + 300 * 0.0005;
    EXPECT_NEAR(ExtrapolateSample(sample, totals), dTruth, dTruth * 1e-9);
    const CSampleEstimate e = EstimateFromSample(sample, totals);
    EXPECT_NEAR(e.dSeconds, dTruth, dTruth * 1e-9);
    // Exact costs leave no spread.
    EXPECT_NEAR(e.dLow, dTruth, dTruth * 1e-6);
    EXPECT_NEAR(e.dHigh, dTruth, dTruth * 1e-6);
    // Costs that vary give an interval around the figure.
    sample[0].files[0].dSeconds *= 5;
    sample[1].files[1].dSeconds *= 3;
    const CSampleEstimate v = EstimateFromSample(sample, totals);
    EXPECT_LT(v.dLow, v.dSeconds);
    EXPECT_GT(v.dHigh, v.dSeconds);
    // Few folders: the files are drawn again instead.
    sample.resize(2);
    const CSampleEstimate few = EstimateFromSample(sample, totals);
    EXPECT_LT(few.dLow, few.dHigh);
    // Nothing read: nothing to say.
    EXPECT_EQ(ExtrapolateSample({}, totals), 0.0);
}

// The interval resamples what the sample drew. Folders of one run of
// neighbours are alike (they lie together, on one stretch of the disk),
// so a run tells little more than one of its folders: resampled as single
// folders, eight to a run, the interval is about a third as wide as the
// runs' spread and misses the truth most of the time.
TEST(SampledPredictionEstimate, IntervalResamplesTheUnitsDrawn)
{
    constexpr int kRuns = 200, kFoldersPerRun = 8, kFilesPerFolder = 4, kRunsDrawn = 12;
    std::mt19937_64 rng(31);
    std::lognormal_distribution<double> runCost(std::log(0.002), 0.5);
    std::normal_distribution<double> folderNoise(1.0, 0.02);
    // The volume: every folder's files, with its run's cost per file.
    std::vector<std::vector<CSampleFolder>> runs(kRuns);
    CSampleTotals totals;
    double dTruth = 0;
    for (int r = 0; r < kRuns; ++r)
    {
        const double dRun = runCost(rng);
        for (int d = 0; d < kFoldersPerRun; ++d)
        {
            CSampleFolder folder;
            folder.nUnit = r;
            const double dEach = dRun * folderNoise(rng);
            for (int f = 0; f < kFilesPerFolder; ++f)
            {
                folder.files.push_back({SizeBucket(2000), 2000.0, dEach});
                dTruth += dEach;
            }
            runs[static_cast<std::size_t>(r)].push_back(folder);
        }
    }
    totals.dFiles[static_cast<std::size_t>(SizeBucket(2000))] = kRuns * kFoldersPerRun * kFilesPerFolder;
    totals.dBytes[static_cast<std::size_t>(SizeBucket(2000))] = totals.dFiles[static_cast<std::size_t>(SizeBucket(2000))] * 2000.0;
    totals.dFolders = kRuns * kFoldersPerRun;
    // Samples of a dozen runs drawn at random, each with its interval from
    // the runs and from the folders as if each had been drawn alone.
    constexpr int kSamples = 120;
    int nHeldByRuns = 0, nHeldByFolders = 0;
    std::vector<int> order(kRuns);
    std::iota(order.begin(), order.end(), 0);
    for (int k = 0; k < kSamples; ++k)
    {
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<CSampleFolder> sample;
        for (int j = 0; j < kRunsDrawn; ++j)
            for (const CSampleFolder& folder : runs[static_cast<std::size_t>(order[static_cast<std::size_t>(j)])])
                sample.push_back(folder);
        const CSampleEstimate byRuns = EstimateFromSample(sample, totals, 400, 1 + k);
        for (CSampleFolder& folder : sample)
            folder.nUnit = -1;
        const CSampleEstimate byFolders = EstimateFromSample(sample, totals, 400, 1 + k);
        EXPECT_DOUBLE_EQ(byRuns.dSeconds, byFolders.dSeconds) << "the same figure, another interval";
        nHeldByRuns += byRuns.dLow <= dTruth && dTruth <= byRuns.dHigh;
        nHeldByFolders += byFolders.dLow <= dTruth && dTruth <= byFolders.dHigh;
    }
    // A 90 % interval: about 90 % of the samples (a dozen units make a
    // percentile interval a little short), against about 45 % by folders.
    EXPECT_GE(nHeldByRuns, kSamples * 78 / 100) << nHeldByFolders << " by folders";
    EXPECT_LE(nHeldByFolders, kSamples * 65 / 100) << nHeldByRuns << " by runs";

    // Each draw is resampled within itself: folders drawn by their bytes
    // (dearer here) and runs of the even draw, each alike within its draw,
    // leave no spread; drawn together, resamples would mix them anew.
    std::vector<CSampleFolder> two;
    for (int u = 0; u < 10; ++u)
    {
        CSampleFolder even{{{SizeBucket(2000), 2000.0, 0.001}}, 0.0005, u, 0};
        CSampleFolder bytes{{{SizeBucket(2000), 2000.0, 0.004}}, 0.0005, u, 1};
        two.push_back(even);
        two.push_back(even);
        two.push_back(bytes);
    }
    const CSampleEstimate kept = EstimateFromSample(two, totals);
    EXPECT_NEAR(kept.dLow, kept.dSeconds, kept.dSeconds * 1e-9);
    EXPECT_NEAR(kept.dHigh, kept.dSeconds, kept.dSeconds * 1e-9);
    for (CSampleFolder& folder : two)
    {
        folder.nUnit += 100 * folder.nDraw;
        folder.nDraw = 0;
    }
    const CSampleEstimate mixed = EstimateFromSample(two, totals);
    EXPECT_GT(mixed.dHigh - mixed.dLow, 0.05 * mixed.dSeconds);
}

TEST(SampledPredictionEstimate, Line)
{
    CSampledPrediction p;
    p.bMade = true;
    p.dSeconds = 83.44;
    p.dLow = 75.2;
    p.dHigh = 91.04;
    p.nFiles = 1234;
    p.nFolders = 56;
    p.nBytes = 59454259;
    p.dSampleSeconds = 8.24;
    EXPECT_EQ(FormatSampledPrediction(p),
              "Predicted backup time (sampled): 1min., 23sec. (83.4 s, 90 % interval 75.2 s to "
              "91.0 s); sample read in 8.2 s: files 1,234, folders 56, 56.70 MB");
    p.nFiles = 1;
    p.nFolders = 1;
    p.dSeconds = p.dLow = p.dHigh = 0.04;
    EXPECT_EQ(FormatSampledPrediction(p),
              "Predicted backup time (sampled): 0min., 0sec. (0.0 s, 90 % interval 0.0 s to "
              "0.0 s); sample read in 8.2 s: files 1, folders 1, 56.70 MB");
}

} // namespace
