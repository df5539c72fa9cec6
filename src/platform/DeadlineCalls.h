// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls that may hang: a test open, a space query, a listing or a read on a
// network drive whose server has stopped answering. Each call is made by a
// helper and waited for only until its deadline, or until its caller stops
// waiting (Cancel, Abort). A call given up is remembered by its key, what it
// hangs on, until it has returned and its helper has done what was handed to
// it after it; meanwhile a new call of that key is not made but refused at
// once, so a dead server holds one helper, not one per visit.
//
// A call gets its arguments by value and answers by value; it touches nothing
// of its caller's, so a helper is a thread today and could be a process.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform
{

class CDeadlineCalls
{
    struct CShared;
    struct CHelper;
    struct CState;
    template <class R> struct CTypedState;

public:
    // How a call ended for its caller.
    enum class EEnd
    {
        kPending,  // not waited for yet
        kAnswered, // it returned in time; Answer() holds what it answered
        kLate,     // its deadline passed: given up, stuck until it returns
        kStopped,  // its caller stopped waiting: given up likewise
        kRefused,  // never made: a call of its key is stuck, or no helper started
    };

    // The caller's side of one call.
    template <class R> class CCall
    {
    public:
        EEnd End() const;
        bool Answered() const { return End() == EEnd::kAnswered; }
        // Only when Answered().
        R& Answer() { return *m_pState->answer; }

    private:
        friend class CDeadlineCalls;
        std::shared_ptr<CTypedState<R>> m_pState;
    };

    // How long a caller waits.
    struct CWait
    {
        std::chrono::steady_clock::time_point deadline;
        // Asked between short waits: once it answers true, the caller stops
        // waiting for calls it has waited for at least stopGrace.
        std::function<bool()> stop;
        std::chrono::milliseconds stopGrace{0};
        // Run between short waits while calls are still out (a window repaints).
        std::function<void()> step;
    };

    // A helper that makes the calls handed to it one after the other, for a
    // caller that makes many (a walk over a drive). It ends once its owner is
    // gone and the last of them has returned.
    class CLane
    {
    public:
        CLane(CDeadlineCalls& calls, std::string strKey);
        ~CLane();
        CLane(const CLane&) = delete;
        CLane& operator=(const CLane&) = delete;

        // Hands fn to the helper. onLate, when given, gets on the helper what
        // a call given up answers when it returns after all (an open's handle,
        // to be closed).
        template <class R>
        CCall<R> Start(std::function<R()> fn, std::function<void(R&)> onLate = {});
        // Hands fn to the helper to run after the calls before it; nobody
        // waits for it (a close). Run also when an earlier call is stuck.
        void Post(std::function<void()> fn);
        // Waits until the helper has done everything handed to it, or a call
        // of it is stuck.
        void WaitUntilDone();

    private:
        void Enqueue(const std::shared_ptr<CState>& pState, std::function<void()> task);

        std::shared_ptr<CShared> m_pShared;
        std::shared_ptr<CHelper> m_pHelper; // null when no helper could be started
    };

    CDeadlineCalls();
    // Helpers of calls still running carry on without it.
    ~CDeadlineCalls();
    CDeadlineCalls(const CDeadlineCalls&) = delete;
    CDeadlineCalls& operator=(const CDeadlineCalls&) = delete;

    // Starts fn on a helper of its own.
    template <class R> CCall<R> Start(const std::string& strKey, std::function<R()> fn)
    {
        CLane lane(*this, strKey);
        return lane.Start<R>(std::move(fn));
    }

    // Waits until every call has returned, the deadline has passed or the
    // caller stops; the calls still out then are given up.
    template <class R> void Wait(std::vector<CCall<R>>& calls, const CWait& how)
    {
        std::vector<CState*> states;
        for (CCall<R>& call : calls)
            states.push_back(call.m_pState.get());
        WaitFor(states, how);
    }
    template <class R> void Wait(CCall<R>& call, const CWait& how)
    {
        WaitFor({call.m_pState.get()}, how);
    }

    // Calls given up whose helper has not yet returned from them.
    int Stuck() const;

private:
    void WaitFor(const std::vector<CState*>& states, const CWait& how);
    // The helper's side of a call: false when it was given up before it
    // began (it is then not made), or, after it, when it came back late.
    static bool Begin(CShared& shared, CState& state);
    static bool Deliver(CShared& shared, CState& state, const std::function<void()>& keep);

    std::shared_ptr<CShared> m_pShared;
};

struct CDeadlineCalls::CState
{
    virtual ~CState() = default;
    EEnd nEnd = EEnd::kPending; // the caller's; set by Start and Wait
    bool bReturned = false;     // the helper's, under the mutex
    bool bGivenUp = false;      // the caller's, under the mutex
    CHelper* pHelper = nullptr;
};

template <class R> struct CDeadlineCalls::CTypedState : CDeadlineCalls::CState
{
    std::optional<R> answer;
};

template <class R> CDeadlineCalls::EEnd CDeadlineCalls::CCall<R>::End() const
{
    return m_pState ? m_pState->nEnd : EEnd::kRefused;
}

template <class R>
CDeadlineCalls::CCall<R> CDeadlineCalls::CLane::Start(std::function<R()> fn,
                                                      std::function<void(R&)> onLate)
{
    CCall<R> call;
    call.m_pState = std::make_shared<CTypedState<R>>();
    auto pState = call.m_pState;
    Enqueue(pState,
            [pShared = m_pShared, pState, fn = std::move(fn), onLate = std::move(onLate)]
            {
                if (!Begin(*pShared, *pState))
                    return;
                R answer = fn();
                if (!Deliver(*pShared, *pState, [&] { pState->answer = std::move(answer); }) &&
                    onLate)
                    onLate(answer);
            });
    return call;
}

} // namespace platform
