// SPDX-License-Identifier: GPL-3.0-or-later
// The volumes bench/run-truth measures: stated mixes of files, written once.
//   ostrevane_bench_truth gen DIR             writes the mix under DIR, prints "files bytes"
//   ostrevane_bench_truth tiny DIR N          N files of 1 byte to 4 KB (spread evenly
//                                             over the logarithm), 500 to a folder, in
//                                             folders of 20 folders
//   ostrevane_bench_truth huge DIR N MIB      N files of MIB mebibytes each, side by side
// Each is the same on every machine (a fixed seed). The mix of gen:
//   small/  6,000 files of 64 bytes to 8 KB (spread evenly over the
//           logarithm) in 60 folders;
//   src/    a source-tree-like mix: 296 folders three levels deep, 2,640
//           files of about 6 KB (log-normal, 40 bytes to 600 KB), and 12 files
//           of 1 to 4 MB under src/build;
//   large/  6 files of 24 to 64 MB.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{

std::uint64_t g_nFiles = 0;
std::uint64_t g_nBytes = 0;

bool MakeFolder(const std::string& strPath)
{
    return ::mkdir(strPath.c_str(), 0755) == 0 || errno == EEXIST;
}

// Written blocks, not holes: the disk must deliver every byte.
bool WriteFile(const std::string& strPath, std::uint64_t nBytes)
{
    static const std::vector<char> block(1 << 20, 'o');
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool bOk = true;
    for (std::uint64_t nLeft = nBytes; nLeft > 0 && bOk;)
    {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, block.size()));
        bOk = ::write(fd, block.data(), n) == static_cast<ssize_t>(n);
        nLeft -= n;
    }
    bOk = ::close(fd) == 0 && bOk;
    g_nFiles += bOk ? 1 : 0;
    g_nBytes += bOk ? nBytes : 0;
    return bOk;
}

bool Generate(const std::string& strRoot)
{
    std::mt19937_64 rng(20261219);
    bool bOk = MakeFolder(strRoot) && MakeFolder(strRoot + "/small") &&
               MakeFolder(strRoot + "/src") && MakeFolder(strRoot + "/src/build") &&
               MakeFolder(strRoot + "/large");

    std::uniform_real_distribution<double> smallLog(std::log(64.0), std::log(8192.0));
    for (int d = 0; d < 60 && bOk; ++d)
    {
        const std::string strDir = strRoot + "/small/d" + std::to_string(d);
        bOk = MakeFolder(strDir);
        for (int f = 0; f < 100 && bOk; ++f)
            bOk = WriteFile(strDir + "/f" + std::to_string(f) + ".txt",
                            static_cast<std::uint64_t>(std::exp(smallLog(rng))));
    }

    std::lognormal_distribution<double> sourceSize(std::log(6000.0), 1.2);
    auto source = [&]
    { return static_cast<std::uint64_t>(std::clamp(sourceSize(rng), 40.0, 600000.0)); };
    for (int a = 0; a < 8 && bOk; ++a)
    {
        const std::string strA = strRoot + "/src/mod" + std::to_string(a);
        bOk = MakeFolder(strA);
        for (int b = 0; b < 6 && bOk; ++b)
        {
            const std::string strB = strA + "/part" + std::to_string(b);
            bOk = MakeFolder(strB);
            for (int f = 0; f < 5 && bOk; ++f)
                bOk = WriteFile(strB + "/unit" + std::to_string(f) + ".h", source());
            for (int c = 0; c < 5 && bOk; ++c)
            {
                const std::string strC = strB + "/leaf" + std::to_string(c);
                bOk = MakeFolder(strC);
                for (int f = 0; f < 10 && bOk; ++f)
                    bOk = WriteFile(strC + "/code" + std::to_string(f) + ".cpp", source());
            }
        }
    }
    std::uniform_int_distribution<std::uint64_t> objectSize(1u << 20, 4u << 20);
    for (int f = 0; f < 12 && bOk; ++f)
        bOk = WriteFile(strRoot + "/src/build/obj" + std::to_string(f) + ".o", objectSize(rng));

    for (int f = 0; f < 6 && bOk; ++f)
        bOk = WriteFile(strRoot + "/large/big" + std::to_string(f) + ".bin",
                        static_cast<std::uint64_t>(24 + 8 * f) << 20);
    return bOk;
}

bool Tiny(const std::string& strRoot, std::uint64_t nFiles)
{
    std::mt19937_64 rng(20270104);
    std::uniform_real_distribution<double> size(0.0, std::log(4096.0));
    bool bOk = MakeFolder(strRoot);
    std::string strOuter, strInner;
    for (std::uint64_t f = 0; f < nFiles && bOk; ++f)
    {
        if (f % 10000 == 0)
            bOk = MakeFolder(strOuter = strRoot + "/g" + std::to_string(f / 10000));
        if (bOk && f % 500 == 0)
            bOk = MakeFolder(strInner = strOuter + "/d" + std::to_string(f / 500 % 20));
        if (bOk)
            bOk = WriteFile(strInner + "/t" + std::to_string(f) + ".dat",
                            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(
                                                           std::exp(size(rng)))));
    }
    return bOk;
}

bool Huge(const std::string& strRoot, std::uint64_t nFiles, std::uint64_t nMiB)
{
    bool bOk = MakeFolder(strRoot);
    for (std::uint64_t f = 0; f < nFiles && bOk; ++f)
        bOk = WriteFile(strRoot + "/huge" + std::to_string(f) + ".img", nMiB << 20);
    return bOk;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string strVerb = argc > 1 ? argv[1] : "";
    bool bOk = false;
    if (argc == 3 && strVerb == "gen")
        bOk = Generate(argv[2]);
    else if (argc == 4 && strVerb == "tiny")
        bOk = Tiny(argv[2], std::strtoull(argv[3], nullptr, 10));
    else if (argc == 5 && strVerb == "huge")
        bOk = Huge(argv[2], std::strtoull(argv[3], nullptr, 10),
                   std::strtoull(argv[4], nullptr, 10));
    else
    {
        std::fprintf(stderr, "usage: %s gen DIR | tiny DIR N | huge DIR N MIB\n", argv[0]);
        return 2;
    }
    if (!bOk)
    {
        std::perror(argv[2]);
        return 1;
    }
    std::printf("%llu %llu\n", static_cast<unsigned long long>(g_nFiles),
                static_cast<unsigned long long>(g_nBytes));
    return 0;
}
