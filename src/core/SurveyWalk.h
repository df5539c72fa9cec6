// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The parts of the survey behind CFileSurvey, one file each: the tally of one
// walk, the serial and the parallel walk, how many threads to walk with and
// the descriptor limit they need. Only the survey uses these.

#include <cstdint>
#include <string>
#include <vector>

#include "core/FileSurvey.h"
#include "platform/Listing.h"

namespace survey
{

// Bytes rather than kilobytes while walking: integer sums do not depend on the
// order of the files, and bytes / 1,024 is exactly the sum of the files'
// kilobytes as doubles.
struct CTally
{
    std::uint64_t nBytes[kSurveyBuckets] = {};
    std::uint64_t nFiles[kSurveyBuckets] = {};
    std::uint64_t nNotFiles = 0;
    std::uint64_t nSkippedFolders = 0;
    std::vector<std::string> skippedNames; // at most kSurveySkippedNamesKept
    int nLostErrno = 0;
    std::string strLostPath;

    void Add(std::uint64_t nSize);
    // A folder at strPath that did not open or whose listing broke off with
    // nErr: lost to the drive, refused, or nothing to count (another volume,
    // removed meanwhile).
    void FolderFailed(int nErr, const std::string& strPath);
    void Merge(const CTally& other);
    CSurveyStats Stats() const;
};

// Lists one folder (at the drive path strPath): files into the tally,
// sub-folder names into subFolders; answers the bytes of its files. A cancel
// of the run ends the listing at its next entry; a listing that broke off
// keeps what it delivered and is noted in the tally.
std::uint64_t ListFolder(const CRunContext& run, platform::IListingBackend& backend,
                         platform::FolderHandle hFolder, const std::string& strPath,
                         std::vector<std::string>& subFolders, CTally& tally,
                         CSurveyProgress* pProgress);

// The walk on the caller's thread alone.
void WalkSerial(const CRunContext& run, IFolderSink* pSink, const std::string& strStartPath,
                CSurveyProgress* pProgress, CTally& tally);

// How many threads a walk starts with and may grow to, and the cores it runs on.
struct CWalkers
{
    unsigned nStart = 1;
    unsigned nMost = 1;
    unsigned nCores = 1;
};

// The walk on walkers.nStart threads, more while folders wait for a thread
// and the threads mostly wait for the drive; the sink, when given, still
// receives the folders in depth-first order.
void WalkParallel(const CRunContextPtr& pRun, IFolderSink* pSink, CSurveyProgress* pProgress,
                  const CWalkers& walkers, const std::string& strStartPath, CTally* pTally);

// The threads a walk uses now: as set (a fixed number), or chosen by the
// machine (a start and room to grow), and never more than the descriptor
// limit leaves room for.
CWalkers ThreadsToUse();

// The soft limit of open descriptors, raised towards the hard limit on the
// first call (for the whole process) since many threads on a deep tree need
// more than the usual 1,024.
std::uint64_t RaisedDescriptorLimit();

} // namespace survey
