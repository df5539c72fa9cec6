// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A progress bar that follows a CAtomicProgress: the measurement runner's
// timer calls this a few times a second while a test runs.

#include "core/AtomicProgress.h"

class QProgressBar;

// Shows the latest range and position on pBar (null: nothing). User-interface
// thread only.
void ShowProgress(const CAtomicProgress& progress, QProgressBar* pBar);
