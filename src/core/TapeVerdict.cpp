#include "core/TapeVerdict.h"

#include <cstdio>

namespace cli
{

const std::vector<CTapeGeneration>& TapeGenerations()
{
    // Native (uncompressed) transfer rates as the LTO Program publishes them
    // for each generation, in decimal MB/s. Every figure in one place; a new
    // generation is one more row.
    static const std::vector<CTapeGeneration> kTable = {
        {"LTO-5", 140.0},  // LTO Program, Ultrium generation 5 native rate as published (2010)
        {"LTO-6", 160.0},  // LTO Program, Ultrium generation 6 native rate as published (2012)
        {"LTO-7", 300.0},  // LTO Program, Ultrium generation 7 native rate as published (2015)
        {"LTO-8", 360.0},  // LTO Program, Ultrium generation 8 native rate as published (2017)
        {"LTO-9", 400.0},  // LTO Program, Ultrium generation 9 native rate as published (2021)
        {"LTO-10", 400.0}, // LTO Program, Ultrium generation 10 native rate as published (2025)
    };
    return kTable;
}

CTapeVerdict JudgeTapeRate(double dBytesPerSecond)
{
    CTapeVerdict v;
    for (const CTapeGeneration& g : TapeGenerations())
    {
        // Compared in bytes, so neither side's MB is rounded into the other's.
        if (dBytesPerSecond >= g.dNativeMBps * kDecimalMB)
            v.keeps.push_back(&g);
        else
            v.starves.push_back(&g);
    }
    return v;
}

std::string FormatTapeVerdict(double dBytesPerSecond)
{
    const CTapeVerdict v = JudgeTapeRate(dBytesPerSecond);
    auto list = [](const std::vector<const CTapeGeneration*>& gens)
    {
        if (gens.empty())
            return std::string("none");
        std::string s;
        for (const CTapeGeneration* g : gens)
        {
            char sz[48];
            std::snprintf(sz, sizeof sz, "%s%s (%.0f)", s.empty() ? "" : ", ", g->pszName,
                          g->dNativeMBps);
            s += sz;
        }
        return s;
    };
    char szHead[160];
    std::snprintf(szHead, sizeof szHead,
                  "Tape verdict: %.2f MB/s of 1,048,576 bytes = %.2f MB/s of 1,000,000 bytes\n",
                  dBytesPerSecond / kReportMB, dBytesPerSecond / kDecimalMB);
    return std::string(szHead) + "    keeps streaming at native rate: " + list(v.keeps) + "\n" +
           "    too slow for (native MB/s): " + list(v.starves) + "\n";
}

} // namespace cli
