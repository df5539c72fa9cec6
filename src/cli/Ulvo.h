// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ulvo program: the window's three tests and its drive list on the command
// line, over the core library only.

#include <string>
#include <vector>

namespace cli
{

// Exit codes, as --help and the manual page list them.
enum : int
{
    kExitOk = 0,
    kExitTestFailed = 1,
    kExitUsage = 2,
    kExitNoSuchTarget = 3, // unknown drive, or a folder not on the drive
    kExitNoRawAccess = 4,
    kExitLogFailed = 5,
    kExitWriteFailed = 6,  // the result could not be written to standard output
    kExitChartFailed = 7,  // the --chart file could not be written
    kExitSignalBase = 128, // + the signal that stopped the run
};

// Layout of the JSON objects; raised whenever a member changes meaning or goes.
inline constexpr int kJsonLayoutVersion = 2;

int UlvoMain(int argc, char** argv);

} // namespace cli
