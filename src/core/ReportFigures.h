// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The figures of a test's report, kept as numbers beside its text by whoever
// made the report, so the verdict, the log note, ulvo's JSON and the results
// page read them and never the text.

#include <cstdint>
#include <string>

#include "core/Compressibility.h"
#include "core/Units.h"

struct CEstimation;
struct CRealRun;

// The figures of a report, kept as numbers beside its text by whoever made
// it, so nothing reads them back out of the text.
struct CReportFigures
{
    bool bValid = false;
    std::uint64_t nBytes = 0; // what the reads delivered (0 for the Estimation)
    double dSeconds = 0;      // the measured (or, for the Estimation, estimated) time
    double dReportRateMB = 0; // the rate the report states, unrounded, MB of 1,048,576 bytes
    bool bEstimated = false;  // the Estimation's rate is an estimate
    // What the sample of the data read gave; empty when the test did not read
    // file data (pszNoEstimate says why).
    CCompressionEstimate compression;
    const char* pszNoEstimate = nullptr;
    // What the estimate stands for beyond the files' data, when it does.
    const char* pszEstimateNote = nullptr;

    double RateBytes() const { return dReportRateMB * kReportMB; }
};

// A successful Real test's: the bytes read over the measured time, with the
// compression sample of what was read.
CReportFigures RealReportFigures(const CRealRun& run);
// A successful Image test's: the amount the report states (what was read on a
// smaller volume) over the time, as FormatImageReport shows it, with the
// compression sample of the blocks read.
CReportFigures ImageReportFigures(const std::string& strAmountText, double dElapsed,
                                  std::uint64_t nBytesRead,
                                  const CCompressionEstimate& compression = {});
// An Estimation's: its estimated rate.
CReportFigures EstimationReportFigures(const CEstimation& estimation);
