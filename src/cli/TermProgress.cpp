// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TermProgress.h"

#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace cli
{

int ProgressPercent(const CAtomicProgress& progress)
{
    const long long nLower = progress.Lower(), nUpper = progress.Upper();
    if (nUpper <= nLower)
        return 0;
    // Worked out in long long, so the product with 100 cannot overflow an int. It rounds down:
    // position 50 in a range of 0 to 200 gives 25.
    const long long n = (progress.Pos() - nLower) * 100 / (nUpper - nLower);
    // The three values are loaded one by one, so the position may lie outside the range read with
    // it.
    return static_cast<int>(n < 0 ? 0 : n > 100 ? 100 : n);
}

std::string FormatBar(int nPercent, int nWidth)
{
    const int nFull = nPercent <= 0 ? 0 : nPercent >= 100 ? nWidth : nPercent * nWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(nFull), '#') +
           std::string(static_cast<std::size_t>(nWidth - nFull), '.') + "]";
}

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

CTermProgress::CTermProgress(bool bEnabled, std::function<std::string()> line)
    : m_line(std::move(line))
{
    if (bEnabled)
        m_thread = std::thread([this] { Loop(); });
}

CTermProgress::~CTermProgress()
{
    Stop();
}

void CTermProgress::Stop()
{
    {
        // Set under the mutex, so Loop cannot miss the wake between testing the flag and going to
        // sleep.
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    // False when drawing was disabled or an earlier Stop has joined, so the destructor may call it
    // again.
    if (m_thread.joinable())
        m_thread.join();
}

void CTermProgress::Loop()
{
    std::unique_lock lock(m_mutex);
    std::size_t nLastWidth = 0;
    while (!m_bStop)
    {
        std::string s = m_line();
        // Pad over the rest of a longer previous line instead of relying on
        // terminal escapes.
        const std::size_t nWidth = s.size();
        if (nWidth < nLastWidth)
            s.append(nLastWidth - nWidth, ' ');
        // The width without padding: after lines of 5 and 3 characters the next one is padded to
        // 3.
        nLastWidth = nWidth;
        std::fprintf(stderr, "\r%s", s.c_str());
        std::fflush(stderr);
        m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_bStop; });
    }
    if (nLastWidth > 0)
    {
        std::fprintf(stderr, "\r%s\r", std::string(nLastWidth, ' ').c_str());
        std::fflush(stderr);
    }
}

} // namespace cli
