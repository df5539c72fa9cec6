#include "core/StuckCalls.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

namespace
{

// One round of calls: shared by the waiting caller and the threads, which may
// outlive it.
struct CRound
{
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<char> done; // not vector<bool>: each thread writes its own element
    std::size_t nPending = 0;
};

} // namespace

std::vector<bool> CStuckCalls::Run(const std::vector<std::string>& keys,
                                   const CallFactory& makeCall, std::chrono::milliseconds timeout,
                                   const std::function<void()>& waitStep,
                                   const std::function<void()>& meanwhile)
{
    auto pRound = std::make_shared<CRound>();
    pRound->done.assign(keys.size(), 0);
    std::vector<bool> started(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stuck.count(keys[i]))
                continue; // still hanging from an earlier round: no answer at once
        }
        {
            std::lock_guard lock(pRound->mutex);
            ++pRound->nPending;
        }
        started[i] = true;
        auto job = [this, pRound, i, call = makeCall(i), strKey = keys[i]]
        {
            call();
            // Lock order: the round, then the stuck keys (as the caller does).
            std::lock_guard lock(pRound->mutex);
            pRound->done[i] = 1;
            --pRound->nPending;
            {
                std::lock_guard stuck(m_mutex);
                m_stuck.erase(strKey);
            }
            pRound->answered.notify_all();
        };
        try
        {
            std::thread(std::move(job)).detach();
        }
        catch (const std::system_error&)
        {
            // No thread to be had: this key counts as not answering.
            std::lock_guard lock(pRound->mutex);
            --pRound->nPending;
            started[i] = false;
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (meanwhile)
        meanwhile();

    std::unique_lock lock(pRound->mutex);
    while (pRound->nPending > 0 && std::chrono::steady_clock::now() < deadline)
    {
        // Short waits, so the caller can keep its window painted meanwhile.
        const auto step = std::min<std::chrono::steady_clock::time_point>(
            deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        pRound->answered.wait_until(lock, step, [&] { return pRound->nPending == 0; });
        if (pRound->nPending > 0 && waitStep)
        {
            lock.unlock();
            waitStep();
            lock.lock();
        }
    }
    std::vector<bool> answered(keys.size(), false);
    for (std::size_t i = 0; i < keys.size(); ++i)
        answered[i] = pRound->done[i] != 0;
    if (pRound->nPending > 0)
    {
        // Still under the round's lock: a thread that answers from now on
        // finds its key here and takes it out again.
        std::lock_guard stuck(m_mutex);
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (started[i] && !answered[i])
                m_stuck.insert(keys[i]);
    }
    return answered;
}

int CStuckCalls::Count() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_stuck.size());
}
