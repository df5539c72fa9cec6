#pragma once
// Progress on standard error while a test runs, for an operator at a
// terminal: one line redrawn a few times a second from atomic counters, so
// the test's own thread never waits for the terminal.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "drives/Progress.h"

namespace cli
{

// The progress bar calls of the raw reads, kept as atomics for the drawing
// thread (the reads run on the calling thread).
class CAtomicProgress : public IProgress
{
public:
    void SetRange(int nLower, int nUpper) override;
    void SetPos(int nPos) override;
    void DeltaPos(int nDelta) override;
    // 0 to 100; 0 before any range is set.
    int Percent() const;
    // How often SetRange was called: a test that plans its reads sets a
    // second range when its survey is over.
    int RangeCalls() const { return m_nRangeCalls; }

private:
    std::atomic<long long> m_nLower{0};
    std::atomic<long long> m_nUpper{0};
    std::atomic<long long> m_nPos{0};
    std::atomic<int> m_nRangeCalls{0};
};

// A text bar of nWidth cells for nPercent: "[#####.....]".
std::string FormatBar(int nPercent, int nWidth);

class CTermProgress
{
public:
    // pLine gives the current line (without line end); it is called on the
    // drawing thread and must only read atomics. bEnabled false draws nothing.
    CTermProgress(bool bEnabled, std::function<std::string()> line);
    ~CTermProgress(); // stops drawing and clears the line
    CTermProgress(const CTermProgress&) = delete;
    CTermProgress& operator=(const CTermProgress&) = delete;

    void Stop();

private:
    void Loop();

    std::function<std::string()> m_line;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bStop = false;
    std::thread m_thread;
};

// Standard error is a terminal.
bool StderrIsTerminal();

} // namespace cli
