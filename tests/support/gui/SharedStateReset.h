// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one reset of the window's shared state for the widget tests: every
// global of gui/SharedState.h, and the drive page's selection, back to what
// the program starts with. Each test's init() calls it first and then sets
// what it needs.

namespace testsupport
{

void ResetSharedState();

} // namespace testsupport
