// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ProgressWidget.h"

#include <algorithm>
#include <QProgressBar>

void ShowProgress(const CAtomicProgress& progress, QProgressBar* pBar)
{
    if (!pBar)
        return;
    const int nLower = progress.Lower();
    // An upper bound below the lower becomes an empty range, as std::clamp needs ordered bounds;
    // QProgressBar ignores values outside its range.
    const int nUpper = std::max(nLower, progress.Upper());
    if (pBar->minimum() != nLower || pBar->maximum() != nUpper)
        pBar->setRange(nLower, nUpper);
    pBar->setValue(std::clamp(progress.Pos(), nLower, nUpper));
}
