// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AtomicProgress.h"

#include <algorithm>

int CAtomicProgress::Clamp(long long nPos) const
{
    const long long nLower = Lower();
    // std::clamp needs ordered bounds; a range of 10 to 5 puts every position at 10.
    const long long nUpper = std::max<long long>(nLower, Upper());
    return static_cast<int>(std::clamp(nPos, nLower, nUpper));
}

void CAtomicProgress::SetRange(int nLower, int nUpper)
{
    m_nLower.store(nLower, std::memory_order_relaxed);
    m_nUpper.store(nUpper, std::memory_order_relaxed);
    // Brings the old position into the new range: 80 becomes 50 under 0 to 50.
    m_nPos.store(Clamp(Pos()), std::memory_order_relaxed);
}

void CAtomicProgress::SetPos(int nPos)
{
    m_nPos.store(Clamp(nPos), std::memory_order_relaxed);
}

void CAtomicProgress::DeltaPos(int nDelta)
{
    // Added in long long, so a large step is clamped instead of overflowing.
    m_nPos.store(Clamp(static_cast<long long>(Pos()) + nDelta), std::memory_order_relaxed);
}
