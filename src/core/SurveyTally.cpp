#include <algorithm>
#include <limits>

#include "core/SurveyWalk.h"
#include "core/Units.h"

namespace survey
{

void CTally::Add(std::uint64_t nSize)
{
    int i = kSurveyBuckets - 1;
    while (i > 0 && nSize < kBucketBound[static_cast<std::size_t>(i)])
        --i;
    nBytes[i] += nSize;
    ++nFiles[i];
}

void CTally::Merge(const CTally& other)
{
    for (int i = 0; i < kSurveyBuckets; ++i)
    {
        nBytes[i] += other.nBytes[i];
        nFiles[i] += other.nFiles[i];
    }
}

CSurveyStats CTally::Stats() const
{
    CSurveyStats stats;
    std::uint64_t nTotalBytes = 0;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    for (std::size_t i = 0; i < kSurveyBuckets; ++i)
    {
        // A count beyond the 32-bit table stays at its largest value instead
        // of turning negative.
        stats.nFiles[i] = static_cast<std::int32_t>(std::min(nFiles[i], kMax));
        stats.dKB[i] = static_cast<double>(nBytes[i]) / kReportKB;
        nTotalBytes += nBytes[i];
    }
    stats.dTotalKB = static_cast<double>(nTotalBytes) / kReportKB;
    stats.dLargeRealKB = stats.dKB[kSurveyBuckets - 1];
    const double dCap = static_cast<double>(kBucketBound[kSurveyBuckets]);
    stats.dKB[kSurveyBuckets - 1] = std::min(stats.dKB[kSurveyBuckets - 1], dCap);
    return stats;
}

std::uint64_t ListFolder(const CRunContext& run, platform::IListingBackend& backend,
                         platform::FolderHandle hFolder, std::vector<std::string>& subFolders,
                         CTally& tally, CSurveyProgress* pProgress)
{
    std::uint64_t nFiles = 0;
    std::uint64_t nBytes = 0;
    int nErr = 0;
    backend.List(
        hFolder,
        [&](const platform::ListEntry& entry)
        {
            if (run.Cancelled())
                return false;
            if (entry.bFolder)
            {
                subFolders.emplace_back(entry.name);
            }
            else
            {
                tally.Add(entry.nSize);
                ++nFiles;
                nBytes += entry.nSize;
            }
            return true;
        },
        &nErr);
    if (pProgress)
    {
        pProgress->nFolders.fetch_add(subFolders.size(), std::memory_order_relaxed);
        pProgress->nFiles.fetch_add(nFiles, std::memory_order_relaxed);
    }
    return nBytes;
}

} // namespace survey
