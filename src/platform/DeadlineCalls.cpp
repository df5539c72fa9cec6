// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DeadlineCalls.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform
{

// What the callers and the helpers share; the helpers keep it alive.
struct CDeadlineCalls::CShared
{
    // Guards the members here, every helper's queue and flags, and the flags by which caller and
    // helper settle who came first. It is never held while a task runs.
    std::mutex mutex;
    std::condition_variable changed; // a call returned
    // Helpers given up, counted per key, since several may hang on the same one: with two stuck,
    // the key stays refused until both have caught up.
    std::map<std::string, int> stuck;
    int nStuck = 0;
};

// One helper and what is handed to it; under the shared mutex.
struct CDeadlineCalls::CHelper
{
    explicit CHelper(std::string strKeyIn) : strKey(std::move(strKeyIn)) {}
    const std::string strKey;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool bOwned = true;
    bool bBusy = false;  // running one of the tasks
    bool bStuck = false; // counted in CShared::stuck until its work is done
};

namespace
{

// Call with the shared mutex held. The entry goes at zero because Enqueue refuses a key by its
// mere presence.
void Unstick(std::map<std::string, int>& stuck, const std::string& strKey)
{
    const auto it = stuck.find(strKey);
    if (it != stuck.end() && --it->second == 0)
        stuck.erase(it);
}

} // namespace

CDeadlineCalls::CDeadlineCalls() : m_pShared(std::make_shared<CShared>())
{
}

CDeadlineCalls::~CDeadlineCalls() = default;

int CDeadlineCalls::Stuck() const
{
    std::lock_guard lock(m_pShared->mutex);
    return m_pShared->nStuck;
}

CDeadlineCalls::CLane::CLane(CDeadlineCalls& calls, std::string strKey)
    : m_pShared(calls.m_pShared), m_pHelper(std::make_shared<CHelper>(std::move(strKey)))
{
    // Captures the shared pointers and not the lane: the thread is detached and may outlive both
    // the lane and the CDeadlineCalls.
    auto loop = [pShared = m_pShared, pHelper = m_pHelper]
    {
        std::unique_lock lock(pShared->mutex);
        for (;;)
        {
            if (pHelper->tasks.empty())
            {
                // Everything handed over is done: the key is free again.
                if (pHelper->bStuck)
                {
                    pHelper->bStuck = false;
                    Unstick(pShared->stuck, pHelper->strKey);
                    --pShared->nStuck;
                    pShared->changed.notify_all();
                }
                // Looked at only with an empty queue, so tasks handed over before the owner went
                // still run.
                if (!pHelper->bOwned)
                    return;
                pHelper->wake.wait(lock);
                continue;
            }
            std::function<void()> task = std::move(pHelper->tasks.front());
            pHelper->tasks.pop_front();
            pHelper->bBusy = true;
            // The task takes this mutex itself in Begin and Deliver, so holding it here would
            // deadlock, and a hanging call would block every caller.
            lock.unlock();
            task();
            task = nullptr; // what it holds goes on the helper, too
            lock.lock();
            pHelper->bBusy = false;
            pShared->changed.notify_all();
        }
    };
    try
    {
        std::thread(std::move(loop)).detach();
    }
    catch (const std::system_error&)
    {
        m_pHelper.reset(); // every call is refused
    }
}

CDeadlineCalls::CLane::~CLane()
{
    if (!m_pHelper)
        return;
    std::lock_guard lock(m_pShared->mutex);
    // The helper is not joined, as that would wait for a hanging call; an idle one wakes, sees the
    // flag and ends.
    m_pHelper->bOwned = false;
    m_pHelper->wake.notify_all();
}

void CDeadlineCalls::CLane::Enqueue(const std::shared_ptr<CState>& pState,
                                    std::function<void()> task)
{
    std::lock_guard lock(m_pShared->mutex);
    // The key counts, not the lane: a call stuck in another lane refuses this one too.
    if (!m_pHelper || m_pShared->stuck.count(m_pHelper->strKey))
    {
        pState->nEnd = EEnd::kRefused;
        return;
    }
    pState->pHelper = m_pHelper.get();
    m_pHelper->tasks.push_back(std::move(task));
    m_pHelper->wake.notify_all();
}

void CDeadlineCalls::CLane::Post(std::function<void()> fn)
{
    if (!m_pHelper)
        return;
    std::lock_guard lock(m_pShared->mutex);
    m_pHelper->tasks.push_back(std::move(fn));
    m_pHelper->wake.notify_all();
}

void CDeadlineCalls::CLane::WaitUntilDone()
{
    if (!m_pHelper)
        return;
    std::unique_lock lock(m_pShared->mutex);
    // There is no deadline here, so a hanging call ends this wait only if WaitFor has given it up.
    m_pShared->changed.wait(
        lock, [&] { return m_pHelper->bStuck || (m_pHelper->tasks.empty() && !m_pHelper->bBusy); });
}

// Given up while still queued, the call is marked returned and its function never runs.
bool CDeadlineCalls::Begin(CShared& shared, CState& state)
{
    std::lock_guard lock(shared.mutex);
    if (!state.bGivenUp)
        return true;
    state.bReturned = true;
    return false;
}

bool CDeadlineCalls::Deliver(CShared& shared, CState& state, const std::function<void()>& keep)
{
    std::lock_guard lock(shared.mutex);
    state.bReturned = true;
    // The answer is stored under the same lock that sets bReturned, so a caller that sees the flag
    // finds the answer complete.
    if (!state.bGivenUp)
        keep();
    shared.changed.notify_all();
    return !state.bGivenUp;
}

// Calls already ended, refused ones included, are passed over, so waiting again changes nothing
// for them.
void CDeadlineCalls::WaitFor(const std::vector<CState*>& states, const CWait& how)
{
    CShared& shared = *m_pShared;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(shared.mutex);
    auto out = [&]
    {
        return std::any_of(states.begin(), states.end(),
                           [](const CState* p)
                           { return p->nEnd == EEnd::kPending && !p->bReturned; });
    };
    EEnd nGivenUp = EEnd::kLate;
    for (;;)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!out() || now >= how.deadline)
            break;
        // Short waits, so the caller can repaint and notice a stop meanwhile.
        shared.changed.wait_until(lock, std::min(how.deadline, now + std::chrono::milliseconds(20)),
                                  [&] { return !out(); });
        if (!out())
            break;
        // Helpers can deliver meanwhile, and the callbacks may use this object without deadlock.
        lock.unlock();
        if (how.step)
            how.step();
        // The grace runs from the start of this wait, and stop is asked anew each round: an early
        // true that later turns false stops nothing.
        const bool bStop =
            how.stop && how.stop() && std::chrono::steady_clock::now() - start >= how.stopGrace;
        lock.lock();
        if (bStop)
        {
            nGivenUp = EEnd::kStopped;
            break;
        }
    }
    for (CState* p : states)
    {
        if (p->nEnd != EEnd::kPending)
            continue;
        // Checked before giving up, so a call that returned while the lock was free still counts
        // as answered, even after a stop or the deadline.
        if (p->bReturned)
        {
            p->nEnd = EEnd::kAnswered;
            continue;
        }
        p->nEnd = nGivenUp;
        p->bGivenUp = true;
        // The raw pointer is still good: a call not yet returned is queued or running, and the
        // helper's thread keeps the helper alive. A helper counts once however many of its calls
        // are given up: three in one lane add 1, and the helper takes 1 off when its queue is
        // empty.
        if (!p->pHelper->bStuck)
        {
            p->pHelper->bStuck = true;
            ++shared.stuck[p->pHelper->strKey];
            ++shared.nStuck;
        }
    }
}

} // namespace platform
