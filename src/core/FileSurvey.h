// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-size survey: a walk over a drive's folders that sorts every file by
// the size its directory entry states into seven buckets. Files are never
// opened. The Estimation derives its read plan from the statistics; the Real
// test's page runs the same walk to fill its folder tree.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/RunContext.h"
#include "core/Units.h"

inline constexpr int kSurveyBuckets = 7;

// Lower limits of the seven buckets in bytes; index 7 caps bucket 6's kilobytes.
inline constexpr std::array<std::uint32_t, kSurveyBuckets + 1> kBucketBound = {
    0,         kReportKB,     5 * kReportKB, 10 * kReportKB, 50 * kReportKB, 200 * kReportKB,
    kReportMB, 10 * kReportMB};

// What one survey found.
struct CSurveyStats
{
    // Files per bucket; a count beyond the 32-bit range stays at its largest value.
    std::array<std::int32_t, kSurveyBuckets> nFiles{};
    // Kilobytes per bucket (bytes / 1,024, fraction kept); bucket 6 at most kBucketBound[7],
    // which bounds the size of its sample reads.
    std::array<double, kSurveyBuckets> dKB{};
    // Bucket 6's kilobytes before that cap, for the amount the drive holds.
    double dLargeRealKB = 0.0;
    // Kilobytes of all files seen (never capped).
    double dTotalKB = 0.0;
    // Entries that are no files (symbolic links, FIFOs, sockets, devices):
    // counted apart, in no bucket.
    std::uint64_t nNotFiles = 0;
    // Folders that could not be listed while the drive still answered
    // (refused by permissions, say): what they hold is not in the buckets.
    // The first few (kSurveySkippedNamesKept) by drive path, "C:/a/b/".
    std::uint64_t nSkippedFolders = 0;
    std::vector<std::string> skippedNames;
    // The first folder lost to an error of the drive (EIO, ENOTCONN, ESTALE,
    // ...): its errno (0: none) and drive path. The statistics then miss an
    // unknown part of the drive.
    int nLostErrno = 0;
    std::string strLostPath;
};

inline constexpr std::size_t kSurveySkippedNamesKept = 10;

// What the survey could not count, for the operator: "2 folders could not be
// read." and "12 entries are no files (links, FIFOs, sockets or devices) and
// were not counted.", each on its own line; empty when there is neither.
std::string FormatSurveyNotes(const CSurveyStats& stats);
// The second of them alone: "12 entries are no files ... not counted.".
std::string FormatNotFiles(std::uint64_t nNotFiles);

// Receives every folder the walk meets, before the walk descends into it, in
// depth-first listing order: its own name (raw bytes), the depth at which it
// was met (0 for the folders of the start folder) and the expand flag.
class IFolderSink
{
public:
    virtual ~IFolderSink() = default;
    virtual void AddItem(std::string_view strName, int nLevel, bool bExpand) = 0;
    // The bytes the listing states for the files directly in the folder
    // added last (before the first AddItem: the start folder), once that
    // folder has been listed; nothing for a folder that does not open.
    virtual void AddFileBytes(std::uint64_t /*nBytes*/) {}
};

// What a walk has met so far; written by the walk, read from any thread.
struct CSurveyProgress
{
    std::atomic<std::uint64_t> nFolders{0};
    std::atomic<std::uint64_t> nFiles{0};
};

// Threads a survey walks with: 0 (the default) chooses by the machine and
// the drive (a thread per core to start with, at least 8, more while the
// drive keeps them waiting and the cores idle), 1 walks on the caller's
// thread alone, any other number is kept for the whole walk. The statistics and the order in which
// the sink receives the folders are the same for every count.
void SetSurveyThreads(unsigned nThreads);
unsigned SurveyThreads(); // as set (0: chosen by the machine)

class CFileSurvey
{
public:
    // A survey of the run pRun: it ends early when that run is cancelled.
    // The threads it walks with hold pRun, so one left behind in a call that
    // hangs still stops with this run's flag once the call returns.
    explicit CFileSurvey(CRunContextPtr pRun);
    virtual ~CFileSurvey();

    // Walks strStartPath (a drive "C:" or a folder "C:/home/ann", no trailing
    // separator) and answers its statistics (partial after a cancel);
    // pTreeSink may be null. Each call starts from zero.
    CSurveyStats Run(IFolderSink* pTreeSink, const std::string& strStartPath,
                     CSurveyProgress* pProgress = nullptr);

private:
    CRunContextPtr m_pRun;
};
