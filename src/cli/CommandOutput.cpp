#include "cli/CommandOutput.h"

#include "cli/LogFile.h"
#include "cli/Target.h"
#include "cli/TermProgress.h"
#include "cli/Ulvo.h"

namespace cli
{

void Error(CCommandOutput* pOut, const std::string& strLine)
{
    pOut->strErr += "ulvo: " + strLine + "\n";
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
    if (options.bJson)
        pOut->strOut += RunToJson(run);
    else
    {
        pOut->strOut += PlainLineEnds(run.strReport);
        if (!options.bQuiet)
            pOut->strOut += run.strStreamLines + RunNotes(run);
    }
    return nExit;
}

int StartRun(const CUlvoOptions& options, const std::string& strCommand,
             const std::string& strTestName, CRunRecord* pRun, CCommandOutput* pOut)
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
    return kExitOk;
}

bool ShowProgress(const CUlvoOptions& options)
{
    return !options.bQuiet && StderrIsTerminal();
}

} // namespace cli
