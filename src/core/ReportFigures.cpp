// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ReportFigures.h"

#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"

// Turns the outcome of each kind of test into a CReportFigures; bValid is set without a look at
// the input, so call these for successful tests only.
CReportFigures RealReportFigures(const CRealRun& run)
{
    CReportFigures f;
    f.bValid = true;
    f.nBytes = run.nBytesRead;
    f.dSeconds = run.dElapsed;
    f.dReportRateMB = RealReportRateMB(run.nBytesRead, run.dElapsed);
    f.compression = run.compression;
    // The reason is given only when the sample measured nothing; otherwise it stays null.
    if (!f.compression.Measured())
        f.pszNoEstimate = "nothing was sampled";
    return f;
}

CReportFigures ImageReportFigures(const std::string& strAmountText, double dElapsed,
                                  std::uint64_t nBytesRead, const CCompressionEstimate& compression)
{
    CReportFigures f;
    f.bValid = true;
    f.nBytes = nBytesRead;
    f.dSeconds = dElapsed;
    // The rate rests on the amount the report states, while nBytes keeps what was read, so the two
    // need not agree.
    f.dReportRateMB = ImageTestRate(ImageReportAmountMB(strAmountText, nBytesRead), dElapsed);
    f.compression = compression;
    f.pszNoEstimate = "nothing was sampled";
    f.pszEstimateNote = "of the volume's blocks, free space included, not of its files alone";
    return f;
}

// nBytes and compression keep their empty defaults, and bEstimated marks the rate.
CReportFigures EstimationReportFigures(const CEstimation& estimation)
{
    CReportFigures f;
    f.bValid = true;
    f.dSeconds = estimation.dTotalSeconds;
    f.dReportRateMB = estimation.dRateMB;
    f.bEstimated = true;
    f.pszNoEstimate = "the Estimation reads samples of a few files only";
    return f;
}
