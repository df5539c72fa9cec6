/*
 * Keeps a progress range and position in atomics, so that one thread can report progress while
 * ApplyTo copies the clamped values into a bar.
 */
#include "measure/ProgressWidget.h"

#include <algorithm>
#include <QProgressBar>

int CAtomicProgress::Clamp(long long nPos) const
{
    const long long nLower = Lower();
    const long long nUpper = std::max<long long>(nLower, Upper());
    return static_cast<int>(std::clamp(nPos, nLower, nUpper));
}

void CAtomicProgress::SetRange(int nLower, int nUpper)
{
    m_nLower.store(nLower, std::memory_order_relaxed);
    m_nUpper.store(nUpper, std::memory_order_relaxed);
    m_nPos.store(Clamp(Pos()), std::memory_order_relaxed);
}

void CAtomicProgress::SetPos(int nPos)
{
    m_nPos.store(Clamp(nPos), std::memory_order_relaxed);
}

void CAtomicProgress::DeltaPos(int nDelta)
{
    // The sum is made in long long so it cannot overflow before clamping: in a range of 0 to 100,
    // position 90 plus 20 gives 110 and is stored as 100.
    m_nPos.store(Clamp(static_cast<long long>(Pos()) + nDelta), std::memory_order_relaxed);
}

void CAtomicProgress::ApplyTo(QProgressBar* pBar) const
{
    if (!pBar)
        return;
    const int nLower = Lower();
    const int nUpper = std::max(nLower, Upper());
    if (pBar->minimum() != nLower || pBar->maximum() != nUpper)
        pBar->setRange(nLower, nUpper);
    pBar->setValue(std::clamp(Pos(), nLower, nUpper));
}
