// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What every command says and how it ends: its error lines, the exit code of
// a failed read, the record of a run and the printing of a finished one.

#include <functional>
#include <string>
#include <utility>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/RunRecord.h"
#include "cli/TermProgress.h"
#include "core/Drive.h"

namespace cli
{

void Error(CCommandOutput* pOut, const std::string& strLine);

// The window's message box text, one "ulvo: " line per line of it.
void ErrorLines(CCommandOutput* pOut, const std::string& strMessage);

// Exit code of a failed raw read: the device refused, or the reading failed.
int ReadFailureExit(const CReadFailure& why);

// The tape chart of a run as an SVG document (--chart).
std::string TapeChartSvgOf(const CRunRecord& run);

// Prints a finished run (and writes its --chart file): the log first, so a log that cannot be written is
// reported while the result still reaches standard output.
int FinishRun(const CUlvoOptions& options, const CRunContextPtr& pRun, const CRunRecord& run,
              CCommandOutput* pOut);

// Finds the drive of options and starts the record of a run on it; *pDrive
// (may be null) gets the drive as found, for the run's reads. On failure the
// error is written and the exit code answered.
int StartRun(const CUlvoOptions& options, const std::string& strCommand,
             const std::string& strTestName, CRunRecord* pRun, CCommandOutput* pOut,
             CFoundDrive* pDrive = nullptr);

// The --log file checked before a test runs (CheckLogTarget), so a log that
// could not take the report stops the run before it reads: kExitOk, or the
// error written and kExitLogFailed (kInterrupted on a stop meanwhile).
int CheckLogBeforeRun(const CUlvoOptions& options, const CRunContextPtr& pRun,
                      CCommandOutput* pOut);

bool ShowProgress(const CUlvoOptions& options);

// Runs test() with its progress line on the terminal and the bytes its reads
// get (TCounter: the counting backend of the reads it makes) into the record.
template <class TCounter, class FTest>
auto MeasuredRun(const CUlvoOptions& options, std::function<std::string()> line, CRunRecord* pRun,
                 FTest test)
{
    TCounter counter;
    CTermProgress bar(ShowProgress(options), std::move(line));
    auto result = test();
    bar.Stop();
    pRun->nBytesRead = counter.Bytes();
    return result;
}

} // namespace cli
