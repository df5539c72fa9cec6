#pragma once
// What the raw reads and the tests need of a progress bar. The reads run on a
// worker thread and never touch a widget: they report to a CAtomicProgress,
// which the window's measurement runner shows on the bar and ulvo on the
// terminal a few times a second; tests record the calls instead.

class IProgress
{
public:
    virtual ~IProgress() = default;
    virtual void SetRange(int nLower, int nUpper) = 0; // the lowest and highest position
    virtual void SetPos(int nPos) = 0;                 // moves to nPos
    virtual void DeltaPos(int nDelta) = 0;             // moves on by nDelta
};
