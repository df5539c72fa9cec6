// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four commands. Each answers the exit code and leaves what goes to
// standard output and standard error in a CCommandOutput, so the caller (and
// a test) decides where it goes.

#include <string>

#include "cli/Options.h"
#include "core/RunContext.h"

namespace cli
{

struct CCommandOutput
{
    std::string strOut;
    std::string strErr; // whole lines, each "ulvo: ..."
    // The finished run's JSON object (one line), for the results database.
    std::string strRecord;
};

// Answered instead of an exit code when a cancel of pRun stopped the run.
inline constexpr int kInterrupted = -1;

// Each runs in the context pRun: its buffer, and its cancel flag, which the
// stop signals set.
int RunDrives(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut);
int RunImage(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut);
int RunEstimate(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut);
int RunReal(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut);
// The commands of the results database (cli/StoreCommands.cpp).
int RunHistory(const CUlvoOptions& options, CCommandOutput* pOut);
int RunCompare(const CUlvoOptions& options, CCommandOutput* pOut);
int RunImport(const CUlvoOptions& options, CCommandOutput* pOut);
int RunReport(const CUlvoOptions& options, CCommandOutput* pOut);

} // namespace cli
