#pragma once
// How far a run of reads has come against what it set out to read, and the
// time left that makes: one arithmetic for the window's progress line and
// ulvo's. Amounts are in the reports' units (1 MB = 1,048,576 bytes).

#include <cstdint>
#include <string>

struct CTimeLeft
{
    int nPercent = 0; // of the total, 0 to 100 (100 only once all is read); 0 without a total
    double dBytesPerSecond = 0; // so far; 0 before a byte was read or time went by
    // Whole seconds still to go, rounded up; -1 while unknown (no rate yet, or no total).
    std::int64_t nSecondsLeft = -1;
};

// nDone bytes read of nTotal (0: not known) in dElapsed seconds.
CTimeLeft EstimateTimeLeft(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed);

// "1.50 MB of 40.00 MB (3 %), 8.20 MB/s, 5 s left", saying only what is known:
// "1.50 MB read" without a total, no rate and no time left before there is a rate.
std::string FormatReadProgress(std::uint64_t nDone, std::uint64_t nTotal, double dElapsed);

// "45 s", "4 min 05 s", "2 h 05 min".
std::string FormatDuration(std::int64_t nSeconds);
// "812.25 MB" below a gigabyte, "1.46 GB" from there.
std::string FormatAmount(std::uint64_t nBytes);
