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

struct CTapeVerdict
{
    std::vector<const CTapeGeneration*> keeps; // fed at or above the native rate
    std::vector<const CTapeGeneration*> starves;
};

CTapeVerdict JudgeTapeRate(double dBytesPerSecond);

// The text lines after a report (plain line ends).
std::string FormatTapeVerdict(double dBytesPerSecond);

// The verdict in two short lines, to be shown beside a report: the rate in
// decimal MB/s with the generations it keeps streaming, then those it is too
// slow for with their native rates. One LF between the lines, none after.
std::string ShortTapeVerdict(double dBytesPerSecond);

// The rate of a report block's "Transfer rate: 12.34Mb/Sec" line in bytes per
// second (the reports' MB is 1,048,576 bytes). False when the text has no such
// line or its figure is no finite rate.
bool ReportRateBytes(const std::string& strReport, double* pBytesPerSecond);

} // namespace cli
