// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/CallGate.h"

#include <chrono>

namespace testsupport
{

// Counts calls under one mutex and holds the chosen one until a flag, or a polled function, lets
// it go; the destructor releases it too.
CCallGate::CCallGate(int nHoldAt, LetGo letGo) : m_nHoldAt(nHoldAt), m_letGo(std::move(letGo))
{
}

CCallGate::~CCallGate()
{
    Release();
}

bool CCallGate::Held() const
{
    std::lock_guard lock(m_mutex);
    return m_bHeld;
}

int CCallGate::Calls() const
{
    std::lock_guard lock(m_mutex);
    return m_nCalls;
}

void CCallGate::Release()
{
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
    }
    m_cv.notify_all();
}

void CCallGate::Pass()
{
    std::unique_lock lock(m_mutex);
    // Only an exact match holds, so later calls pass freely while one waits.
    if (++m_nCalls != m_nHoldAt)
        return;
    m_bHeld = true;
    // letGo runs with the mutex locked, so it must not call this gate's own methods.
    if (!m_letGo)
    {
        m_cv.wait(lock, [this] { return m_bReleased; });
        return;
    }
    // Nothing signals a change of the flags letGo reads: look every few milliseconds.
    while (!m_bReleased && !m_letGo())
        m_cv.wait_for(lock, std::chrono::milliseconds(2));
}

} // namespace testsupport
