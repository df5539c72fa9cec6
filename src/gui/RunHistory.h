// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's runs in the results database: each finished block is
// recorded (a failed run with why), and followed in the event log by one
// dated line that says when and where it ran, outside the block itself.
// User-interface thread only, like the shared state.

#include <string>

// The database the window records into: the setting History/StorePath, or
// the default place; empty path and false when recording is turned off.
std::string WindowStorePath();
bool WindowRecords();
void SetWindowStore(const std::string& strPath, bool bRecord);

// A measurement starts: its time and drive.
void NoteRunStart();

// A report block was published: records the run ("image", "estimate" or
// "real", the block, its rate in bytes per second) and answers the dated
// line to put after it ("\r\n" at its end).
std::string RecordWindowRun(const std::string& strCommand, const std::string& strReport,
                            double dBytesPerSecond);

// The dated line last written after a block.
const std::string& LastRunLine();

// The run that started ended without a report (it was not cancelled):
// recorded as failed, once. It has no block, so nothing goes to the log.
void RecordWindowFailure(const char* pszCommand);
