// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SharedState.h"

#include "core/TapeVerdict.h"
#include "core/Units.h"
#include "gui/RunHistory.h"

// Holds the state the window's pages share and fills it from finished runs. Each of the three
// report publishers clears the last failure, replaces the summary, figures and notes of the
// previous test, then has RecordWindowRun store the run and appends block, tape note and dated
// line to the logs. Image and Real reports go straight to g_strLogAppend; the Estimation's waits
// in g_strDetails until Step 5 moves it there.
int g_nBlockSize = kBlockSize;
int g_nMethod = kMethodNone;
char g_selectedDrive[8] = {};
std::atomic<unsigned char> g_bAbort{0};
std::atomic<bool> g_bCancel{false};
int g_bShowNetworkDrives = 0;
std::uint32_t g_nBucketBound[8];
std::int32_t g_nBucketFiles[7];
double g_dBucketKB[7];
double g_dTotalKB;
std::string g_strSummary;
std::string g_strLogAppend;
std::string g_strEventLog;
std::string g_strDetails;
CSkippedCounts g_realSkipped;
std::string g_strReportNotes;
CReportFigures g_reportFigures;
double g_dTapeCompression = 1.0;

// The formatted text must come with bare LF line ends, as each gets a CR put before it: "a\nb"
// becomes "a\r\nb \r\n". A CR LF in it would end up with two CRs.
std::string TapeLogNote(const CReportFigures& figures)
{
    if (!figures.bValid)
        return {};
    std::string s;
    for (char c : FormatTapeNote(figures, g_dTapeCompression))
    {
        if (c == '\n')
            s += '\r';
        s += c;
    }
    return s + " \r\n";
}
std::string g_strRealStreams;
std::string g_strPredictionNote;
std::string g_strRunFailure;

// Leaves the previous summary and figures in place; Step 5 looks at this text first and hides them
// while it is set.
void PublishRunFailure(const std::string& strWhy)
{
    g_strRunFailure = strWhy;
}

// The tables are fixed at 8 bounds and 7 buckets, so kBucketBound and kSurveyBuckets must not
// outgrow them.
void PublishSurveyStatistics(const CSurveyStats& stats)
{
    for (std::size_t i = 0; i < kBucketBound.size(); ++i)
        g_nBucketBound[i] = kBucketBound[i];
    for (std::size_t i = 0; i < kSurveyBuckets; ++i)
    {
        g_nBucketFiles[i] = stats.nFiles[i];
        g_dBucketKB[i] = stats.dKB[i];
    }
    g_dTotalKB = stats.dTotalKB;
}

void PublishImageReport(const std::string& strReport, const CReportFigures& figures,
                        const std::string& strNotes)
{
    g_strRunFailure.clear();
    g_realSkipped = {};
    g_reportFigures = figures;
    g_strReportNotes = strNotes;
    g_strRealStreams.clear();
    g_strPredictionNote.clear();
    g_strSummary = strReport;
    const std::string strNote = TapeLogNote(figures);
    // Comes before the appends because it returns the dated line that closes the block in both
    // logs.
    const std::string strWhen = RecordWindowRun("image", strReport, figures.RateBytes());
    g_strEventLog += g_strSummary + strNote + strWhen;
    g_strLogAppend += g_strSummary + strNote + strWhen;
}

void PublishEstimationReport(const CEstimationReport& report, const CReportFigures& figures,
                             const std::string& strNotes, const CSampledPrediction* pPrediction)
{
    g_strRunFailure.clear();
    g_realSkipped = {};
    g_reportFigures = figures;
    g_strReportNotes = strNotes;
    g_strRealStreams.clear();
    g_strPredictionNote.clear();
    g_strSummary = report.strSummary;
    // After the block: the sampled prediction's line, the tape note, and when
    // and where it ran.
    g_strPredictionNote = pPrediction ? FormatSampledPrediction(*pPrediction) : std::string();
    // The line end is added only to an actual prediction, so without one no blank line appears in
    // the logs.
    const std::string strPrediction =
        g_strPredictionNote.empty() ? std::string() : g_strPredictionNote + "\r\n";
    const std::string strNote = TapeLogNote(figures);
    // The database gets the summary block alone; the tables go only to the logs.
    const std::string strWhen = RecordWindowRun("estimate", g_strSummary, figures.RateBytes());
    // Appended, not assigned: a report Step 5 has not yet handed over stays ahead of this one.
    g_strDetails += g_strSummary + report.strWideTable + strPrediction + strNote + strWhen;
    g_strEventLog += g_strSummary + report.strNarrowTable + strPrediction + strNote + strWhen;
}

void PublishRealReport(const std::string& strDrive, const CRealRun& run,
                       const std::string& strStreams)
{
    g_strRunFailure.clear();
    g_strRealStreams = strStreams;
    g_strPredictionNote.clear();
    // Replaces the survey's total with what was actually read; the bucket tables keep the survey's
    // values.
    g_dTotalKB = static_cast<double>(run.nBytesRead) / kReportKB;
    g_realSkipped = {run.nSkippedFiles, run.nSkippedBytes, run.nSkippedFolders, run.nChangedFiles};
    g_strReportNotes = RealRunNotes(run);
    // Set before the block is formatted: the summary, tape note and recorded rate below all draw
    // on these figures and so agree with each other.
    g_reportFigures = RealReportFigures(run);
    g_strSummary = FormatRealReport(strDrive, g_reportFigures.nBytes, g_reportFigures.dSeconds);
    const std::string strNote = TapeLogNote(g_reportFigures);
    const std::string strWhen =
        RecordWindowRun("real", g_strSummary, g_reportFigures.RateBytes());
    g_strEventLog += g_strSummary + strNote + strWhen;
    g_strLogAppend += g_strSummary + strNote + strWhen;
}
