#include "core/TapeVerdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Units.h"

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

namespace
{
// Decimal MB/s shown to two places, cut rather than rounded: a rate just
// under a generation's native figure must not read as that figure.
double ShownDecimalMB(double dBytesPerSecond)
{
    return std::floor(dBytesPerSecond / kDecimalMB * 100.0) / 100.0;
}
} // namespace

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
                  dBytesPerSecond / kReportMB, ShownDecimalMB(dBytesPerSecond));
    // Each line names the unit of its figures, so a line read alone is not
    // taken for the reports' MB.
    return std::string(szHead) +
           "    keeps streaming (native MB/s of 1,000,000 bytes): " + list(v.keeps) + "\n" +
           "    too slow for (native MB/s of 1,000,000 bytes): " + list(v.starves) + "\n";
}

namespace
{
// Names in table order; a run of three or more neighbours as "first to last".
std::string ShortNames(const std::vector<const CTapeGeneration*>& gens)
{
    const CTapeGeneration* pTable = TapeGenerations().data();
    std::string s;
    for (std::size_t i = 0; i < gens.size();)
    {
        std::size_t j = i;
        while (j + 1 < gens.size() && gens[j + 1] - pTable == gens[j] - pTable + 1)
            ++j;
        if (!s.empty())
            s += ", ";
        if (j - i >= 2)
        {
            s += std::string(gens[i]->pszName) + " to " + gens[j]->pszName;
            i = j + 1;
        }
        else
            s += gens[i++]->pszName;
    }
    return s.empty() ? "none" : s;
}
} // namespace

std::string ShortTapeVerdict(double dBytesPerSecond)
{
    const CTapeVerdict v = JudgeTapeRate(dBytesPerSecond);
    char szKeeps[96];
    std::snprintf(szKeeps, sizeof szKeeps, "Keeps streaming at %.2f MB/s of 1,000,000 bytes: ",
                  ShownDecimalMB(dBytesPerSecond));
    std::string strSlow = "Too slow for: " + ShortNames(v.starves);
    if (!v.starves.empty())
    {
        double dLow = v.starves.front()->dNativeMBps;
        double dHigh = dLow;
        for (const CTapeGeneration* g : v.starves)
        {
            dLow = std::min(dLow, g->dNativeMBps);
            dHigh = std::max(dHigh, g->dNativeMBps);
        }
        char szNative[64];
        if (dLow == dHigh)
            std::snprintf(szNative, sizeof szNative, " (native %.0f MB/s)", dLow);
        else
            std::snprintf(szNative, sizeof szNative, " (native %.0f to %.0f MB/s)", dLow, dHigh);
        strSlow += szNative;
    }
    return szKeeps + ShortNames(v.keeps) + "\n" + strSlow;
}

bool ReportRateBytes(const std::string& strReport, double* pBytesPerSecond)
{
    static const std::string kLabel = "Transfer rate: ";
    static const std::string kUnit = "Mb/Sec";
    const std::size_t nAt = strReport.find(kLabel);
    if (nAt == std::string::npos)
        return false;
    const std::size_t nFrom = nAt + kLabel.size();
    const std::size_t nUnit = strReport.find(kUnit, nFrom);
    const std::size_t nEnd = strReport.find_first_of("\r\n", nFrom);
    if (nUnit == std::string::npos || nUnit > nEnd)
        return false;
    const std::string strFigure = strReport.substr(nFrom, nUnit - nFrom);
    char* pEnd = nullptr;
    const double dMB = std::strtod(strFigure.c_str(), &pEnd);
    if (strFigure.empty() || pEnd != strFigure.c_str() + strFigure.size() || !std::isfinite(dMB) ||
        dMB < 0)
        return false;
    *pBytesPerSecond = dMB * kReportMB;
    return true;
}

} // namespace cli
