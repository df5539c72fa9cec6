// SPDX-License-Identifier: GPL-3.0-or-later
// One timed raw read on the volume mounted at a given folder, through the
// program's own SequentialRead or RandomRead; prints the rate on one line.
//
//   ostrevane_bench_raw seq MOUNTPOINT [MB]      -> MB/s (1 MB = 1,048,576 bytes)
//   ostrevane_bench_raw rand MOUNTPOINT [BYTES]  -> reads per second
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/Drive.h"
#include "core/RunContext.h"
#include "platform/Volumes.h"

int main(int argc, char** argv)
{
    if (argc < 3 || (std::string(argv[1]) != "seq" && std::string(argv[1]) != "rand"))
    {
        std::fprintf(stderr, "usage: %s seq|rand MOUNTPOINT [MB|BYTES]\n", argv[0]);
        return 2;
    }
    const bool bSequential = std::string(argv[1]) == "seq";
    const int nArg = argc > 3 ? std::atoi(argv[3]) : (bSequential ? 512 : 65536);
    const CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
        return 2;
    EnumerateDrives();
    const auto drive = platform::CDriveName::FromLetter(platform::LetterForMountPoint(argv[2]));
    if (!drive)
    {
        std::fprintf(stderr, "no drive letter for %s\n", argv[2]);
        return 2;
    }
    const std::string strDrive = drive->Name();
    CReadFailure why;
    const auto t0 = std::chrono::steady_clock::now();
    const bool bOk = bSequential ? SequentialRead(*pRun, strDrive, nArg, nullptr, &why)
                                 : RandomRead(*pRun, strDrive, nArg, nullptr, &why);
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!bOk)
    {
        std::fprintf(stderr, "read failed: %s\n", DescribeReadFailure(why).c_str());
        return 1;
    }
    const int nSamples = RandomReadSamples(nArg);
    std::printf("%.3f\n", bSequential ? nArg / dSeconds : nSamples / dSeconds);
    return 0;
}
