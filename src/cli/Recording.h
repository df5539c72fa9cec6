// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record of each test run in the results database, finished or failed.

#include <string>

#include "cli/Commands.h"
#include "cli/Options.h"

namespace cli
{

// The database ulvo uses: --store PATH, or the default place.
std::string StorePathOf(const CUlvoOptions& options);

// The JSON object of a run that ended without a result: the header, the
// test and drive, the run member and the error lines of strErr.
std::string FailedRunJson(const CUlvoOptions& options, const std::string& strTime, int nExit,
                          const std::string& strErr);

// Records the run that ended with nExit (its object in out.strRecord, or a
// failed run's). Answers the line for standard error when it could not be
// recorded, empty otherwise.
std::string RecordRun(const CUlvoOptions& options, const CCommandOutput& out, int nExit,
                      const std::string& strStartTime);

} // namespace cli
