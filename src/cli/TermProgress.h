// SPDX-License-Identifier: GPL-3.0-or-later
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

#include "core/AtomicProgress.h"

namespace cli
{

// 0 to 100: where a test's bar stands; 0 while its range is empty.
int ProgressPercent(const CAtomicProgress& progress);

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
