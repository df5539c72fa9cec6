// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RealStreams.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/FolderTree.h"
#include "core/PumpThread.h"
#include "core/Stopwatch.h"

namespace
{

// A time of zero or less gives 0 instead of a division, so a reader that took no unit, whose
// dElapsed is still 0, prints 0.00.
double Rate(std::uint64_t nBytes, double dElapsed)
{
    return dElapsed > 0 ? static_cast<double>(nBytes) / 1048576.0 / dElapsed : 0.0;
}

// The ticked bytes of the items [nFirst, nEnd).
std::uint64_t TickedBytesIn(const CFolderTree& tree, std::int32_t nFirst, std::int32_t nEnd)
{
    std::uint64_t n = 0;
    for (std::int32_t i = nFirst; i < nEnd; ++i)
        if (tree.GetCheck(i))
            n += tree.OwnBytes(i);
    return n;
}

// True when item i or a folder below it is ticked.
bool AnyTicked(const CFolderTree& tree, std::int32_t nFirst, std::int32_t nEnd)
{
    for (std::int32_t i = nFirst; i < nEnd; ++i)
        if (tree.GetCheck(i))
            return true;
    return false;
}

// Drops a range with nothing ticked. The test is on the ticks and not on the bytes, so a ticked
// folder whose files add up to 0 bytes still becomes a unit and gets walked.
void AddUnit(const CFolderTree& tree, std::int32_t nFirst, std::int32_t nEnd,
             std::vector<CRealUnit>* pUnits)
{
    if (AnyTicked(tree, nFirst, nEnd))
        pUnits->push_back(CRealUnit{nFirst, nEnd, TickedBytesIn(tree, nFirst, nEnd)});
}

// Adds what one reader met to the run's counts.
void Merge(const CRealRun& part, CRealRun* pRun)
{
    pRun->bFolderChecked = pRun->bFolderChecked || part.bFolderChecked;
    pRun->bGaveUp = pRun->bGaveUp || part.bGaveUp;
    // Keeps the first error in the order of the merge, which is by reader number and not by time.
    if (pRun->nLostErrno == 0)
        pRun->nLostErrno = part.nLostErrno;
    pRun->nBytesRead += part.nBytesRead;
    pRun->nFilesRead += part.nFilesRead;
    pRun->nSkippedFiles += part.nSkippedFiles;
    pRun->nSkippedBytes += part.nSkippedBytes;
    pRun->nSkippedFolders += part.nSkippedFolders;
    // Names stop at the cap while the counts above go on, so nSkippedFiles can exceed the names
    // listed.
    for (const std::string& s : part.skippedNames)
        if (pRun->skippedNames.size() < kRealSkippedNamesKept)
            pRun->skippedNames.push_back(s);
    pRun->nNotFiles += part.nNotFiles;
    pRun->nChangedFiles += part.nChangedFiles;
    for (const std::string& s : part.changedNames)
        if (pRun->changedNames.size() < kRealSkippedNamesKept)
            pRun->changedNames.push_back(s);
    pRun->compression.nSamples += part.compression.nSamples;
    pRun->compression.nSampledBytes += part.compression.nSampledBytes;
    pRun->compression.nCompressedBytes += part.compression.nCompressedBytes;
}

} // namespace

std::vector<CRealUnit> RealStreamUnits(const CFolderTree& tree)
{
    std::vector<CRealUnit> units;
    const std::int32_t nCount = tree.Count();
    for (std::int32_t i = 0; i < nCount;)
    {
        if (!tree.GetCheck(i))
        {
            // Only this item is passed over, not its subtree: a folder below it may be ticked and
            // then starts a unit of its own.
            ++i;
            continue;
        }
        if (i == tree.Root())
        {
            // The range [i, i + 1) holds the drive item alone. Taking its whole subtree, as for
            // other folders, would make one unit of the drive and leave the other readers without
            // work.
            AddUnit(tree, i, i + 1, &units);
            for (std::int32_t c = tree.FirstChild(i); c != CFolderTree::kNone;
                 c = tree.NextSibling(c))
                AddUnit(tree, c, tree.SubtreeEnd(c), &units);
            // The children's subtrees cover the rest of the tree; going on would add the same
            // folders again.
            break;
        }
        AddUnit(tree, i, tree.SubtreeEnd(i), &units);
        // Jumps past everything the unit covers, so no item lands in two units and none is read
        // twice.
        i = tree.SubtreeEnd(i);
    }
    // The sort must be stable to keep equal sizes in the tree's order.
    std::stable_sort(units.begin(), units.end(),
                     [](const CRealUnit& a, const CRealUnit& b) { return a.nBytes > b.nBytes; });
    return units;
}

std::vector<std::vector<std::size_t>> PlanRealStreams(const std::vector<CRealUnit>& units,
                                                      int nStreams)
{
    // At least one list, even for nStreams of 0 or less, so that min_element below has an element
    // to point at.
    std::vector<std::vector<std::size_t>> plan(static_cast<std::size_t>(std::max(nStreams, 1)));
    std::vector<std::uint64_t> load(plan.size(), 0);
    for (std::size_t k = 0; k < units.size(); ++k)
    {
        // min_element returns the first of equal loads. Units of 50, 30, 20 and 10 bytes on two
        // readers: 50 goes to reader 0, 30 and 20 to reader 1, and at 50 each the 10 goes to
        // reader 0, giving {0, 3} and {1, 2}.
        const std::size_t r =
            static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
        plan[r].push_back(k);
        load[r] += units[k].nBytes;
    }
    return plan;
}

// The readers take units from a shared counter, each counting into its own slot, and the slots are
// merged once all threads have ended. pRun must not be null, as it is dereferenced at the end.
CRealRun RunRealStreams(const CRunContextPtr& pRun, const CFolderTree& tree,
                        const std::string& strRoot, int nStreams, CRealProgress* pProgress,
                        const CRealOptions& options, std::vector<CRealStream>* pStreams)
{
    nStreams = std::clamp(nStreams, 1, kMaxRealStreams);
    const std::vector<CRealUnit> units = RealStreamUnits(tree);
    // Every reader has a buffer of its own and stops with the run; the
    // readers are stopped together when one of them loses the drive.
    std::vector<CRunContextPtr> contexts;
    for (int k = 0; k < nStreams; ++k)
    {
        CRunContextPtr p = CRunContext::CreateChild(pRun);
        // A context that cannot be had is no failure: the run goes on with the readers it got, so
        // there may be fewer than nStreams.
        if (!p)
            break;
        contexts.push_back(std::move(p));
    }
    if (contexts.empty())
        contexts.push_back(pRun); // no memory for more: one reader in the run's buffer

    CRealRun run;
    CTimer* pTimer = BeginRealReads(tree, pProgress);

    // Sized before the threads start and never resized, so each reader's references stay valid and
    // no lock is needed.
    std::vector<CRealRun> parts(contexts.size());
    std::vector<CRealStream> streams(contexts.size());
    std::atomic<std::size_t> nNext{0};
    const double dStart = StopwatchNow();
    if (pProgress)
        pProgress->dStart.store(dStart, std::memory_order_release);
    const auto reader = [&](std::size_t r)
    {
        CRealRun& part = parts[r];
        CRealStream& stream = streams[r];
        for (;;)
        {
            // Checked before a unit is taken, so a stopped reader leaves the next one untouched.
            if (contexts[r]->Stopped() || part.nLostErrno != 0 || part.bGaveUp)
                break;
            // The atomic increment hands each index to one reader only; past the last unit each
            // reader just gets a number too high and ends.
            const std::size_t k = nNext.fetch_add(1);
            if (k >= units.size())
                break;
            // part carries over from unit to unit, so a unit's share is the difference.
            const std::uint64_t nBefore = part.nBytesRead;
            const std::uint64_t nFilesBefore = part.nFilesRead;
            ReadRealItems(contexts[r], tree, strRoot, units[k].nFirst, units[k].nEnd, pProgress,
                          options, &part);
            stream.nBytesRead += part.nBytesRead - nBefore;
            stream.nFiles += part.nFilesRead - nFilesBefore;
            stream.units.push_back(k);
            ++stream.nUnits;
            // Overwritten after each unit, so the last value stands; waiting at the end for slower
            // readers is not in it.
            stream.dElapsed = StopwatchNow() - dStart;
        }
        // Cancelling a child does not reach its parent, so pRun does not look cancelled because a
        // drive was lost. With the single fallback reader there is nobody else to stop.
        if (part.nLostErrno != 0 || part.bGaveUp)
            for (const CRunContextPtr& p : contexts)
                if (p != pRun)
                    p->Cancel(); // the run's own flags stay the operator's
    };
    {
        std::vector<std::thread> threads;
        // The calling thread is reader 0, so four readers need three new threads.
        for (std::size_t r = 1; r < contexts.size(); ++r)
            threads.emplace_back(reader, r);
        reader(0);
        // The lambda holds references to this function's locals, so every thread must end before
        // they are read or go away.
        for (std::thread& t : threads)
            t.join();
    }
    run.dElapsed = StopwatchNow() - dStart;
    EndRealReads(pTimer, *pRun, pProgress, &run);
    for (const CRealRun& part : parts)
        Merge(part, &run);
    if (pStreams)
        *pStreams = std::move(streams);
    return run;
}

std::string FormatRealStreams(const std::vector<CRealStream>& streams, std::uint64_t nBytes,
                              double dElapsed)
{
    const auto rate = Rate;
    char sz[160];
    // The whole rate comes from the run's bytes and time; the readers' own rates cover different
    // spans and need not add up to it.
    std::snprintf(sz, sizeof sz, "Streams: %zu, together %.2f MB/s\n", streams.size(),
                  rate(nBytes, dElapsed));
    std::string s = sz;
    for (std::size_t r = 0; r < streams.size(); ++r)
    {
        const CRealStream& st = streams[r];
        std::snprintf(sz, sizeof sz, "  Stream %zu: %.2f MB in %.2f s, %.2f MB/s (%zu %s)\n", r + 1,
                      static_cast<double>(st.nBytesRead) / 1048576.0, st.dElapsed,
                      rate(st.nBytesRead, st.dElapsed), st.nUnits,
                      st.nUnits == 1 ? "folder" : "folders");
        s += sz;
    }
    return s;
}

std::string FormatRealStreamsLine(const std::vector<CRealStream>& streams, std::uint64_t nBytes,
                                  double dElapsed)
{
    char sz[96];
    std::snprintf(sz, sizeof sz, "%zu streams, together %.2f MB/s; each ", streams.size(),
                  Rate(nBytes, dElapsed));
    std::string s = sz;
    for (std::size_t r = 0; r < streams.size(); ++r)
    {
        // The separator goes before every rate but the first, so the list ends without a comma.
        std::snprintf(sz, sizeof sz, "%s%.2f", r ? ", " : "",
                      Rate(streams[r].nBytesRead, streams[r].dElapsed));
        s += sz;
    }
    return s + " MB/s";
}
