#pragma once
// What every command says and how it ends: its error lines, the exit code of
// a failed read, the record of a run and the printing of a finished one.

#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/RunRecord.h"
#include "cli/Target.h"
#include "core/Drive.h"

namespace cli
{

void Error(CCommandOutput* pOut, const std::string& strLine);

// The window's message box text, one "ulvo: " line per line of it.
void ErrorLines(CCommandOutput* pOut, const std::string& strMessage);

// Exit code of a failed raw read: the device refused, or the reading failed.
int ReadFailureExit(const CReadFailure& why);

// Prints a finished run: the log first, so a log that cannot be written is
// reported while the result still reaches standard output.
int FinishRun(const CUlvoOptions& options, const CRunRecord& run, CCommandOutput* pOut);

void StartRecord(const std::string& strCommand, const std::string& strTestName,
                 const std::string& strDrive, const CTarget& target, CRunRecord* pRun);

bool ShowProgress(const CUlvoOptions& options);

} // namespace cli
