#pragma once
// Calls that can hang on a dead network mount (a space query, the test open of
// a share), each on a detached thread of its own, all at once, waited for up
// to a deadline. A call still running after its deadline is remembered by its
// key; until it returns, the same key is not called again but counts as
// unanswered at once, so a dead server costs one thread, not one per visit.

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CStuckCalls
{
public:
    // Makes the call of key i. The call runs on its own thread and may end
    // after Run has returned, so it must own (share) whatever it writes.
    using CallFactory = std::function<std::function<void()>(std::size_t)>;

    // Starts the call of every key that is not stuck, runs meanwhile (may be
    // empty) on the calling thread, then waits until every call has answered
    // or the timeout has passed, calling waitStep (may be empty) between short
    // waits. Answers, per key, whether its call answered in time.
    std::vector<bool> Run(const std::vector<std::string>& keys, const CallFactory& makeCall,
                          std::chrono::milliseconds timeout, const std::function<void()>& waitStep,
                          const std::function<void()>& meanwhile = {});

    // Calls past their deadline that have not returned yet.
    int Count() const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_stuck;
};
