// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/FreshRun.h"

#include <gtest/gtest.h>

namespace testsupport
{

// Creates a run context and reports a failed allocation as a non-fatal test failure, so callers
// must still check for null.
CRunContextPtr FreshRun()
{
    CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
        ADD_FAILURE() << "cannot allocate a run's read buffer";
    return pRun;
}

} // namespace testsupport
