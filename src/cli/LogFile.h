// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Appending a report block to an event-log file, as the window's Save As
// writes it (each line ending in CR CR LF), without ever damaging what the file
// held: the bytes go after the old end under an exclusive lock, are flushed to
// the disk, and on any failure the file is cut back to its old length, or
// removed when this append created it. Anything but a regular file is refused
// without being opened for writing, so a FIFO or a device never blocks or
// takes the block, and so is a file of the kernel's pseudo file systems (/proc,
// /sys and their kind), whose writes act on the machine. A symbolic link is
// followed only where platform::MayFollowLink allows it.
//
// The file's calls are made in a child process: a call on a share whose
// server stopped answering can hang in the kernel beyond even SIGKILL, and a
// thread of ours stuck there would keep the program from exiting. The child
// is given up at a deadline, or soon after a stop is requested, and the
// program goes on without it.

#include <chrono>
#include <functional>
#include <string>

namespace cli
{

// As long as the Real test waits for a call on a network drive.
inline constexpr std::chrono::milliseconds kLogGiveUp{15000};

struct CLogAppendOptions
{
    std::chrono::milliseconds giveUp = kLogGiveUp;
    // Polled while the append runs (may be empty); once it answers true the
    // append gets a moment more to finish and is then given up.
    std::function<bool()> stopRequested;
};

// strBlock has the report's own "\r\n" line ends. On failure *pError says why
// and the file holds exactly what it held before (or is still absent). An
// append given up at its deadline or on a stop fails too; a part of the block
// that its file system took before it stopped answering may then stay.
bool AppendLogBlock(const std::string& strPath, const std::string& strBlock, std::string* pError,
                    const CLogAppendOptions& options = CLogAppendOptions());

// Whether an append to strPath could start, checked before a run so that a
// log that cannot take its block stops the run before it reads: the links,
// what stands there (a folder, a device, a kernel's file) and the right to
// write it, or to make it in its folder. Nothing is opened for writing. On
// failure *pError says why, as AppendLogBlock would.
bool CheckLogTarget(const std::string& strPath, std::string* pError,
                    const CLogAppendOptions& options = CLogAppendOptions());

} // namespace cli
