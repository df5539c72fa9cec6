// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The state through which the log view, the wizard pages and the tests hand each
// other the chosen drive, the chosen method, the abort request and the reports,
// and the functions that fill it from a finished run. Everything here belongs
// to the user-interface thread: a measurement's worker reads its own run
// context (core/RunContext.h), and a run's results are published here only
// after its worker has been joined. The two flags stay atomic for the tests'
// stand-ins that look at them from a worker.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/Estimation.h"
#include "core/FileSurvey.h"
#include "core/RealRead.h"
#include "core/ReportFigures.h"

// Block size of the window's runs, in bytes. Never changes.
extern int g_nBlockSize;

// The chosen method: 0 none, 1 sequential read, 2 quick analysis, 3 full analysis.
extern int g_nMethod;
enum : int
{
    kMethodNone = 0,
    kMethodSequential = 1,
    kMethodQuick = 2,
    kMethodFull = 3,
};

// The selected drive's name, NUL-terminated, such as "C:".
extern char g_selectedDrive[8];

// 1 when the operator asked to abort the running test (the Abort buttons); a
// run started while it is set starts aborted. CMeasureRunner forwards it to
// the running run's context.
extern std::atomic<unsigned char> g_bAbort;

// Set when the wizard is cancelled or closed while a measurement runs;
// CMeasureRunner forwards it to the running run's context, and clears it as
// the next run starts.
extern std::atomic<bool> g_bCancel;

// State of "Display mapped network drives ..." on the drive page (0 or 1).
extern int g_bShowNetworkDrives;

// The last survey's statistics and the boundary table, as published after its
// run: g_dTotalKB then holds the Real test's total once its report is.
extern std::uint32_t g_nBucketBound[8];
extern std::int32_t g_nBucketFiles[7];
extern double g_dBucketKB[7];
extern double g_dTotalKB;

// Report texts. Lines end in "\r\n".
extern std::string g_strSummary;   // last report block, shown on Step 5
extern std::string g_strLogAppend; // text still to be appended to the log on screen
extern std::string g_strEventLog;  // the whole log as saved and printed
extern std::string g_strDetails;   // the Estimation's on-screen report, for Step 5

// What the Real test whose report g_strSummary holds could not read, for
// Step 5; zero once another test's report replaces it.
struct CSkippedCounts
{
    std::uint64_t nFiles = 0;
    std::uint64_t nBytes = 0; // of those files, as listed
    std::uint64_t nFolders = 0;
    std::uint64_t nChanged = 0; // files read only up to their bound
};
extern CSkippedCounts g_realSkipped;
// What the test whose report g_strSummary holds says under it on Step 5,
// outside the block: entries that are no files, folders the survey could not
// read, a timed part too short to trust. One line each; empty when none.
extern std::string g_strReportNotes;

// The figures of the report g_strSummary holds, as its test published them
// (bValid false when there is none): Step 5 and the log's tape note read these.
extern CReportFigures g_reportFigures;
// The compression ratio Step 5's tape verdict assumes: 1:1 until the operator
// chooses another there; it holds for later runs of the session.
extern double g_dTapeCompression;

// The tape note that follows a report in the event log (CR LF line ends):
// the verdict at g_dTapeCompression, and at the estimated ratio when there is
// one. Empty for figures that are not valid.
std::string TapeLogNote(const CReportFigures& figures);
// The readers' rates of that Real test when it read with several at once
// (FormatRealStreamsLine); empty otherwise.
extern std::string g_strRealStreams;
// The sampled prediction's line under the Estimation's report, for Step 5;
// empty once another test's report replaces it.
extern std::string g_strPredictionNote;

// Why the last test of this wizard run failed, as its message box said: Step 5
// then shows that in place of a result. Empty once a test publishes a report.
extern std::string g_strRunFailure;
void PublishRunFailure(const std::string& strWhy);

// A finished survey's statistics into the bucket tables, with the boundary table.
void PublishSurveyStatistics(const CSurveyStats& stats);

// A successful Image test's report: replaces g_strSummary and appends it to
// g_strEventLog and g_strLogAppend, each followed by the tape note of its
// figures. This and the Estimation's clear g_realSkipped. strNotes is what
// Step 5 says under the report besides (a run too short to trust).
void PublishImageReport(const std::string& strReport, const CReportFigures& figures = {},
                        const std::string& strNotes = {});

// A successful Estimation's report: g_strSummary replaced, the summary and the
// wide table appended to g_strDetails, the summary and the narrow table to
// g_strEventLog, each followed by the sampled prediction's line (*pPrediction,
// when one was made; g_strPredictionNote), the tape note of its figures and
// the dated line.
void PublishEstimationReport(const CEstimationReport& report, const CReportFigures& figures = {},
                             const std::string& strNotes = {},
                             const CSampledPrediction* pPrediction = nullptr);

// A successful Real test's report: replaces g_strSummary with the block and
// appends it and its tape note to g_strEventLog and g_strLogAppend; g_dTotalKB
// keeps the kilobytes it read, g_realSkipped what it could not read.
void PublishRealReport(const std::string& strDrive, const CRealRun& run,
                       const std::string& strStreams = {});
