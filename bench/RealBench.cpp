// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test's reader on a generated tree, for bench/run-real.
//   ostrevane_bench_real gen DIR         writes the tree, prints "files bytes"
//   ostrevane_bench_real list DIR OUT    the files in the order a run reads them,
//                                        native paths, NUL-separated, into OUT;
//                                        prints "N files N bytes drive X:"
//   ostrevane_bench_real read DIR        one cold run over the whole tree; prints
//                                        the bytes read per second in MB/s
//   ostrevane_bench_real plan DIR N OUT  the folders directly below DIR dealt to N
//                                        readers as ulvo real --streams N deals
//                                        them by size (PlanRealStreams); reader k's
//                                        files in its order into OUT.k (k from 1),
//                                        as for list; prints the bytes of each
// DIR must lie on a volume that has a drive letter. "read" drops the caches
// after it has built the folder tree and before it starts the timed run, so it
// needs root.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/FileSurvey.h"
#include "core/FolderTree.h"
#include "core/RealRead.h"
#include "core/RealStreams.h"
#include "core/RunContext.h"
#include "platform/FileReader.h"
#include "platform/FolderPathListing.h"
#include "platform/Volumes.h"

namespace
{

// The generator is shared with the caller's size and folder draws. A whole block is refilled for
// each write, so even a 100-byte file consumes 16,384 draws. Changing the block size or the refill
// therefore changes the size and place of every later file.
bool WriteFile(const std::string& strPath, std::uint64_t nBytes, std::mt19937_64& rng)
{
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    static std::vector<std::uint64_t> block(1 << 14); // 128 KB
    bool bOk = true;
    for (std::uint64_t nLeft = nBytes; nLeft > 0 && bOk;)
    {
        for (std::uint64_t& w : block)
            w = rng();
        // The last write takes only what is left: 300,000 bytes go out as 131,072, 131,072 and
        // 37,856. A size of zero skips the loop and leaves an empty file.
        const std::size_t n =
            static_cast<std::size_t>(nLeft < block.size() * 8 ? nLeft : block.size() * 8);
        // A short write counts as a failure and ends the loop; it is not resumed.
        bOk = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        nLeft -= n;
    }
    // The close comes first in the condition so that the descriptor is released even after a
    // failed write, and an error reported only at close still fails the file.
    return ::close(fd) == 0 && bOk;
}

// Mostly small files, some medium, a few large, over a few hundred folders
// up to four levels deep: about 2.3 GB.
int Generate(const std::string& strRoot)
{
    // The fixed seed repeats the same tree on each run with the same standard library; the
    // distributions used below may draw differently in another one.
    std::mt19937_64 rng(20261218);
    if (::mkdir(strRoot.c_str(), 0755) != 0 && errno != EEXIST)
        return 1;
    // Parents stand before their children, because mkdir creates one level at a time. The list
    // holds 1 + 8 + 48 + 240 + 48 = 345 folders, and the root is among them, so files can land
    // directly in it.
    std::vector<std::string> folders{strRoot};
    for (int a = 0; a < 8; ++a)
    {
        const std::string strA = strRoot + "/dir" + std::to_string(a);
        folders.push_back(strA);
        for (int b = 0; b < 6; ++b)
        {
            const std::string strB = strA + "/sub" + std::to_string(b);
            folders.push_back(strB);
            for (int c = 0; c < 5; ++c)
            {
                const std::string strC = strB + "/leaf" + std::to_string(c);
                folders.push_back(strC);
                if (c == 0)
                    folders.push_back(strC + "/deep");
            }
        }
    }
    for (const std::string& f : folders)
        if (::mkdir(f.c_str(), 0755) != 0 && errno != EEXIST)
            return 1;
    std::uint64_t nFiles = 0, nBytes = 0;
    // Draws a size, then a folder, then the contents for each file. The running file number
    // continues across calls, so names stay unique even when two batches share a folder. A failure
    // stops at once and leaves the files already written.
    auto add = [&](int nCount, std::uint64_t nMin, std::uint64_t nMax)
    {
        std::uniform_int_distribution<std::uint64_t> size(nMin, nMax);
        std::uniform_int_distribution<std::size_t> where(0, folders.size() - 1);
        for (int i = 0; i < nCount; ++i)
        {
            const std::uint64_t n = size(rng);
            const std::string strPath =
                folders[where(rng)] + "/f" + std::to_string(nFiles) + ".dat";
            if (!WriteFile(strPath, n, rng))
                return false;
            ++nFiles;
            nBytes += n;
        }
        return true;
    };
    // The three batches make 32,440 files and add on average about 0.7, 1.3 and 1.0 GB. Their
    // order matters, since they draw from one generator.
    if (!add(30000, 100, 48 << 10) || !add(2400, 64 << 10, 1 << 20) || !add(40, 8 << 20, 40 << 20))
        return 1;
    std::printf("%llu %llu\n", static_cast<unsigned long long>(nFiles),
                static_cast<unsigned long long>(nBytes));
    return 0;
}

bool BuildTree(const CRunContextPtr& pRun, const platform::CDriveName& folder, CFolderTree* pTree)
{
    pTree->DeleteAll();
    pTree->AddRoot(folder.Name(), true);
    CFileSurvey(pRun).Run(pTree, folder.Path());
    // Ticking comes after the survey has filled the tree, so that it reaches the folders just
    // added and the run takes the whole tree.
    pTree->SetCheckSubtree(pTree->Root(), true);
    return pTree->Count() > 0;
}

// Records each file a run would open, in its order, without reading it.
class CListingReader final : public platform::IFileReaderBackend
{
public:
    CListingReader(platform::CFolderPathListing& paths, std::string strMount)
        : m_paths(paths), m_strMount(std::move(strMount))
    {
    }
    // Notes the file and then reports a failed open, so the run gets no handle to read from.
    platform::FileHandle OpenFile(platform::FolderHandle h, std::string_view strName,
                                  int* pErr) override
    {
        std::string strPath = m_paths.PathOf(h);
        // Swaps the two-character drive prefix for the mount point: C:/src on /data becomes
        // /data/src. A mount point of / is replaced by nothing, as it would otherwise give //src.
        strPath.replace(0, 2, m_strMount == "/" ? "" : m_strMount);
        strPath += '/';
        strPath += strName;
        out.push_back(std::move(strPath));
        if (pErr)
            *pErr = EPERM;
        return platform::kInvalidFile;
    }
    platform::FileHandle OpenPath(const std::string&, int* pErr) override
    {
        if (pErr)
            *pErr = EPERM;
        return platform::kInvalidFile;
    }
    bool Read(platform::FileHandle, void*, std::uint32_t, std::uint32_t*, int*) override
    {
        return false;
    }
    void Close(platform::FileHandle) override {}

    std::vector<std::string> out;

private:
    // Must be the listing the run itself uses, because the folder handles passed to OpenFile are
    // looked up in it.
    platform::CFolderPathListing& m_paths;
    std::string m_strMount;
};

// The sync goes first because the kernel drops only clean pages; unwritten data would stay cached.
// Writing 3 frees the page cache and also the cached directory entries and inodes.
bool DropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bOk = ::write(fd, "3\n", 2) == 2;
    ::close(fd);
    return bOk;
}

std::uint64_t TreeBytes(const std::vector<std::string>& files)
{
    std::uint64_t n = 0;
    for (const std::string& f : files)
    {
        struct stat st;
        // A link counts with its own size, not its target's, and a file that cannot be examined
        // adds nothing.
        if (::lstat(f.c_str(), &st) == 0)
            n += static_cast<std::uint64_t>(st.st_size);
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s gen|list|plan|read DIR [N] [OUT]\n", argv[0]);
        return 2;
    }
    const std::string strMode = argv[1];
    const std::string strDir = argv[2];
    if (strMode == "gen")
        return Generate(strDir);
    const CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
        return 1;
    char szReal[PATH_MAX];
    platform::RefreshVolumes();
    platform::VolumeInfo volume;
    const std::optional<platform::CDriveName> drivePath =
        ::realpath(strDir.c_str(), szReal) ? platform::DrivePathOf(szReal, &volume) : std::nullopt;
    if (!drivePath)
    {
        std::fprintf(stderr, "%s is on no lettered volume\n", strDir.c_str());
        return 1;
    }
    const std::string strDrivePath = drivePath->Path();
    const std::string& strMount = volume.strMountPoint;
    CFolderTree tree;
    if (!BuildTree(pRun, *drivePath, &tree))
        return 1;
    if (strMode == "list" && argc >= 4)
    {
        platform::CFolderPathListing paths(platform::LinuxListingBackend());
        CListingReader reader(paths, strMount);
        {
            const platform::CScopedListingBackend listing(paths);
            const platform::CScopedFileReaderBackend reading(reader);
            RunRealRead(pRun, tree, strDrivePath);
        }
        std::FILE* f = std::fopen(argv[3], "wb");
        if (!f)
            return 1;
        for (const std::string& s : reader.out)
            std::fwrite(s.c_str(), 1, s.size() + 1, f);
        std::fclose(f);
        std::printf("%zu files %llu bytes drive %s\n", reader.out.size(),
                    static_cast<unsigned long long>(TreeBytes(reader.out)),
                    drivePath->Name().c_str());
        return 0;
    }
    if (strMode == "plan" && argc >= 5)
    {
        const int nStreams = std::atoi(argv[3]);
        tree.SetCheck(tree.Root(), false); // the folders below DIR, not its own files
        const std::vector<CRealUnit> units = RealStreamUnits(tree);
        const std::vector<std::vector<std::size_t>> plan = PlanRealStreams(units, nStreams);
        for (std::size_t r = 0; r < plan.size(); ++r)
        {
            platform::CFolderPathListing paths(platform::LinuxListingBackend());
            CListingReader reader(paths, strMount);
            {
                const platform::CScopedListingBackend listing(paths);
                const platform::CScopedFileReaderBackend reading(reader);
                CRealRun run;
                for (std::size_t k : plan[r])
                    ReadRealItems(pRun, tree, strDrivePath, units[k].nFirst, units[k].nEnd, nullptr,
                                  CRealOptions(), &run);
            }
            const std::string strOut = std::string(argv[4]) + "." + std::to_string(r + 1);
            std::FILE* f = std::fopen(strOut.c_str(), "wb");
            if (!f)
                return 1;
            for (const std::string& str : reader.out)
                std::fwrite(str.c_str(), 1, str.size() + 1, f);
            std::fclose(f);
            std::printf("%s%llu", r ? " " : "",
                        static_cast<unsigned long long>(TreeBytes(reader.out)));
        }
        std::printf("\n");
        return 0;
    }
    if (strMode == "read")
    {
        if (!DropCaches())
        {
            std::fprintf(stderr, "cannot drop the caches (root?)\n");
            return 1;
        }
        // Bytes per second of what the files hold, as for cat.
        CRealProgress progress;
        const CRealRun run = RunRealRead(pRun, tree, strDrivePath, &progress);
        const char* pszBytes = std::getenv("TREE_BYTES");
        const double dBytes =
            pszBytes ? std::strtod(pszBytes, nullptr) : static_cast<double>(run.nBytesRead);
        if (!run.bFolderChecked || run.dElapsed <= 0)
            return 1;
        std::printf("%.3f\n", dBytes / 1048576.0 / run.dElapsed);
        std::fprintf(stderr, "ours: %llu files, %llu bytes read, %.3f s\n",
                     static_cast<unsigned long long>(progress.nFiles.load()),
                     static_cast<unsigned long long>(run.nBytesRead), run.dElapsed);
        return 0;
    }
    std::fprintf(stderr, "unknown mode %s\n", strMode.c_str());
    return 2;
}
