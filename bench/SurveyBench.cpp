// SPDX-License-Identifier: GPL-3.0-or-later
// One file-size survey of a folder through the program's own CFileSurvey, or
// the generation of the tree the benchmark walks.
//
//   ostrevane_bench_survey stats DIR [THREADS]   statistics only
//   ostrevane_bench_survey sink DIR [THREADS]    with a sink that keeps every folder in order
//   ostrevane_bench_survey gen DIR FOLDERS FILES writes the tree (sizes set, blocks sparse)
//   ostrevane_bench_survey copy SRC DIR          copies the tree SRC (one volume) as the
//                                                survey sees it: folders, links, file sizes
//
// A walk prints "files N bytes N folders N rss_kb N" on one line; THREADS 0
// (the default) lets the survey choose.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/FileSurvey.h"
#include "platform/Volumes.h"

namespace
{

// Keeps what a folder tree keeps: every name in one pool and its level, in
// the order received.
class COrderSink : public IFolderSink
{
public:
    void AddItem(std::string_view strName, int nLevel, bool) override
    {
        m_offsets.push_back(static_cast<std::uint32_t>(m_pool.size()));
        m_pool.append(strName);
        m_levels.push_back(static_cast<std::int16_t>(nLevel));
    }
    std::size_t Count() const { return m_levels.size(); }

private:
    std::string m_pool;
    std::vector<std::uint32_t> m_offsets;
    std::vector<std::int16_t> m_levels;
};

int Generate(const std::string& strRoot, int nFolders, int nFiles)
{
    // Three levels: a few top folders, each with some middle ones, the rest
    // below them; files spread evenly with sizes from every bucket.
    const std::uint64_t sizes[] = {0,     100,   700,   1500,   3000,   6000,   9000,
                                   20000, 40000, 80000, 150000, 400000, 900000, 2000000};
    unsigned nSeed = 1;
    const auto next = [&nSeed](unsigned n)
    {
        nSeed = nSeed * 1103515245u + 12345u;
        return (nSeed >> 8) % n;
    };
    if (mkdir(strRoot.c_str(), 0755) != 0 && errno != EEXIST)
        return 1;
    const int nTop = 20;
    const int nMiddle = 10;
    const int nLeaves = nFolders / (nTop * nMiddle);
    int nMade = 0;
    int nFilesMade = 0;
    const int nFilesPerLeaf = nFiles / (nTop * nMiddle * (nLeaves > 0 ? nLeaves : 1));
    for (int t = 0; t < nTop; ++t)
        for (int m = 0; m < nMiddle; ++m)
        {
            const std::string strMiddle =
                strRoot + "/top" + std::to_string(t) + "/mid" + std::to_string(m);
            mkdir((strRoot + "/top" + std::to_string(t)).c_str(), 0755);
            mkdir(strMiddle.c_str(), 0755);
            for (int l = 0; l < nLeaves; ++l, ++nMade)
            {
                const std::string strLeaf = strMiddle + "/folder-" + std::to_string(l);
                mkdir(strLeaf.c_str(), 0755);
                for (int f = 0; f < nFilesPerLeaf; ++f, ++nFilesMade)
                {
                    const std::string strFile = strLeaf + "/file-" + std::to_string(f) + ".dat";
                    const int fd =
                        open(strFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    if (fd < 0)
                        return 1;
                    const bool bOk = ftruncate(fd, static_cast<off_t>(sizes[next(14)])) == 0;
                    close(fd);
                    if (!bOk)
                        return 1;
                }
            }
        }
    std::printf("folders %d files %d\n", nMade + nTop + nTop * nMiddle, nFilesMade);
    return 0;
}

// The copy's root and the length of the source's path, for nftw's callback.
std::string g_strCopyRoot;
std::size_t g_nSourceLength = 0;

// A folder stays a folder, a link a link to the same text, and anything else
// becomes a sparse file of the size its entry states.
int CopyEntry(const char* pszPath, const struct stat* pStat, int nType, FTW*)
{
    const std::string strTarget = g_strCopyRoot + (pszPath + g_nSourceLength);
    if (nType == FTW_D || nType == FTW_DNR)
        return mkdir(strTarget.c_str(), 0755) == 0 || errno == EEXIST ? 0 : 1;
    if (nType == FTW_SL)
    {
        char szLink[PATH_MAX];
        const ssize_t n = readlink(pszPath, szLink, sizeof szLink - 1);
        if (n < 0)
            return 0;
        szLink[n] = 0;
        return symlink(szLink, strTarget.c_str()) == 0 ? 0 : 1;
    }
    if (nType != FTW_F)
        return 0; // vanished or unreadable: not in the copy
    const int fd = open(strTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    const bool bOk = ftruncate(fd, pStat->st_size) == 0;
    close(fd);
    return bOk ? 0 : 1;
}

int Copy(const std::string& strSource, const std::string& strTarget)
{
    g_strCopyRoot = strTarget;
    g_nSourceLength = strSource.size();
    if (nftw(strSource.c_str(), CopyEntry, 64, FTW_PHYS | FTW_MOUNT) != 0)
        return 1;
    std::printf("copied %s to %s\n", strSource.c_str(), strTarget.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string strMode = argc > 1 ? argv[1] : "";
    if (strMode == "gen" && argc == 5)
        return Generate(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (strMode == "copy" && argc == 4)
        return Copy(argv[2], argv[3]);
    if ((strMode != "stats" && strMode != "sink") || argc < 3)
    {
        std::fprintf(stderr, "usage: %s stats|sink DIR [THREADS] | gen DIR FOLDERS FILES | copy SRC DIR\n",
                     argv[0]);
        return 2;
    }
    char szReal[PATH_MAX];
    platform::RefreshVolumes();
    const std::optional<platform::CDriveName> drivePath =
        realpath(argv[2], szReal) ? platform::DrivePathOf(szReal) : std::nullopt;
    if (!drivePath)
    {
        std::fprintf(stderr, "%s is on no drive\n", argv[2]);
        return 2;
    }
    const std::string strDrivePath = drivePath->Path();
    SetSurveyThreads(argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0);
    const CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
        return 2;
    COrderSink sink;
    const CSurveyStats stats =
        CFileSurvey(pRun).Run(strMode == "sink" ? &sink : nullptr, strDrivePath);
    std::int64_t nFiles = 0;
    for (const std::int32_t n : stats.nFiles)
        nFiles += n;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("files %lld bytes %.0f folders %zu rss_kb %ld\n", static_cast<long long>(nFiles),
                stats.dTotalKB * 1024.0, sink.Count(), usage.ru_maxrss);
    return nFiles > 0 ? 0 : 1;
}
