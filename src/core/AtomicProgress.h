// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress a test reports from its worker thread, kept in atomics that
// another thread reads when it likes: the page's timer a few times a second,
// or a terminal's progress line. A survey meets millions of files and a read
// series thousands of samples: one queued signal per step would flood the
// window's event queue.

#include <atomic>

#include "core/Progress.h"

class CAtomicProgress final : public IProgress
{
public:
    // One thread writes at a time (the page before a run, its worker during
    // it); any thread may read. Positions are clamped to the range, as a native
    // progress bar clamps them, so what a reader shows does not depend on when
    // it reads. A range and a position written meanwhile may be read one
    // update apart.
    void SetRange(int nLower, int nUpper) override;
    void SetPos(int nPos) override;
    void DeltaPos(int nDelta) override;

    int Lower() const { return m_nLower.load(std::memory_order_relaxed); }
    int Upper() const { return m_nUpper.load(std::memory_order_relaxed); }
    int Pos() const { return m_nPos.load(std::memory_order_relaxed); }

private:
    int Clamp(long long nPos) const;

    std::atomic<int> m_nLower{0};
    std::atomic<int> m_nUpper{100};
    std::atomic<int> m_nPos{0};
};
