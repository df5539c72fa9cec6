// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Image test without its page: the amount conversion, the timing of one
// sequential read and its report block.

#include <cstdint>
#include <string>

#include "core/Compressibility.h"
#include "core/Drive.h"

// The amount text converted as the C runtime's atoi does: leading blanks
// skipped, an optional sign, decimal digits up to the first other character;
// no digits give 0. Values beyond the int range are clamped.
int AmountFromText(const std::string& strText);

// Whole minutes and the remaining whole seconds of an elapsed time.
struct CMinutesSeconds
{
    int nMinutes = 0;
    int nSeconds = 0;
};
CMinutesSeconds SplitElapsed(double dElapsed);

// Shortest elapsed time a rate is computed from. A read of the sizes this test
// uses never ends within a millisecond; should it, the rate is taken over one
// millisecond rather than printed as infinity.
inline constexpr double kMinRateSeconds = 0.001;

// MB per second: the megabytes read over the elapsed seconds.
double ImageTestRate(double dAmountMB, double dElapsed);

// The whole report block, from "-> Result of the 'Image Test'" to the closing
// "\r\n \r\n". strAmountText is the amount text as read, not the number; it
// is shown, and the rate taken from its number, when the whole amount was read.
// A volume that ended first shows the megabytes of nBytesRead and the rate
// from them.
std::string FormatImageReport(const std::string& strDrive, const std::string& strAmountText,
                              double dElapsed, std::uint64_t nBytesRead);
// The megabytes such a report states: the amount asked, or what was read of
// a smaller volume.
double ImageReportAmountMB(const std::string& strAmountText, std::uint64_t nBytesRead);
// The same with the whole amount read.
std::string FormatImageReport(const std::string& strDrive, const std::string& strAmountText,
                              double dElapsed);

// What one run of the read gave.
struct CImageRun
{
    bool bOk = false;
    double dElapsed = 0;
    CReadFailure why; // also the bytes read
    // How compressible a sample of the blocks read was (free space included).
    CCompressionEstimate compression{};
};

// Times SequentialRead of the amount on the drive, in the run context. Runs
// on a worker thread: it touches no shared string.
CImageRun RunImageRead(const CRunContext& context, const CFoundDrive& drive,
                       const std::string& strAmountText, IProgress* pProgress);
// The same on the drive named "C:", looked up here.
CImageRun RunImageRead(const CRunContext& context, const std::string& strDrive,
                       const std::string& strAmountText, IProgress* pProgress);

// The message box text of a failed run: the fixed sentence, and where the
// system refused, a blank line and the reason.
std::string ImageFailureMessage(const CReadFailure& why);

// The standard amount, and what a longer run may read: up to the volume.
inline constexpr int kImageDefaultMB = 512;

// The amount, in MB, to read for a run of about 10 s at the rate of a run
// that read nBytesRead in dElapsed seconds: a power of two from 1,024 MB on,
// at most what a volume of nVolumeBytes lets the read take (its MB less one).
// 0 when the volume holds no more than was read.
int SuggestedImageMB(double dElapsed, std::uint64_t nBytesRead, std::uint64_t nVolumeBytes);

// What a run shorter than kShortestTrustedSeconds says under its report:
// "The read took 0.45 s, too short to trust: read 8192 MB" followed by
// strHow, whose "{}" become the number (" with --size {}"); on a volume that
// holds no more, that it does not. Empty for a longer run.
std::string ImageShortRunNote(double dElapsed, std::uint64_t nBytesRead, std::uint64_t nVolumeBytes,
                              const std::string& strHow);
