// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one set-up of a run for the core tests: a new run context, so no flag
// or buffer is carried over from an earlier test. A test cancels or aborts
// its run through it, as the window and ulvo do.

#include "core/RunContext.h"

namespace testsupport
{

// A new context of the program's block size; fails the test (and answers
// null) when the memory cannot be had.
CRunContextPtr FreshRun();

} // namespace testsupport
