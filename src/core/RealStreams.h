// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Real test with several readers at once, as a backup program feeds a
// fast tape drive from several jobs: the ticked folders are dealt to the
// readers by size, largest first, each reader taking the next folder as soon
// as it is free, a folder never split; each reader reads its folders as the
// single walk does (ReadRealItems), into a buffer of its own. The run's
// report states the whole: every byte read over the whole time.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RealRead.h"
#include "core/RunContext.h"

class CFolderTree;

// The most readers a run takes.
inline constexpr int kMaxRealStreams = 16;

// What is dealt: one ticked folder and the items below it, [nFirst, nEnd) of
// the tree, with the bytes the survey listed for its ticked items.
struct CRealUnit
{
    std::int32_t nFirst = 0;
    std::int32_t nEnd = 0;
    std::uint64_t nBytes = 0;
};

// The tree's ticked folders as units, in the order they are dealt: largest
// first, equal sizes in the tree's order. A ticked folder whose parent is not
// ticked is a unit with what is ticked below it; a ticked drive item is split
// into its own files (a unit of that item alone) and each folder directly
// below it, so a run over a whole drive deals the drive's top folders.
std::vector<CRealUnit> RealStreamUnits(const CFolderTree& tree);

// The deal by size alone, as readers of equal speed take the units: each
// unit, in order, goes to the reader with the fewest bytes so far (the lowest
// numbered of equals). Indexes into units, per reader. For the benchmark,
// whose other readers need the same split ahead of time.
std::vector<std::vector<std::size_t>> PlanRealStreams(const std::vector<CRealUnit>& units,
                                                      int nStreams);

// What one reader did.
struct CRealStream
{
    std::uint64_t nBytesRead = 0;
    std::uint64_t nFiles = 0;       // files it opened and read
    std::size_t nUnits = 0;         // folders it took
    double dElapsed = 0;            // from the run's start to the end of its last folder
    std::vector<std::size_t> units; // what it took, indexes into RealStreamUnits
};

// One run with nStreams readers (1 to kMaxRealStreams) over the tree's ticked
// folders, framed as RunRealRead frames its walk: the pump thread beside it,
// g_bTestRunning, *pProgress reset and then written by every reader (the
// bytes of all of them), the time from the first read to the last reader's
// end. The counts of the result are the sums of the readers'; the first
// reader whose drive stopped delivering data or gave a call up stops the
// others. Abort and Cancel stop every reader between two read requests.
// *pStreams (may be null) gets each reader's share.
CRealRun RunRealStreams(const CRunContextPtr& pRun, const CFolderTree& tree,
                        const std::string& strRoot, int nStreams,
                        CRealProgress* pProgress = nullptr,
                        const CRealOptions& options = CRealOptions(),
                        std::vector<CRealStream>* pStreams = nullptr);

// The lines under the report of a run with several readers: the aggregate
// rate, then each reader's bytes and rate, in MB of 1,048,576 bytes, "\n"
// line ends:
//   Streams: 4, together 412.50 MB/s
//     Stream 1: 1024.00 MB in 4.10 s, 249.76 MB/s (3 folders)
std::string FormatRealStreams(const std::vector<CRealStream>& streams, std::uint64_t nBytes,
                              double dElapsed);

// The same on one line, for the window: "4 streams, together 412.50 MB/s;
// each 249.76, 120.10, 30.00, 12.64 MB/s".
std::string FormatRealStreamsLine(const std::vector<CRealStream>& streams, std::uint64_t nBytes,
                                  double dElapsed);
