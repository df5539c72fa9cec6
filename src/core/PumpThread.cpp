// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PumpThread.h"

#include <chrono>
#include <system_error>

// Runs posted callbacks on a background thread in small batches. StartTimerThread gives a loop
// that idles until ActivateTimer; from then on each cycle sleeps, dispatches and sleeps again
// until a flag clears. Flags change first and Wake follows, so a sleeper rechecks them at once.
// EndTimerThread stops, joins and deletes, after which the pointer is dead.
std::atomic<CTimer*> g_pTimerThread{nullptr};

namespace
{
// The loop's rhythm: two seconds per pumping cycle, a short pause between
// checks while inactive.
constexpr int kActiveSleepMs = 1000;
constexpr int kIdleSleepMs = 250;
// Messages dispatched per step; the rest wait for the next one.
constexpr int kMessagesPerPump = 10;
} // namespace

CTimer::CTimer() = default;

CTimer::~CTimer()
{
    m_bRun.store(false);
    Wake();
    Join();
}

bool CTimer::CreateThread()
{
    // Assigning over a joinable std::thread would terminate the process.
    if (m_thread.joinable())
        return false;
    try
    {
        m_thread = std::thread([this] { InitInstance(); });
    }
    catch (const std::system_error&)
    {
        return false; // no thread to be had
    }
    return true;
}

void CTimer::InitInstance()
{
    PumpLoop();
}

void CTimer::PostThreadMessage(std::function<void()> message)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(message));
    }
    m_wake.notify_all();
}

template <class Pred> void CTimer::Sleep(int nMs, Pred bWhile)
{
    std::unique_lock lock(m_mutex);
    // A posted message notifies too, but bWhile still holds then, so the sleep runs on and the
    // message waits for the next dispatch.
    m_wake.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return !bWhile(); });
}

void CTimer::PumpLoop()
{
    while (m_bRun.load())
    {
        const auto bActive = [this] { return m_bRun.load() && m_bActive.load(); };
        while (m_bActive.load())
        {
            Sleep(kActiveSleepMs, bActive);
            // Runs even when a cleared flag cut the sleep short, so up to ten waiting messages
            // still go out; 25 queued messages take three cycles: 10, 10 and 5.
            PumpMessages();
            Sleep(kActiveSleepMs, bActive);
            if (!m_bRun.load())
                break; // stopped while active: nothing keeps the thread
        }
        Sleep(kIdleSleepMs, [this] { return m_bRun.load() && !m_bActive.load(); });
    }
}

void CTimer::PumpMessages()
{
    for (int i = 0; i < kMessagesPerPump; ++i)
    {
        std::function<void()> message;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return;
            // Moved out under the lock but called after its release, so a message can itself post
            // another without deadlock.
            message = std::move(m_queue.front());
            m_queue.pop_front();
        }
        if (message)
            message();
        m_nDispatched.fetch_add(1);
    }
}

void CTimer::Wake()
{
    // Taking the lock orders the flag's change before a sleeper's check.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

void CTimer::Join()
{
    // A thread that joins itself would throw, so a call from the pump thread returns without
    // waiting.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

CTimer* StartTimerThread()
{
    auto* pTimer = new CTimer;
    if (!pTimer->CreateThread())
    {
        delete pTimer;
        return nullptr;
    }
    return pTimer;
}

void ActivateTimer(CTimer* pTimer)
{
    if (!pTimer)
        return;
    pTimer->m_bActive.store(true);
    pTimer->Wake();
}

void DeactivateTimer(CTimer* pTimer)
{
    if (!pTimer)
        return;
    pTimer->m_bActive.store(false);
    pTimer->Wake();
}

void StopTimer(CTimer* pTimer)
{
    if (!pTimer)
        return;
    pTimer->m_bRun.store(false);
    pTimer->Wake();
}

void EndTimerThread(CTimer* pTimer)
{
    if (!pTimer)
        return;
    StopTimer(pTimer);
    pTimer->Join();
    delete pTimer;
}
