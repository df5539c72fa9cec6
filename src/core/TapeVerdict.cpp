// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TapeVerdict.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Units.h"

// Judges how a delivery rate suits each row of the generation table at a given compression ratio,
// and words the outcome for reports. JudgeTape does the comparing; the other functions parse or
// format what goes in and comes out. For a note, FormatTapeNote asks TapeVerdicts for one or two
// verdicts, and AnswerLine then words each answer. Verdicts hold pointers into the static table
// behind TapeGenerations, so they need no freeing, and TapeNames relies on those pointers to find
// neighbouring rows.
bool ParseCompression(const std::string& strText, double* pRatio)
{
    std::string s = strText;
    // A bare ":1" is too short to be stripped, so its colon fails the character test below.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ":1") == 0)
        s.resize(s.size() - 2);
    // strtod alone would also take signs, exponents, hex, "inf" and leading blanks; this test
    // keeps them out.
    if (s.empty() || s.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* pEnd = nullptr;
    const double d = std::strtod(s.c_str(), &pEnd);
    // "1.2.3" passes the character test, but strtod stops at the second point and pEnd falls short
    // of the end. *pRatio is written only on success.
    if (pEnd != s.c_str() + s.size() || !std::isfinite(d) || d < kMinCompression ||
        d > kMaxCompression)
        return false;
    *pRatio = d;
    return true;
}

std::string FormatCompression(double dRatio)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", dRatio);
    std::string s = sz;
    // 2.50 as 2.5, 1.00 as 1.
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    // The two decimals guarantee a point that halts the stripping of zeros: 10.00 becomes "10."
    // and then "10", not "1".
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s + ":1";
}

const char* TapeAnswerText(ETapeAnswer nAnswer)
{
    switch (nAnswer)
    {
    case ETapeAnswer::kFullSpeed:
        return "full speed";
    case ETapeAnswer::kStreams:
        return "streams by speed matching";
    case ETapeAnswer::kStopsAndStarts:
        return "stops and starts";
    case ETapeAnswer::kBelowFullSpeed:
        break;
    }
    // Reached by kBelowFullSpeed and by a value outside the enumerators, so each path returns a
    // text.
    return "below full speed (lowest step not published)";
}

const char* TapeAnswerKey(ETapeAnswer nAnswer)
{
    switch (nAnswer)
    {
    case ETapeAnswer::kFullSpeed:
        return "full_speed";
    case ETapeAnswer::kStreams:
        return "streams";
    case ETapeAnswer::kStopsAndStarts:
        return "stops_and_starts";
    case ETapeAnswer::kBelowFullSpeed:
        break;
    }
    return "below_full_speed_unknown";
}

CTapeVerdict JudgeTape(double dBytesPerSecond, double dCompression)
{
    CTapeVerdict v;
    v.dRateBytes = dBytesPerSecond;
    // Finiteness is tested first because a NaN compares false with both bounds and is not
    // something clamp can handle. An infinite ratio therefore counts as 1:1, not as 10:1.
    v.dCompression = std::clamp(std::isfinite(dCompression) ? dCompression : kMinCompression,
                                kMinCompression, kMaxCompression);
    // Below any native rate in the table, so the first generation that qualifies is taken.
    double dBestFull = -1;
    double dBestStreaming = -1;
    for (const CTapeGeneration& g : TapeGenerations())
    {
        // LTO-7 at 2:1 needs 600 MB/s for full speed and 202.92 to stream, so 300 MB/s streams at
        // a fraction of 0.5. An unpublished step stays 0 after the multiplication and has to be
        // tested before the streaming comparison, since a rate of 0 or more would pass it. The
        // answer set here is overwritten below.
        CTapeAnswer a{&g, ETapeAnswer::kFullSpeed, g.dNativeMBps * v.dCompression,
                      g.LowestStepMBps() * v.dCompression, 0.0};
        a.dFractionOfNative = dBytesPerSecond / (a.dFullSpeedMBps * kDecimalMB);
        // Compared in bytes, so neither side's MB is rounded into the other's.
        if (dBytesPerSecond >= a.dFullSpeedMBps * kDecimalMB)
            a.nAnswer = ETapeAnswer::kFullSpeed;
        else if (a.dLowestMBps <= 0)
            a.nAnswer = ETapeAnswer::kBelowFullSpeed;
        else if (dBytesPerSecond >= a.dLowestMBps * kDecimalMB)
            a.nAnswer = ETapeAnswer::kStreams;
        else
            a.nAnswer = ETapeAnswer::kStopsAndStarts;
        switch (a.nAnswer)
        {
        case ETapeAnswer::kFullSpeed:
            // With >= a later row wins a tie: LTO-9 and LTO-10 both have 400 native, so LTO-10 is
            // named.
            if (g.dNativeMBps >= dBestFull)
            {
                dBestFull = g.dNativeMBps;
                v.pFastestFullSpeed = &g;
            }
            // A drive at full speed streams too, so it also competes for pFastestStreaming.
            [[fallthrough]];
        case ETapeAnswer::kStreams:
            if (g.dNativeMBps >= dBestStreaming)
            {
                dBestStreaming = g.dNativeMBps;
                v.pFastestStreaming = &g;
            }
            break;
        case ETapeAnswer::kStopsAndStarts:
            v.stopsAndStarts.push_back(&g);
            break;
        case ETapeAnswer::kBelowFullSpeed:
            v.unknown.push_back(&g);
            break;
        }
        v.answers.push_back(a);
    }
    return v;
}

double ShownDecimalMB(double dBytesPerSecond)
{
    // 139,999,000 bytes per second is 13999.9 hundredths, cut to 13999 and shown as 139.99;
    // rounding would show 140.00.
    return std::floor(dBytesPerSecond / kDecimalMB * 100.0) / 100.0;
}

std::string ReportRateConverted(double dReportRateMB)
{
    char sz[160];
    // 23.42 x 1,048,576 is 24,557,649.92 bytes, which is cut to 24.55 where rounding would give
    // 24.56.
    std::snprintf(sz, sizeof sz,
                  "%.2f Mb/Sec of the report (MB of 1,048,576 bytes) = %.2f MB/s "
                  "(1 MB = 1,000,000 bytes)",
                  dReportRateMB, ShownDecimalMB(dReportRateMB * kReportMB));
    return sz;
}

namespace
{

// 101.46 as "101.46", 300 as "300", 306.4 as "306.4".
std::string Figure(double dMBps)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", dMBps);
    std::string s = sz;
    // No test for empty is needed with a finite figure: the point stops the loop, and 0.00 ends as
    // "0".
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string Name(const CTapeGeneration* g)
{
    return g ? g->pszName : "none";
}
} // namespace

std::string FormatCompressionEstimate(const CReportFigures& figures)
{
    if (!figures.compression.Measured())
        return std::string("not measured: ") +
               (figures.pszNoEstimate ? figures.pszNoEstimate : "the test read no file data");
    char sz[64];
    // Keeps both decimals, unlike FormatCompression, and shows the ratio without the clamp that
    // JudgeTape applies.
    std::snprintf(sz, sizeof sz, "%.2f:1", figures.compression.Ratio());
    return std::string(sz) + " estimated (LZ4 on 1 in " +
           std::to_string(kCompressionSampleEvery) + " read requests, " +
           GroupedDigits(figures.compression.nSampledBytes) + " bytes sampled" +
           (figures.pszEstimateNote ? std::string(", ") + figures.pszEstimateNote : "") + ")";
}

std::vector<CTapeVerdict> TapeVerdicts(const CReportFigures& figures, double dChosen)
{
    // The chosen ratio must come first, as FormatTapeNote labels each later verdict as the
    // estimate.
    std::vector<CTapeVerdict> verdicts{JudgeTape(figures.RateBytes(), dChosen)};
    if (figures.compression.Measured())
    {
        // A drive passes data that does not compress as it is: never below 1:1.
        CTapeVerdict estimated = JudgeTape(figures.RateBytes(), figures.compression.Ratio());
        // Compares the ratios as they are shown, after clamping: an estimate of 2.004 beside a
        // chosen 2 would print "2:1" twice, so it is dropped.
        if (FormatCompression(estimated.dCompression) !=
            FormatCompression(verdicts.front().dCompression))
            verdicts.push_back(std::move(estimated));
    }
    return verdicts;
}

std::string TapeNames(const std::vector<const CTapeGeneration*>& gens)
{
    // Each pointer in gens must point into this table, because the subtraction below turns it into
    // a row index.
    const CTapeGeneration* pTable = TapeGenerations().data();
    std::string s;
    for (std::size_t i = 0; i < gens.size();)
    {
        // j moves to the last row of the unbroken run that starts at i.
        std::size_t j = i;
        while (j + 1 < gens.size() && gens[j + 1] - pTable == gens[j] - pTable + 1)
            ++j;
        if (!s.empty())
            s += ", ";
        // A difference of 2 means three names. LTO-5, LTO-6, LTO-7 and LTO-9 give "LTO-5 to LTO-7,
        // LTO-9"; of a run of two, the first is written alone and the second follows in the next
        // round.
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

namespace
{
std::string AnswerLine(const CTapeAnswer& a)
{
    // Native rate and lowest step are printed uncompressed, the needed rates multiplied by the
    // ratio: LTO-8 at 2:1 shows 360 and 112, then needs 720, and 224 to stream.
    const CTapeGeneration& g = *a.pGeneration;
    std::string s = "    " + std::string(g.pszName) + ": native " + Figure(g.dNativeMBps) +
                    ", lowest step " +
                    (g.LowestStepMBps() > 0 ? Figure(g.LowestStepMBps()) : "not published") +
                    "; needs " + Figure(a.dFullSpeedMBps) + " for full speed";
    if (a.dLowestMBps > 0)
        s += ", " + Figure(a.dLowestMBps) + " to stream";
    s += std::string(": ") + TapeAnswerText(a.nAnswer);
    if (a.nAnswer == ETapeAnswer::kStreams)
    {
        // Cut to whole percent, so a fraction of 0.999 reads 99 and a drive short of full speed is
        // not shown at 100.
        char sz[48];
        std::snprintf(sz, sizeof sz, ", at about %.0f %% of native",
                      std::floor(a.dFractionOfNative * 100.0));
        s += sz;
    }
    return s + "\n";
}

std::string VerdictHead(const CTapeVerdict& v, bool bEstimated)
{
    std::string s = "At " + FormatCompression(v.dCompression) + " compression";
    // Tested before the 1:1 case, so an estimate clamped to 1:1 is still marked as the estimate.
    if (bEstimated)
        s += " (the estimate)";
    else if (v.dCompression == 1.0)
        s += " (data that does not compress)";
    return s;
}
} // namespace

std::string FormatTapeNote(const CReportFigures& figures, double dChosen)
{
    std::string s = "Tape verdict: " + ReportRateConverted(figures.dReportRateMB) + "\n";
    s += "Compression of the data read: " + FormatCompressionEstimate(figures) + "\n";
    const std::vector<CTapeVerdict> verdicts = TapeVerdicts(figures, dChosen);
    for (std::size_t k = 0; k < verdicts.size(); ++k)
    {
        const CTapeVerdict& v = verdicts[k];
        s += VerdictHead(v, k > 0) + ", MB/s of 1,000,000 bytes:\n";
        for (const CTapeAnswer& a : v.answers)
            s += AnswerLine(a);
        s += "    Fastest at full speed: " + Name(v.pFastestFullSpeed) +
             "; fastest that streams: " + Name(v.pFastestStreaming) +
             "; stops and starts: " + TapeNames(v.stopsAndStarts) + "\n";
    }
    return s;
}

std::string TapeVerdictSentence(const CTapeVerdict& v)
{
    char szRate[48];
    std::snprintf(szRate, sizeof szRate, "%.2f MB/s", ShownDecimalMB(v.dRateBytes));
    std::string s = "At " + FormatCompression(v.dCompression) + " compression and " + szRate +
                    ": fastest at full speed " + Name(v.pFastestFullSpeed) +
                    ", fastest that streams " + Name(v.pFastestStreaming) + ", stops and starts " +
                    TapeNames(v.stopsAndStarts);
    // The other groups read "none" when empty; this one is left out altogether.
    if (!v.unknown.empty())
        s += ", below full speed with no published lowest step " + TapeNames(v.unknown);
    return s + ".";
}
