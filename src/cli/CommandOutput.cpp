// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandOutput.h"

#include "cli/LogFile.h"
#include "cli/Target.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"
#include "core/TapeChart.h"
#include "platform/AtomicFile.h"
#include "platform/ShownName.h"
#include "store/RunObject.h"

namespace cli
{

void Error(CCommandOutput* pOut, const std::string& strLine)
{
    // The names in a line (folders, mount points, files, link targets) may
    // hold what a terminal takes as a command.
    pOut->strErr += "ulvo: " + platform::ShownName(strLine) + "\n";
}

// The window's message box text, one "ulvo: " line per line of it.
void ErrorLines(CCommandOutput* pOut, const std::string& strMessage)
{
    std::size_t b = 0;
    while (b <= strMessage.size())
    {
        std::size_t e = strMessage.find('\n', b);
        if (e == std::string::npos)
            e = strMessage.size();
        if (e > b)
            Error(pOut, strMessage.substr(b, e - b));
        b = e + 1;
    }
}

// Exit code of a failed raw read: the device refused, or the reading failed.
int ReadFailureExit(const CReadFailure& why)
{
    return why.nStage == CReadFailure::kOpen ? kExitNoRawAccess : kExitTestFailed;
}

// Prints a finished run: the log first, so a log that cannot be written is
// reported while the result still reaches standard output.
std::string TapeChartSvgOf(const CRunRecord& run)
{
    constexpr double kFontPx = 14;
    constexpr double kWidth = 760;
    constexpr double kHeight = 270;
    const CTapeVerdict verdict = JudgeTape(run.figures.RateBytes(), run.dCompression);
    return TapeChartSvg(
        LayOutTapeChart(verdict, run.figures, kWidth, kHeight, SvgChartFont(kFontPx)), kFontPx);
}

int FinishRun(const CUlvoOptions& options, const CRunContextPtr& pRun, const CRunRecord& run,
              CCommandOutput* pOut)
{
    int nExit = kExitOk;
    if (!options.strLogFile.empty())
    {
        std::string strWhy;
        CLogAppendOptions append;
        append.stopRequested = [pRun] { return pRun->Cancelled(); };
        if (!AppendLogBlock(options.strLogFile, run.strReport, &strWhy, append))
        {
            // Stopped while the log did not answer: the run ends as stopped.
            if (pRun->Cancelled())
                return kInterrupted;
            Error(pOut, strWhy);
            nExit = kExitLogFailed;
        }
    }
    if (!options.strChartFile.empty() && nExit == kExitOk)
    {
        std::string strWhy;
        if (!platform::WriteFileAtomically(options.strChartFile, TapeChartSvgOf(run), &strWhy))
        {
            Error(pOut, "cannot write the chart to " + options.strChartFile + ": " + strWhy);
            nExit = kExitChartFailed;
        }
    }
    CRunRecord recorded = run;
    recorded.strRunId = store::NewRunId();
    recorded.strUser = UserName();
    recorded.nExitStatus = nExit;
    pOut->strRecord = RunToJson(recorded);
    if (options.bJson)
        pOut->strOut += pOut->strRecord;
    else
    {
        pOut->strOut += PlainLineEnds(run.strReport);
        if (!options.bQuiet)
            pOut->strOut += run.strStreamLines + RunNotes(run);
    }
    return nExit;
}

int StartRun(const CUlvoOptions& options, const std::string& strCommand,
             const std::string& strTestName, CRunRecord* pRun, CCommandOutput* pOut,
             CFoundDrive* pDrive)
{
    CTarget target;
    if (const int nExit = FindTarget(options, &target, pOut))
        return nExit;

    pRun->strCommand = strCommand;
    pRun->strTestName = strTestName;
    pRun->strDrive = options.strDrive;
    pRun->strNamedAs = options.strVolume.empty() ? options.strDrive : options.strVolume;
    pRun->strNamedBy = options.strNamedBy.empty() ? kNamedByLetter : options.strNamedBy;
    pRun->volume = target.volume;
    pRun->device = target.device;
    pRun->strTime = UtcNow();
    if (pDrive)
        *pDrive = target.drive;
    pRun->dCompression = options.dCompression;
    return kExitOk;
}

int CheckLogBeforeRun(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut)
{
    if (options.strLogFile.empty())
        return kExitOk;
    std::string strWhy;
    CLogAppendOptions check;
    check.stopRequested = [pRun] { return pRun->Cancelled(); };
    if (CheckLogTarget(options.strLogFile, &strWhy, check))
        return kExitOk;
    if (pRun->Cancelled())
        return kInterrupted;
    Error(pOut, strWhy);
    return kExitLogFailed;
}

bool ShowProgress(const CUlvoOptions& options)
{
    return !options.bQuiet && StderrIsTerminal();
}

} // namespace cli
