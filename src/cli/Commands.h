#pragma once
// The four commands. Each answers the exit code and leaves what goes to
// standard output and standard error in a CCommandOutput, so the caller (and
// a test) decides where it goes.

#include <string>

#include "cli/Options.h"

namespace cli
{

struct CCommandOutput
{
    std::string strOut;
    std::string strErr; // whole lines, each "ulvo: ..."
};

// Answered instead of an exit code when g_bCancel stopped the run.
inline constexpr int kInterrupted = -1;

int RunDrives(const CUlvoOptions& options, CCommandOutput* pOut);
int RunImage(const CUlvoOptions& options, CCommandOutput* pOut);
int RunEstimate(const CUlvoOptions& options, CCommandOutput* pOut);
int RunReal(const CUlvoOptions& options, CCommandOutput* pOut);

} // namespace cli
