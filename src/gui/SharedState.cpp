#include "gui/SharedState.h"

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
std::string g_strPredictionNote;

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

void PublishImageReport(const std::string& strReport)
{
    g_realSkipped = {};
    g_strPredictionNote.clear();
    g_strSummary = strReport;
    g_strEventLog += g_strSummary;
    g_strLogAppend += g_strSummary;
}

void PublishEstimationReport(const CEstimationReport& report)
{
    g_realSkipped = {};
    g_strPredictionNote.clear();
    g_strSummary = report.strSummary;
    g_strDetails += g_strSummary + report.strWideTable;
    g_strEventLog += g_strSummary + report.strNarrowTable;
}

void PublishSampledPrediction(const CSampledPrediction& prediction)
{
    g_strPredictionNote = FormatSampledPrediction(prediction);
    if (g_strPredictionNote.empty())
        return;
    g_strDetails += g_strPredictionNote + "\r\n";
    g_strEventLog += g_strPredictionNote + "\r\n";
}

void PublishRealReport(const std::string& strDrive, const CRealRun& run)
{
    g_dTotalKB = static_cast<double>(run.nBytesRead) / 1024.0;
    g_realSkipped = {run.nSkippedFiles, run.nSkippedBytes, run.nSkippedFolders};
    g_strPredictionNote.clear();
    g_strSummary = FormatRealReport(strDrive, run.nBytesRead, run.dElapsed);
    g_strEventLog += g_strSummary;
    g_strLogAppend += g_strSummary;
}
