// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a measured rate means for each tape generation, at a compression
// ratio C of the data. A drive runs at full speed when the host delivers at
// least native x C; below that it matches its speed to the host in steps and
// still streams down to its lowest step x C; below that it stops, rewinds and
// starts again (back-hitching), which wears tape and heads and can cut the
// backup's speed by half or more. The window's results page, its event log,
// ulvo's text, its JSON and the chart all take their answer from JudgeTape.

#include <cstdint>
#include <string>
#include <vector>

#include "core/ReportFigures.h"
#include "core/TapeTable.h"

// Compression ratios the verdict accepts: 1:1 up to 10:1.
inline constexpr double kMinCompression = 1.0;
inline constexpr double kMaxCompression = 10.0;

// "2", "2.5", "2:1" or "2.5:1" as a ratio; false for anything else or a
// ratio outside kMinCompression..kMaxCompression.
bool ParseCompression(const std::string& strText, double* pRatio);
// 2.5 as "2.5:1", 1 as "1:1", 2.31 as "2.31:1".
std::string FormatCompression(double dRatio);

enum class ETapeAnswer
{
    kFullSpeed,      // rate >= native x C
    kStreams,        // lowest step x C <= rate < native x C
    kStopsAndStarts, // rate < lowest step x C
    kBelowFullSpeed, // rate < native x C, and no maker publishes a lowest step
};

// "full speed", "streams by speed matching", "stops and starts",
// "below full speed (lowest step not published)".
const char* TapeAnswerText(ETapeAnswer nAnswer);
// "full_speed", "streams", "stops_and_starts", "below_full_speed_unknown".
const char* TapeAnswerKey(ETapeAnswer nAnswer);

struct CTapeAnswer
{
    const CTapeGeneration* pGeneration;
    ETapeAnswer nAnswer;
    double dFullSpeedMBps; // native x C: what the host must deliver for full speed
    double dLowestMBps;    // lowest step x C; 0 when not published
    // Rate over native x C: about how fast the drive then runs, of its native speed.
    double dFractionOfNative;
};

struct CTapeVerdict
{
    double dRateBytes = 0;
    double dCompression = 1.0;
    std::vector<CTapeAnswer> answers; // in table order
    // The newest of the fastest generations with that answer; null: none.
    const CTapeGeneration* pFastestFullSpeed = nullptr;
    const CTapeGeneration* pFastestStreaming = nullptr; // at full speed or by speed matching
    std::vector<const CTapeGeneration*> stopsAndStarts;
    std::vector<const CTapeGeneration*> unknown; // below full speed, no published steps
};

// The rate in bytes per second, the data's compression ratio (clamped to
// kMinCompression..kMaxCompression).
CTapeVerdict JudgeTape(double dBytesPerSecond, double dCompression = 1.0);

// Decimal MB/s shown to two places, cut rather than rounded: a rate just
// under a generation's figure must not read as that figure.
double ShownDecimalMB(double dBytesPerSecond);

// The report's own figure converted once: "23.42 Mb/Sec of the report (MB of
// 1,048,576 bytes) = 24.55 MB/s (1 MB = 1,000,000 bytes)".
std::string ReportRateConverted(double dReportRateMB);

// The compression estimate in words: "2.31:1 estimated (LZ4 on 1 in 64 read
// requests, 12,582,912 bytes sampled)", or why there is none.
std::string FormatCompressionEstimate(const CReportFigures& figures);

// The verdicts for a report, one per ratio: the one chosen (1:1 unless the
// operator chose another), then the estimated one when the test measured it
// and it is not the same.
std::vector<CTapeVerdict> TapeVerdicts(const CReportFigures& figures, double dChosen);

// The note after a report block, in ulvo's text and the window's event log
// (plain LF line ends): the rate converted, the estimate, and for each
// verdict of TapeVerdicts one line per generation and a summary line.
std::string FormatTapeNote(const CReportFigures& figures, double dChosen);

// The verdict in words, one sentence per verdict, for the results page's
// chart description: "At 1:1 compression, 24.55 MB/s: full speed on none;
// streams by speed matching on none; LTO-5 to LTO-10 stop and start."
std::string TapeVerdictSentence(const CTapeVerdict& verdict);

// Names in table order; a run of three or more neighbours as "first to last";
// "none" when empty.
std::string TapeNames(const std::vector<const CTapeGeneration*>& gens);
