#pragma once
// What the raw reads and the tests need of a progress bar. The reads run on a
// worker thread, so the widget side of this is an adapter that forwards each
// call to the bar through a queued signal; tests record the calls instead.

class IProgress
{
public:
    virtual ~IProgress() = default;
    virtual void SetRange(int nLower, int nUpper) = 0; // PBM_SETRANGE
    virtual void SetPos(int nPos) = 0;                 // PBM_SETPOS
    virtual void DeltaPos(int nDelta) = 0;             // PBM_DELTAPOS
};
