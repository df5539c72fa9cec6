// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The helper process's side of a network job (core/NetworkProtocol.h): it
// reads one job frame on its standard input, makes the job's calls on the
// share directly, and writes progress frames and one answer frame on its
// standard output. Only the helper program links this library; its callers
// start it through platform/HelperProcess.h and core/NetworkCalls.h.

namespace helper
{

// Answers the one job on standard input; the process's exit code.
int ServeJob();

} // namespace helper
