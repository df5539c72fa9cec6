// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pump thread that runs beside each Real test: mostly asleep, it wakes
// every two seconds while active to dispatch up to ten of the messages posted
// to it. One is started per run and ends when the run stops it. It shares
// with the threads that drive it only its two flags, its queue (under its
// lock) and the count of messages dispatched. A change of flag wakes it at
// once, so a stopped thread never outlives its run by a full cycle.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CTimer
{
public:
    CTimer();
    ~CTimer(); // stops the thread and waits for it
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Starts the thread; answers false when it cannot be started.
    bool CreateThread();

    // Queues a message for the thread; PumpMessages dispatches it on the thread.
    void PostThreadMessage(std::function<void()> message);

    // The loop and its dispatch step; both run on the pump thread.
    void PumpLoop();
    void PumpMessages();

    // Wakes a sleeping loop so it sees a changed flag at once.
    void Wake();
    // Waits until the thread has left its loop.
    void Join();

    std::atomic<bool> m_bRun{true};     // the thread keeps running while set
    std::atomic<bool> m_bActive{false}; // the thread pumps while set

    // Messages dispatched so far (for whoever wants to see the pump at work).
    std::atomic<unsigned> m_nDispatched{0};

private:
    void InitInstance();
    // Sleeps up to nMs milliseconds, less when bWhile no longer holds.
    template <class Pred> void Sleep(int nMs, Pred bWhile);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
};

// The pump thread of the run under way; null when no run is.
extern std::atomic<CTimer*> g_pTimerThread;

// A new timer with its thread running, or null when the thread cannot start.
CTimer* StartTimerThread();
// Set m_bActive, clear m_bActive, clear m_bRun. Given null, each does nothing.
void ActivateTimer(CTimer* pTimer);
void DeactivateTimer(CTimer* pTimer);
void StopTimer(CTimer* pTimer);
// After StopTimer: waits for the thread to end and deletes the timer.
void EndTimerThread(CTimer* pTimer);
