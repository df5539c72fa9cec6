#pragma once
// The file-size survey: a walk over a drive's folders that sorts every file by
// the size its directory entry states into seven buckets. Files are never
// opened. The Estimation derives its read plan from the statistics; the Real
// test's page runs the same walk to fill its folder tree.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// Lower limits of the seven buckets in bytes; index 7 caps bucket 6's kilobytes.
extern std::uint32_t g_nBucketBound[8];
// Files per bucket.
extern std::int32_t g_nBucketFiles[7];
// Kilobytes per bucket (bytes / 1,024, fraction kept).
extern double g_dBucketKB[7];
// Kilobytes of all files seen (never capped). The Real test reuses it as its
// running total.
extern double g_dTotalKB;

// Receives every folder the walk meets, before the walk descends into it, in
// depth-first listing order: its own name (raw bytes), the depth at which it
// was met (0 for the folders of the start folder) and the expand flag.
class IFolderSink
{
public:
    virtual ~IFolderSink() = default;
    virtual void AddItem(std::string_view strName, int nLevel, bool bExpand) = 0;
};

// What a walk has met so far; written by the walk, read from any thread.
struct CSurveyProgress
{
    std::atomic<std::uint64_t> nFolders{0};
    std::atomic<std::uint64_t> nFiles{0};
};

// Threads a survey walks with: 0 (the default) chooses by the machine, 1
// walks on the caller's thread alone. The statistics and the order in which
// the sink receives the folders are the same for every count.
void SetSurveyThreads(unsigned nThreads);
unsigned SurveyThreads(); // as set (0: chosen by the machine)

class CFileSurvey
{
public:
    CFileSurvey(); // resets the statistics and writes the boundary table
    virtual ~CFileSurvey();

    // Walks strStartPath (a drive "C:" or a folder "C:/home/ann", no trailing
    // separator) and fills the statistics; pTreeSink may be null. Ends early
    // when g_bCancel is set (the statistics are then partial).
    void Run(IFolderSink* pTreeSink, const std::string& strStartPath,
             CSurveyProgress* pProgress = nullptr);
};
