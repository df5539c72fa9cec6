#pragma once
// Which tape generations a measured rate keeps streaming. A tape drive fed
// below its native rate stops, rewinds a little and starts again, which wears
// tape and heads and makes the backup slower than the disks themselves.

#include <string>
#include <vector>

namespace cli
{

struct CTapeGeneration
{
    const char* pszName;
    double dNativeMBps; // decimal MB/s (1 MB = 1,000,000 bytes), uncompressed
};

// The table, oldest generation first.
const std::vector<CTapeGeneration>& TapeGenerations();

// Bytes per second of one decimal MB/s, and of the reports' MB/s.
inline constexpr double kDecimalMB = 1000000.0;
inline constexpr double kReportMB = 1048576.0;

struct CTapeVerdict
{
    std::vector<const CTapeGeneration*> keeps; // fed at or above the native rate
    std::vector<const CTapeGeneration*> starves;
};

CTapeVerdict JudgeTapeRate(double dBytesPerSecond);

// The text lines after a report (plain line ends).
std::string FormatTapeVerdict(double dBytesPerSecond);

} // namespace cli
