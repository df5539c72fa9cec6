// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the raw reads and the tests need of a progress bar. The reads run on a
// worker thread and never touch a widget: they report to a CAtomicProgress,
// which the window's measurement runner shows on the bar and ulvo on the
// terminal a few times a second; tests record the calls instead.

#include <atomic>
#include <cstdint>

class IProgress
{
public:
    virtual ~IProgress() = default;
    virtual void SetRange(int nLower, int nUpper) = 0; // the lowest and highest position
    virtual void SetPos(int nPos) = 0;                 // moves to nPos
    virtual void DeltaPos(int nDelta) = 0;             // moves on by nDelta
};

// Which read series of a run is being timed, for whoever shows it while the
// worker runs: one atomic word, so a reader never pairs the bucket of one
// series with the number of another.
class CSeriesProgress
{
public:
    struct CSeries
    {
        int nBucket = -1; // -1: no series yet
        int nOrdinal = 0; // 1 for the first series of the run
        int nCount = 0;   // series the run makes in all
    };

    void Start(int nBucket, int nOrdinal, int nCount)
    {
        m_word.store(Byte(nBucket + 1) | Byte(nOrdinal) << 8 | Byte(nCount) << 16,
                     std::memory_order_relaxed);
    }
    void Reset() { m_word.store(0, std::memory_order_relaxed); }
    CSeries Current() const
    {
        const std::uint32_t w = m_word.load(std::memory_order_relaxed);
        return {static_cast<int>(w & 0xff) - 1, static_cast<int>(w >> 8 & 0xff),
                static_cast<int>(w >> 16 & 0xff)};
    }

private:
    static std::uint32_t Byte(int n) { return static_cast<std::uint32_t>(n) & 0xff; }
    std::atomic<std::uint32_t> m_word{0};
};
