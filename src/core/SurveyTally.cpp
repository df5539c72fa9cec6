// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cerrno>
#include <limits>

#include "core/SurveyWalk.h"
#include "core/Units.h"
#include "platform/FileReader.h"

namespace survey
{

void CTally::Add(std::uint64_t nSize)
{
    // Searches down from the top bucket: a size equal to a bucket's bound belongs to that bucket,
    // one under every bound tried ends in bucket 0, and the top bucket takes any size, however
    // large.
    int i = kSurveyBuckets - 1;
    while (i > 0 && nSize < kBucketBound[static_cast<std::size_t>(i)])
        --i;
    nBytes[i] += nSize;
    ++nFiles[i];
}

void CTally::FolderFailed(int nErr, const std::string& strPath)
{
    // Another volume's folder is not this drive's; one removed since its
    // parent was listed, or turned into a link, holds nothing any more.
    if (nErr == EXDEV || nErr == ENOENT || nErr == ENOTDIR || nErr == ELOOP)
        return;
    if (platform::DriveStopped(nErr))
    {
        // Only the first loss is kept, and a lost drive does not add to the skipped folders.
        if (nLostErrno == 0)
        {
            nLostErrno = nErr;
            strLostPath = strPath;
        }
        return;
    }
    // The count goes on after the list of names is full, so it can exceed skippedNames.size().
    ++nSkippedFolders;
    if (skippedNames.size() < kSurveySkippedNamesKept)
        skippedNames.push_back(strPath + "/");
}

void CTally::Merge(const CTally& other)
{
    for (int i = 0; i < kSurveyBuckets; ++i)
    {
        nBytes[i] += other.nBytes[i];
        nFiles[i] += other.nFiles[i];
    }
    nNotFiles += other.nNotFiles;
    nSkippedFolders += other.nSkippedFolders;
    for (const std::string& str : other.skippedNames)
        if (skippedNames.size() < kSurveySkippedNamesKept)
            skippedNames.push_back(str);
    // A loss already noted here wins over the other tally's, so the order of merging decides which
    // path is reported.
    if (nLostErrno == 0 && other.nLostErrno != 0)
    {
        nLostErrno = other.nLostErrno;
        strLostPath = other.strLostPath;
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
    // Taken before the cap below, which lowers only the top bucket's dKB. dTotalKB comes from the
    // uncapped bytes, so it can exceed the sum of dKB.
    stats.dLargeRealKB = stats.dKB[kSurveyBuckets - 1];
    const double dCap = static_cast<double>(kBucketBound[kSurveyBuckets]);
    stats.dKB[kSurveyBuckets - 1] = std::min(stats.dKB[kSurveyBuckets - 1], dCap);
    stats.nNotFiles = nNotFiles;
    stats.nSkippedFolders = nSkippedFolders;
    stats.skippedNames = skippedNames;
    // The threads meet them in no fixed order.
    std::sort(stats.skippedNames.begin(), stats.skippedNames.end());
    stats.nLostErrno = nLostErrno;
    stats.strLostPath = strLostPath;
    return stats;
}

// Tallies one folder's own entries and returns the bytes of its files. Subfolders are not entered:
// their names are appended to subFolders for the caller to follow.
std::uint64_t ListFolder(const CRunContext& run, platform::IListingBackend& backend,
                         platform::FolderHandle hFolder, const std::string& strPath,
                         std::vector<std::string>& subFolders, CTally& tally,
                         CSurveyProgress* pProgress)
{
    std::uint64_t nFiles = 0;
    std::uint64_t nBytes = 0;
    int nErr = 0;
    const bool bWhole = backend.List(
        hFolder,
        [&](const platform::ListEntry& entry)
        {
            // Ends the listing early; the check of Cancelled() after List keeps this from being
            // tallied as a failed folder.
            if (run.Cancelled())
                return false;
            if (entry.bFolder)
            {
                subFolders.emplace_back(entry.name);
            }
            else if (entry.bOther)
            {
                ++tally.nNotFiles;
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
    // What was tallied before a listing broke off stays in the tally; the failure is recorded
    // besides.
    if (!bWhole && !run.Cancelled())
        tally.FolderFailed(nErr, strPath);
    if (pProgress)
    {
        // Adds the vector's whole size, so subFolders must come in empty or earlier names are
        // counted again. Progress moves once per folder, after its listing.
        pProgress->nFolders.fetch_add(subFolders.size(), std::memory_order_relaxed);
        pProgress->nFiles.fetch_add(nFiles, std::memory_order_relaxed);
    }
    return nBytes;
}

} // namespace survey

namespace
{
// 12,345 rather than 12345, as the Real test counts what it skipped.
std::string Counted(std::uint64_t n, const char* pszOne, const char* pszMany)
{
    std::string strDigits = std::to_string(n);
    // Works from the right, so an inserted comma never shifts the places still to come: 1234567
    // becomes 1234,567 at i = 7, then 1,234,567 at i = 4, and i = 1 ends the loop.
    for (std::size_t i = strDigits.size(); i > 3; i -= 3)
        strDigits.insert(i - 3, ",");
    return strDigits + " " + (n == 1 ? pszOne : pszMany);
}
} // namespace

std::string FormatNotFiles(std::uint64_t nNotFiles)
{
    if (nNotFiles == 0)
        return {};
    return Counted(nNotFiles, "entry is no file", "entries are no files") +
           " (links, FIFOs, sockets or devices) and " + (nNotFiles == 1 ? "was" : "were") +
           " not counted.";
}

std::string FormatSurveyNotes(const CSurveyStats& stats)
{
    std::string s;
    if (stats.nSkippedFolders > 0)
        s += Counted(stats.nSkippedFolders, "folder", "folders") + " could not be read.";
    // The line break is put in only when the folder note precedes it; with both counts zero the
    // result is empty.
    if (stats.nNotFiles > 0)
        s += std::string(s.empty() ? "" : "\n") + FormatNotFiles(stats.nNotFiles);
    return s;
}
