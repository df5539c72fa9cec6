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
};
extern CSkippedCounts g_realSkipped;
// The sampled prediction's line under the Estimation's report, for Step 5;
// empty once another test's report replaces it.
extern std::string g_strPredictionNote;

// A finished survey's statistics into the bucket tables, with the boundary table.
void PublishSurveyStatistics(const CSurveyStats& stats);

// A successful Image test's report: replaces g_strSummary and appends it to
// g_strEventLog and g_strLogAppend. This and the Estimation's clear g_realSkipped.
void PublishImageReport(const std::string& strReport);

// A successful Estimation's report: g_strSummary replaced, the summary and the
// wide table appended to g_strDetails, the summary and the narrow table to
// g_strEventLog.
void PublishEstimationReport(const CEstimationReport& report);
// Its sampled prediction, after PublishEstimationReport: g_strPredictionNote,
// and the line with its line end after the block in g_strDetails and
// g_strEventLog. Nothing when none was made.
void PublishSampledPrediction(const CSampledPrediction& prediction);

// A successful Real test's report: replaces g_strSummary with the block and
// appends it to g_strEventLog and g_strLogAppend; g_dTotalKB keeps the
// kilobytes it read, g_realSkipped what it could not read.
void PublishRealReport(const std::string& strDrive, const CRealRun& run);
