#include "measure/FileSurvey.h"

#include <limits>
#include <vector>

#include "app/SharedState.h"
#include "platform/Listing.h"

std::uint32_t g_nBucketBound[8];
std::int32_t g_nBucketFiles[7];
double g_dBucketKB[7];
double g_dTotalKB;

namespace
{

std::atomic<unsigned> g_nSurveyThreads{0};

constexpr std::uint32_t kBucketBounds[8] = {0, 1024, 5120, 10240, 51200, 204800, 1048576, 10485760};

bool Cancelled()
{
    return g_bCancel.load(std::memory_order_relaxed);
}

// Bytes rather than kilobytes while walking: integer sums do not depend on the
// order of the files, and bytes / 1,024 is exactly the sum of the files'
// kilobytes as doubles.
struct CTally
{
    std::uint64_t nBytes[7] = {};
    std::uint64_t nFiles[7] = {};

    void Add(std::uint64_t nSize)
    {
        int i = 6;
        while (i > 0 && nSize < g_nBucketBound[i])
            --i;
        nBytes[i] += nSize;
        ++nFiles[i];
    }
};

// One folder listed and waiting for its sub-folders to be walked.
struct CLevel
{
    platform::FolderHandle hFolder = platform::kInvalidFolder;
    int nDepth = 0; // level its sub-folders get
    std::vector<std::string> subFolders;
    std::size_t nNext = 0;
};

// Lists one folder: files into the tally, sub-folder names into the level.
void ListFolder(platform::IListingBackend& backend, CLevel& level, CTally& tally,
                CSurveyProgress* pProgress)
{
    std::uint64_t nFiles = 0;
    int nErr = 0;
    backend.List(
        level.hFolder,
        [&](const platform::ListEntry& entry)
        {
            if (Cancelled())
                return false;
            if (entry.bFolder)
            {
                level.subFolders.emplace_back(entry.name);
            }
            else
            {
                tally.Add(entry.nSize);
                ++nFiles;
            }
            return true;
        },
        &nErr);
    // A listing that broke off keeps what it delivered.
    if (pProgress)
    {
        pProgress->nFolders.fetch_add(level.subFolders.size(), std::memory_order_relaxed);
        pProgress->nFiles.fetch_add(nFiles, std::memory_order_relaxed);
    }
    if (level.subFolders.empty())
    {
        backend.CloseFolder(level.hFolder);
        level.hFolder = platform::kInvalidFolder;
    }
}

// Depth-first in listing order: a folder goes to the sink right before the
// walk descends into it. A folder's handle is closed once its last sub-folder
// is open, so a chain of folders holds one handle, whatever its depth.
void Walk(IFolderSink* pSink, const std::string& strStartPath, CSurveyProgress* pProgress,
          CTally& tally)
{
    platform::IListingBackend& backend = platform::ListingBackend();
    int nErr = 0;
    std::vector<CLevel> stack;
    stack.emplace_back();
    stack.back().hFolder = backend.OpenFolder(strStartPath, &nErr);
    if (stack.back().hFolder == platform::kInvalidFolder)
        return;
    ListFolder(backend, stack.back(), tally, pProgress);
    while (!stack.empty() && !Cancelled())
    {
        CLevel& top = stack.back();
        if (top.nNext == top.subFolders.size())
        {
            stack.pop_back();
            continue;
        }
        const int nLevel = top.nDepth;
        const std::string strName = std::move(top.subFolders[top.nNext++]);
        if (pSink)
            pSink->AddItem(strName, nLevel, true);
        CLevel child;
        child.nDepth = nLevel + 1;
        child.hFolder = backend.OpenSubFolder(top.hFolder, strName, &nErr);
        if (top.nNext == top.subFolders.size())
        {
            backend.CloseFolder(top.hFolder);
            stack.pop_back();
        }
        // Unreadable, removed meanwhile, a link or another volume: it adds nothing.
        if (child.hFolder == platform::kInvalidFolder)
            continue;
        stack.push_back(std::move(child));
        ListFolder(backend, stack.back(), tally, pProgress);
    }
    for (CLevel& level : stack)
        if (level.hFolder != platform::kInvalidFolder)
            backend.CloseFolder(level.hFolder);
}

} // namespace

void SetSurveyThreads(unsigned nThreads)
{
    g_nSurveyThreads.store(nThreads);
}

unsigned SurveyThreads()
{
    return g_nSurveyThreads.load();
}

CFileSurvey::CFileSurvey()
{
    for (int i = 0; i < 8; ++i)
        g_nBucketBound[i] = kBucketBounds[i];
    for (int i = 0; i < 7; ++i)
    {
        g_nBucketFiles[i] = 0;
        g_dBucketKB[i] = 0.0;
    }
    g_dTotalKB = 0.0;
}

CFileSurvey::~CFileSurvey() = default;

void CFileSurvey::Run(IFolderSink* pTreeSink, const std::string& strStartPath,
                      CSurveyProgress* pProgress)
{
    CTally tally;
    Walk(pTreeSink, strStartPath, pProgress, tally);

    std::uint64_t nTotalBytes = 0;
    for (int i = 0; i < 7; ++i)
    {
        // A count beyond the 32-bit table stays at its largest value instead
        // of turning negative.
        const std::uint64_t nFiles =
            static_cast<std::uint64_t>(g_nBucketFiles[i]) + tally.nFiles[i];
        constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
        g_nBucketFiles[i] = static_cast<std::int32_t>(nFiles < kMax ? nFiles : kMax);
        g_dBucketKB[i] += static_cast<double>(tally.nBytes[i]) / 1024.0;
        nTotalBytes += tally.nBytes[i];
    }
    g_dTotalKB += static_cast<double>(nTotalBytes) / 1024.0;

    const double dCap = static_cast<double>(g_nBucketBound[7]);
    if (g_dBucketKB[6] > dCap)
        g_dBucketKB[6] = dCap;
}
