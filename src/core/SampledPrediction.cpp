// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SampledPrediction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <utility>

#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "core/Stopwatch.h"
#include "platform/FileReader.h"
#include "platform/Listing.h"

namespace
{

std::atomic<double> g_dSampleSeconds{60.0};

// The sample trusts its own figure for the budget once it holds this much.
constexpr std::size_t kTrustedFolders = 8;
constexpr std::size_t kTrustedFiles = 32;

struct CRunningSums
{
    CBucketCosts costs{};
    double dBetween = 0;
    std::size_t nFolders = 0;
    std::size_t nFolderWithFiles = 0;
    std::size_t nFiles = 0;

    double Seconds(const CSampleTotals& totals) const
    {
        const CReadModel model = FitReadModel(costs);
        double d = model.bKnown ? ModelSeconds(model, totals.dFiles, totals.dBytes) : 0.0;
        if (nFolders > 0)
            d += totals.dFolders * dBetween / static_cast<double>(nFolders);
        return d;
    }
};

std::string Minutes(double dSeconds)
{
    const long long n = dSeconds > 0 ? static_cast<long long>(std::min(dSeconds, 1e15)) : 0;
    char sz[64];
    std::snprintf(sz, sizeof sz, "%lldmin., %lldsec.", n / 60, n % 60);
    return sz;
}

std::string Grouped(std::uint64_t n)
{
    std::string s = std::to_string(n);
    for (auto i = static_cast<std::ptrdiff_t>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), 1, ',');
    return s;
}

double Percentile(std::vector<double> v, double dShare)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double dAt = dShare * static_cast<double>(v.size() - 1);
    const auto i = static_cast<std::size_t>(dAt);
    const double f = dAt - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

} // namespace

void SetSampleSeconds(double dSeconds)
{
    g_dSampleSeconds.store(dSeconds > 0 && std::isfinite(dSeconds) ? dSeconds : 0.0);
}

double SampleSeconds()
{
    return g_dSampleSeconds.load();
}

CSampleTotals SampleTotals(const CSurveyStats& stats, double dFolders)
{
    CSampleTotals t;
    for (std::size_t i = 0; i < kSurveyBuckets; ++i)
    {
        double dKB = stats.dKB[i];
        if (i == kSurveyBuckets - 1)
            dKB = std::max(dKB, stats.dLargeRealKB); // the amount, not the cap of its samples
        t.dFiles[i] = static_cast<double>(stats.nFiles[i]);
        t.dBytes[i] = dKB * 1024.0;
    }
    t.dFolders = dFolders;
    return t;
}

double ExtrapolateSample(const std::vector<CSampleFolder>& sample, const CSampleTotals& totals)
{
    CRunningSums sums;
    for (const CSampleFolder& folder : sample)
    {
        for (const CSampleFolder::CFile& f : folder.files)
            sums.costs[static_cast<std::size_t>(f.nBucket)].Add(f.dBytes, f.dSeconds);
        sums.dBetween += folder.dBetween;
        ++sums.nFolders;
    }
    return sums.Seconds(totals);
}

CSampleEstimate EstimateFromSample(const std::vector<CSampleFolder>& sample,
                                   const CSampleTotals& totals, int nResamples,
                                   std::uint64_t nSeed)
{
    CSampleEstimate e;
    e.dSeconds = ExtrapolateSample(sample, totals);
    e.dLow = e.dHigh = e.dSeconds;
    if (sample.empty() || nResamples <= 0)
        return e;
    // The units the sample drew, per draw: the folders of one run together,
    // a folder drawn alone by itself.
    std::map<std::pair<int, std::int64_t>, std::vector<std::size_t>> byUnit;
    for (std::size_t i = 0; i < sample.size(); ++i)
    {
        const CSampleFolder& folder = sample[i];
        const std::int64_t nUnit =
            folder.nUnit >= 0 ? folder.nUnit : -1 - static_cast<std::int64_t>(i);
        byUnit[{folder.nDraw, nUnit}].push_back(i);
    }
    std::map<int, std::vector<std::vector<std::size_t>>> draws; // draw: its units
    for (auto& [key, folders] : byUnit)
        draws[key.first].push_back(std::move(folders));
    if (byUnit.size() < kSampleUnitsForFolders)
    {
        // Too few units to resample: the files of the few folders read, each
        // its own folder, with the folders' mean time outside files.
        std::vector<CSampleFolder> units;
        double dBetween = 0;
        for (const CSampleFolder& folder : sample)
            dBetween += folder.dBetween;
        for (const CSampleFolder& folder : sample)
            for (const CSampleFolder::CFile& f : folder.files)
                units.push_back(CSampleFolder{{f}, 0.0});
        if (units.size() < 2)
            return e;
        const double dEach = dBetween / static_cast<double>(sample.size());
        CSampleTotals fileTotals = totals;
        fileTotals.dFolders = 0;
        std::mt19937_64 rng(nSeed);
        std::uniform_int_distribution<std::size_t> pick(0, units.size() - 1);
        std::vector<double> v;
        std::vector<CSampleFolder> draw(units.size());
        for (int r = 0; r < nResamples; ++r)
        {
            for (CSampleFolder& d : draw)
                d = units[pick(rng)];
            v.push_back(ExtrapolateSample(draw, fileTotals) + totals.dFolders * dEach);
        }
        e.dLow = std::min(e.dSeconds, Percentile(v, 0.05));
        e.dHigh = std::max(e.dSeconds, Percentile(v, 0.95));
        return e;
    }
    // Each draw's units drawn again, as many as it had, with their folders.
    std::mt19937_64 rng(nSeed);
    std::vector<double> v;
    std::vector<CSampleFolder> draw;
    for (int r = 0; r < nResamples; ++r)
    {
        draw.clear();
        for (const auto& [nDraw, units] : draws)
        {
            std::uniform_int_distribution<std::size_t> pick(0, units.size() - 1);
            for (std::size_t k = 0; k < units.size(); ++k)
                for (const std::size_t i : units[pick(rng)])
                    draw.push_back(sample[i]);
        }
        v.push_back(ExtrapolateSample(draw, totals));
    }
    e.dLow = std::min(e.dSeconds, Percentile(v, 0.05));
    e.dHigh = std::max(e.dSeconds, Percentile(v, 0.95));
    return e;
}

void CSampleProgress::Reset()
{
    nFolders.store(0);
    nFiles.store(0);
    nBytes.store(0);
    dBudget.store(0);
    dStart.store(-1.0);
}

std::string SampleProgressText(const CSampleProgress& p)
{
    const double dStart = p.dStart.load(std::memory_order_acquire);
    if (dStart < 0)
        return {};
    const double dLeft =
        std::max(0.0, p.dBudget.load(std::memory_order_relaxed) - (PreciseSeconds() - dStart));
    const std::uint64_t nFiles = p.nFiles.load(std::memory_order_relaxed);
    return "Reading a sample of the folders: " + Grouped(nFiles) +
           (nFiles == 1 ? " file, " : " files, ") +
           FormatAmount(p.nBytes.load(std::memory_order_relaxed)) + ", " +
           FormatDuration(static_cast<std::int64_t>(std::ceil(dLeft))) + " left";
}

namespace
{

class CSampler
{
public:
    CSampler(const CRunContext& run, const CFolderTree& tree, const std::string& strRoot,
             const CSampleTotals& totals, const CSampleOptions& options, CSampleProgress* pProgress)
        : m_run(run), m_tree(tree), m_strRoot(strRoot), m_totals(totals), m_options(options),
          m_pProgress(pProgress), m_listing(platform::ListingBackend()),
          m_reader(platform::FileReaderBackend()),
          m_rng(options.nSeed ? options.nSeed : (std::uint64_t{std::random_device{}()} << 32 |
                                                 std::random_device{}()))
    {
    }

    // False when the run was stopped.
    bool Run(CSampledPrediction* pResult)
    {
        const std::vector<std::int32_t> order = DrawOrder();
        m_dStart = Now();
        if (m_pProgress)
        {
            m_pProgress->dBudget.store(Budget());
            m_pProgress->dStart.store(PreciseSeconds(), std::memory_order_release);
        }
        std::size_t nDone = 0;
        for (const std::int32_t i : order)
        {
            if (m_run.Stopped())
                return false;
            if (Over())
                break;
            ReadFolder(i);
            ++nDone;
        }
        if (m_run.Stopped())
            return false;
        pResult->bEveryFolder = nDone == order.size() && !m_bCut;
        m_bAllDrawn = nDone == order.size();
        if (pResult->bEveryFolder)
            ReadFurther();
        if (m_run.Stopped())
            return false;
        pResult->dSampleSeconds = Now() - m_dStart;
        return true;
    }

    std::vector<CSampleFolder> m_sample;
    std::uint64_t m_nFiles = 0;
    std::uint64_t m_nBytes = 0;

private:
    double Now() const { return m_options.clock ? m_options.clock() : PreciseSeconds(); }

    // Every folder once, in turns from two random draws without
    // replacement: one that gives every folder the same chance (in runs),
    // and one in proportion to the bytes of its files (a key u^(1/bytes) per
    // folder, highest first), so that however few folders a sample reads,
    // its cost per byte rests on the folders that hold the bytes.
    std::vector<std::int32_t> DrawOrder()
    {
        const auto n = static_cast<std::size_t>(m_tree.Count());
        m_unit.assign(n, {0, -1});
        // The even draw takes runs of folders that follow each other in the
        // walk's order from random starts, so the sample keeps the nearness
        // of neighbouring folders a walk has; each folder still has the same
        // chance.
        const std::size_t nRun = std::clamp<std::size_t>(n / 64, 1, kSampleRunOfFolders);
        std::vector<std::size_t> starts((n + nRun - 1) / nRun);
        std::iota(starts.begin(), starts.end(), 0);
        std::shuffle(starts.begin(), starts.end(), m_rng);
        std::uniform_int_distribution<std::size_t> shift(0, nRun - 1);
        const std::size_t nShift = shift(m_rng);
        std::vector<std::int32_t> even;
        even.reserve(n);
        for (const std::size_t k : starts)
            for (std::size_t j = 0; j < nRun; ++j)
                even.push_back(static_cast<std::int32_t>((k * nRun + j + nShift) % n));
        std::vector<std::pair<double, std::int32_t>> keyed;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t i = 0; i < n; ++i)
        {
            const auto nBytes = static_cast<double>(m_tree.OwnBytes(static_cast<std::int32_t>(i)));
            if (nBytes > 0)
                keyed.emplace_back(std::log(std::max(u(m_rng), 1e-300)) / nBytes,
                                   static_cast<std::int32_t>(i));
        }
        std::sort(keyed.begin(), keyed.end(), std::greater<>());
        std::vector<std::int32_t> order;
        order.reserve(n);
        std::vector<bool> taken(n, false);
        std::size_t iEven = 0, iBytes = 0;
        std::size_t nEvenTaken = 0, nBytesTaken = 0;
        while (order.size() < n)
        {
            // A whole run of the even draw, then as many of the bytes' draw.
            const bool bBytes = nBytesTaken < nEvenTaken && iBytes < keyed.size();
            std::int32_t k = -1;
            if (bBytes)
                k = keyed[iBytes++].second;
            else if (iEven < n)
                k = even[iEven++];
            else if (iBytes < keyed.size())
                k = keyed[iBytes++].second; // every folder drawn already
            if (k < 0)
                break;
            if (!taken[static_cast<std::size_t>(k)])
            {
                taken[static_cast<std::size_t>(k)] = true;
                // A run is one unit of the draw, a folder drawn by bytes another.
                m_unit[static_cast<std::size_t>(k)] =
                    bBytes ? std::pair<int, std::int64_t>{1, static_cast<std::int64_t>(iBytes)}
                           : std::pair<int, std::int64_t>{
                                 0, static_cast<std::int64_t>((iEven - 1) / nRun)};
                order.push_back(k);
                ++(bBytes ? nBytesTaken : nEvenTaken);
            }
            else if (!bBytes)
                ++nEvenTaken; // its turn was had
            else
                ++nBytesTaken;
        }
        return order;
    }

    double Budget() const
    {
        // Once every folder was drawn the sample's own figure is all there
        // is to go by: a volume of a few huge files never holds many.
        const bool bTrusted = m_bAllDrawn || (m_sums.nFolderWithFiles >= kTrustedFolders &&
                                              m_sums.nFiles >= kTrustedFiles);
        const double dGuide = bTrusted || m_options.dGuideSeconds <= 0 ? m_sums.Seconds(m_totals)
                                                                       : m_options.dGuideSeconds;
        return std::min(m_options.dMostSeconds, kSampleShareOfPrediction * dGuide);
    }

    bool Over()
    {
        const double dBudget = Budget();
        if (m_pProgress)
            m_pProgress->dBudget.store(dBudget, std::memory_order_relaxed);
        const double dSoFar = Now() - m_dStart;
        // Until a file was read the sample has nothing to tell: it goes on
        // to the first one (folders without files are quick to list).
        if (m_sums.nFiles == 0)
            return dSoFar >= m_options.dMostSeconds;
        return dSoFar >= dBudget;
    }

    // Opens item i from the drive item down, each folder relative to its
    // parent as the Real test's walk does; *pdOpen gets the time of the
    // last open alone.
    platform::FolderHandle Open(std::int32_t i, double* pdOpen)
    {
        std::vector<std::int32_t> chain;
        for (std::int32_t k = i; k != CFolderTree::kNone; k = m_tree.Parent(k))
            chain.push_back(k);
        std::reverse(chain.begin(), chain.end());
        platform::FolderHandle h = platform::kInvalidFolder;
        int nErr = 0;
        for (std::size_t k = 0; k < chain.size(); ++k)
        {
            const double t0 = Now();
            const platform::FolderHandle hNext =
                k == 0 ? m_listing.OpenFolder(m_strRoot, &nErr)
                       : m_listing.OpenSubFolder(h, m_tree.Text(chain[k]), &nErr);
            *pdOpen = Now() - t0;
            if (h != platform::kInvalidFolder)
                m_listing.CloseFolder(h);
            h = hNext;
            if (h == platform::kInvalidFolder)
                break;
        }
        return h;
    }

    void ReadFolder(std::int32_t i)
    {
        double dOpen = 0;
        const platform::FolderHandle h = Open(i, &dOpen);
        if (h == platform::kInvalidFolder)
            return; // not read, so not in the sample
        CSampleFolder folder;
        folder.nDraw = m_unit[static_cast<std::size_t>(i)].first;
        folder.nUnit = m_unit[static_cast<std::size_t>(i)].second;
        const double t0 = Now();
        // The time in the listing's calls back, the files' and the sample's
        // own bookkeeping: what is left is the folder's.
        double dInCalls = 0;
        int nErr = 0;
        m_listing.List(
            h,
            [&](const platform::ListEntry& entry)
            {
                if (m_run.Stopped())
                    return false;
                if (entry.bFolder)
                    return true;
                const double tCall = Now();
                const auto done = [&](bool bGoOn)
                {
                    dInCalls += Now() - tCall;
                    return bGoOn;
                };
                if (Over())
                {
                    m_bCut = true;
                    return done(false);
                }
                const CSampleFolder::CFile f = ReadFile(h, entry, 0);
                if (f.dBytes >= static_cast<double>(kSampleLargeFileLeast) &&
                    f.dBytes < static_cast<double>(entry.nSize))
                    m_partial.push_back(CPartial{i, std::string(entry.name), entry.nSize,
                                                 m_sample.size(), folder.files.size()});
                folder.files.push_back(f);
                m_sums.costs[static_cast<std::size_t>(f.nBucket)].Add(f.dBytes, f.dSeconds);
                ++m_sums.nFiles;
                return done(!m_run.Stopped());
            },
            &nErr);
        m_listing.CloseFolder(h);
        folder.dBetween = std::max(0.0, dOpen + (Now() - t0) - dInCalls);
        m_sums.dBetween += folder.dBetween;
        ++m_sums.nFolders;
        if (!folder.files.empty())
            ++m_sums.nFolderWithFiles;
        m_sample.push_back(std::move(folder));
        if (m_pProgress)
            m_pProgress->nFolders.fetch_add(1, std::memory_order_relaxed);
    }

    // Every folder read with time to spare: the large files read in part
    // are read again from their start (cold again: their pages were dropped),
    // four times as far each round, until the budget is spent. Each new read
    // stands for its file instead of the shorter one, so a volume of a few
    // huge files is known by more than its first megabytes.
    void ReadFurther()
    {
        bool bFurther = !m_partial.empty();
        while (bFurther && !m_run.Stopped() && !Over())
        {
            bFurther = false;
            for (CPartial& p : m_partial)
            {
                CSampleFolder::CFile& was = m_sample[p.nFolder].files[p.nFile];
                if (was.dBytes >= static_cast<double>(p.nSize))
                    continue;
                if (m_run.Stopped() || Over())
                    return;
                double dOpen = 0;
                const platform::FolderHandle h = Open(p.nItem, &dOpen);
                if (h == platform::kInvalidFolder)
                    continue;
                const platform::ListEntry entry{p.strName, false, p.nSize};
                const CSampleFolder::CFile f = ReadFile(
                    h, entry, std::min<std::uint64_t>(p.nSize, static_cast<std::uint64_t>(was.dBytes) * 4));
                m_listing.CloseFolder(h);
                if (f.dBytes <= was.dBytes)
                    continue; // it read less than before: keep what was
                auto& costs = m_sums.costs[static_cast<std::size_t>(was.nBucket)];
                costs.Remove(was.dBytes, was.dSeconds);
                costs.Add(f.dBytes, f.dSeconds);
                was = f;
                bFurther = true;
            }
        }
    }

    // nLimit: bytes to read at most; 0 draws a length for a large file.
    CSampleFolder::CFile ReadFile(platform::FolderHandle hFolder, const platform::ListEntry& entry,
                                  std::uint64_t nLimitGiven)
    {
        CSampleFolder::CFile f;
        f.nBucket = SizeBucket(entry.nSize);
        std::uint64_t nLimit = nLimitGiven ? nLimitGiven : UINT64_MAX;
        if (entry.nSize >= kSampleLargeFileLeast && !nLimitGiven)
        {
            std::uniform_int_distribution<std::uint64_t> length(kSampleLargeFileLeast,
                                                                kSampleLargeFileMost);
            nLimit = length(m_rng);
        }
        const double t0 = Now();
        int nErr = 0;
        const platform::FileHandle hFile = m_reader.OpenFile(hFolder, entry.name, &nErr);
        std::uint64_t nBytes = 0;
        if (hFile != platform::kInvalidFile)
        {
            m_nFiles += nLimitGiven ? 0 : 1;
            if (m_pProgress && !nLimitGiven)
                m_pProgress->nFiles.fetch_add(1, std::memory_order_relaxed);
            while (nBytes < nLimit && !m_run.Stopped())
            {
                std::uint32_t nRead = 0;
                if (!m_reader.Read(hFile, m_run.Buffer(), kRealReadRequest, &nRead, &nErr) ||
                    nRead == 0)
                    break;
                nBytes += nRead;
                if (m_pProgress)
                    m_pProgress->nBytes.fetch_add(nRead, std::memory_order_relaxed);
                // A long part of a large file stops at the budget too.
                if (nBytes % kSampleLargeFileLeast == 0 && Over())
                {
                    m_bCut = true;
                    break;
                }
            }
            // Forgetting the pages is the sample's own work, which the Real
            // test does not do: it is not timed (a few percent of a small
            // file's cost on a quiet machine, more the busier its cores,
            // whose page lists it may have to drain).
            const double tRead = Now();
            m_reader.ForgetPages(hFile);
            const double tForgot = Now();
            m_reader.Close(hFile);
            f.dSeconds = std::max(0.0, (tRead - t0) + (Now() - tForgot));
        }
        else
            f.dSeconds = std::max(0.0, Now() - t0);
        f.dBytes = static_cast<double>(nBytes);
        m_nBytes += nBytes;
        return f;
    }

    const CRunContext& m_run;
    const CFolderTree& m_tree;
    const std::string& m_strRoot;
    const CSampleTotals& m_totals;
    const CSampleOptions& m_options;
    CSampleProgress* m_pProgress;
    platform::IListingBackend& m_listing;
    platform::IFileReaderBackend& m_reader;
    std::mt19937_64 m_rng;
    CRunningSums m_sums;
    double m_dStart = 0;
    bool m_bCut = false; // a folder was left before its end
    bool m_bAllDrawn = false; // every folder has been drawn
    // Large files read in part: the folder item, the file, its place in m_sample.
    struct CPartial
    {
        std::int32_t nItem;
        std::string strName;
        std::uint64_t nSize;
        std::size_t nFolder;
        std::size_t nFile;
    };
    std::vector<CPartial> m_partial;
    // Per folder item: the draw and the unit of it the folder came in.
    std::vector<std::pair<int, std::int64_t>> m_unit;
};

} // namespace

CSampledPrediction PredictBySampling(const CRunContext& run, const CFolderTree& tree,
                                     const std::string& strRoot, const CSurveyStats& stats,
                                     const CSampleOptions& options, CSampleProgress* pProgress)
{
    CSampledPrediction result;
    if (pProgress)
        pProgress->Reset();
    if (tree.Count() == 0 || options.dMostSeconds <= 0)
        return result;
    const CSampleTotals totals = SampleTotals(stats, tree.Count());
    result.dFoldersTotal = totals.dFolders;
    CSampler sampler(run, tree, strRoot, totals, options, pProgress);
    const bool bRan = sampler.Run(&result);
    if (pProgress)
        pProgress->dStart.store(-1.0);
    if (!bRan || sampler.m_nFiles == 0)
        return result;
    const CSampleEstimate e =
        EstimateFromSample(sampler.m_sample, totals, 400, options.nSeed ? options.nSeed : 1);
    result.bMade = true;
    result.dSeconds = e.dSeconds;
    result.dLow = e.dLow;
    result.dHigh = e.dHigh;
    result.nFolders = sampler.m_sample.size();
    result.nFiles = sampler.m_nFiles;
    result.nBytes = sampler.m_nBytes;
    return result;
}

std::string FormatSampledPrediction(const CSampledPrediction& p)
{
    if (!p.bMade)
        return {};
    char szFigures[160];
    std::snprintf(szFigures, sizeof szFigures,
                  " (%.1f s, 90 %% interval %.1f s to %.1f s); sample read in %.1f s: files ",
                  p.dSeconds, p.dLow, p.dHigh, p.dSampleSeconds);
    // Labels rather than plurals, so that the line's layout does not change
    // with the sample's counts.
    return "Predicted backup time (sampled): " + Minutes(p.dSeconds) + szFigures +
           Grouped(p.nFiles) + ", folders " + Grouped(p.nFolders) + ", " + FormatAmount(p.nBytes);
}
