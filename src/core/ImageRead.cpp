// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ImageRead.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "core/Stopwatch.h"
#include "core/Units.h"

// Times one sequential read of a drive and words its outcome as a report block, a failure message
// or advice for a longer run. RunImageRead gives back the elapsed time and the failure record; the
// formatting functions take seconds and byte counts as arguments, so a caller carries the figures
// from one to the other. The amount travels as text and is parsed again wherever its number is
// needed, because the report shows the text itself.
int AmountFromText(const std::string& strText)
{
    std::size_t i = 0;
    const std::size_t n = strText.size();
    // The blanks isspace knows in the C locale.
    while (i < n && (strText[i] == ' ' || (strText[i] >= '\t' && strText[i] <= '\r')))
        ++i;
    bool bNegative = false;
    if (i < n && (strText[i] == '+' || strText[i] == '-'))
        bNegative = strText[i++] == '-';
    // The magnitude stops at 2147483648, one above INT_MAX, so that "-2147483648" still comes out
    // exactly. Held there, a further digit makes at most 21474836489, which long long can hold,
    // and the value is cut back again.
    long long nValue = 0;
    for (; i < n && strText[i] >= '0' && strText[i] <= '9'; ++i)
    {
        nValue = nValue * 10 + (strText[i] - '0');
        if (nValue > static_cast<long long>(INT_MAX) + 1)
            nValue = static_cast<long long>(INT_MAX) + 1; // keep the clamp, read on
    }
    if (bNegative)
        nValue = -nValue;
    if (nValue > INT_MAX)
        return INT_MAX;
    if (nValue < INT_MIN)
        return INT_MIN;
    return static_cast<int>(nValue);
}

CMinutesSeconds SplitElapsed(double dElapsed)
{
    CMinutesSeconds ms;
    if (!(dElapsed > 0)) // also NaN
        return ms;
    // Both parts drop the fraction: 125.7 s gives 2 and 5, and 59.9 s gives 0 and 59, not 60
    // seconds.
    ms.nMinutes = static_cast<int>(dElapsed / 60.0);
    ms.nSeconds = static_cast<int>(std::fmod(std::floor(dElapsed), 60.0));
    return ms;
}

double ImageTestRate(double dAmountMB, double dElapsed)
{
    // At 0 s elapsed, 512 MB give a rate of 512000 rather than a division by zero.
    const double dSeconds = dElapsed < kMinRateSeconds ? kMinRateSeconds : dElapsed;
    return dAmountMB / dSeconds;
}

namespace
{
std::uint64_t AskedBytes(const std::string& strAmountText)
{
    const int nAmount = AmountFromText(strAmountText);
    // Zero and negative amounts ask for 0 bytes. No unsigned count is below that, so the callers'
    // shortfall test fails and they use the amount as given.
    return nAmount > 0 ? static_cast<std::uint64_t>(nAmount) * kReportMB : 0;
}
} // namespace

double ImageReportAmountMB(const std::string& strAmountText, std::uint64_t nBytesRead)
{
    // The read stops at the end of a smaller volume: what was read.
    if (nBytesRead < AskedBytes(strAmountText))
        return static_cast<double>(nBytesRead) / kReportMB;
    return AmountFromText(strAmountText);
}

std::string FormatImageReport(const std::string& strDrive, const std::string& strAmountText,
                              double dElapsed, std::uint64_t nBytesRead)
{
    const CMinutesSeconds ms = SplitElapsed(dElapsed);
    // Shown as typed: "512abc" stays so in the report while the rate uses 512.
    std::string strAmount = strAmountText;
    const double dAmountMB = ImageReportAmountMB(strAmountText, nBytesRead);
    // The read stops at the end of a smaller volume: state what was read.
    if (nBytesRead < AskedBytes(strAmountText))
    {
        char szRead[64];
        // 300 whole megabytes read of 512 show as "300", half a megabyte more as "300.50".
        if (nBytesRead % kReportMB == 0)
            std::snprintf(szRead, sizeof szRead, "%llu",
                          static_cast<unsigned long long>(nBytesRead / kReportMB));
        else
            std::snprintf(szRead, sizeof szRead, "%.2f", dAmountMB);
        strAmount = szRead;
    }
    char szRate[64];
    std::snprintf(szRate, sizeof szRate, "%.2f", ImageTestRate(dAmountMB, dElapsed));
    std::string body = strDrive + " \r\n     Time: " + std::to_string(ms.nMinutes) + "min., " +
                       std::to_string(ms.nSeconds) + "sec.  (" + strAmount +
                       "MB Processed)\r\n     Transfer rate: " + szRate + "Mb/Sec \r\n ";
    return "-> Result of the 'Image Test' for the drive " + body + "\r\n \r\n";
}

std::string FormatImageReport(const std::string& strDrive, const std::string& strAmountText,
                              double dElapsed)
{
    // With the asked bytes passed as read, the shortfall test compares equal values, so the amount
    // text is what the report shows.
    return FormatImageReport(strDrive, strAmountText, dElapsed, AskedBytes(strAmountText));
}

CImageRun RunImageRead(const CRunContext& context, const CFoundDrive& drive,
                       const std::string& strAmountText, IProgress* pProgress)
{
    CImageRun run;
    const int nAmount = AmountFromText(strAmountText);
    // Named, so that it lives until the function returns. It and the sample are set up before the
    // clock starts, and Finish runs after the time is taken, so none of that adds to dElapsed.
    const CDriveHold hold(context, drive);
    CScopedCompressionSample sample;
    const double dStart = StopwatchNow();
    run.bOk = SequentialRead(context, drive, nAmount, pProgress, &run.why);
    run.dElapsed = StopwatchNow() - dStart;
    run.compression = sample.Finish();
    return run;
}

CImageRun RunImageRead(const CRunContext& context, const std::string& strDrive,
                       const std::string& strAmountText, IProgress* pProgress)
{
    return RunImageRead(context, FindDrive(strDrive), strAmountText, pProgress);
}

std::string ImageFailureMessage(const CReadFailure& why)
{
    std::string strText = "Problem during the sequential test";
    // Only a refusal by the system has a reason worth a line; a drive missing
    // from the catalogue says nothing the sentence does not.
    if (((why.nStage == CReadFailure::kOpen || why.nStage == CReadFailure::kRead) && why.nErrno) ||
        why.nStage == CReadFailure::kNoCapacity)
    {
        const std::string strWhy = DescribeReadFailure(why);
        if (!strWhy.empty())
            strText += "\n\n" + strWhy;
    }
    return strText;
}

int SuggestedImageMB(double dElapsed, std::uint64_t nBytesRead, std::uint64_t nVolumeBytes)
{
    const double dSeconds = dElapsed < kMinRateSeconds ? kMinRateSeconds : dElapsed;
    const double dWantMB = static_cast<double>(nBytesRead) / kReportMB / dSeconds * 10.0;
    // Signed, so that a volume under one megabyte gives -1 and ends in the 0 below instead of
    // wrapping.
    const std::int64_t nMostMB = static_cast<std::int64_t>(nVolumeBytes / kReportMB) - 1;
    // 512 MB in 0.5 s want 10240 MB, so the doubling ends at 16384. A volume of 10000 MB cuts that
    // to 9999, so the result need not be a power of two. The bound of 2^30 ends the loop at
    // extreme rates.
    std::int64_t nMB = 1024;
    while (nMB < dWantMB && nMB < (std::int64_t{1} << 30))
        nMB *= 2;
    nMB = std::min(nMB, nMostMB);
    if (nMB <= 0 || static_cast<std::uint64_t>(nMB) * kReportMB <= nBytesRead)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(nMB, INT_MAX));
}

std::string ImageShortRunNote(double dElapsed, std::uint64_t nBytesRead, std::uint64_t nVolumeBytes,
                              const std::string& strHow)
{
    const int nMB = SuggestedImageMB(dElapsed, nBytesRead, nVolumeBytes);
    std::string strAdvice = "the volume holds no more to read";
    if (nMB > 0)
    {
        std::string strNumber = std::to_string(nMB);
        std::string strWay = strHow;
        // The digits put in hold no "{}", so searching from the start again comes to an end.
        for (std::size_t i = strWay.find("{}"); i != std::string::npos; i = strWay.find("{}"))
            strWay.replace(i, 2, strNumber);
        strAdvice = "read " + strNumber + " MB" + strWay;
    }
    return TooShortToTrust("The read", dElapsed, strAdvice);
}
