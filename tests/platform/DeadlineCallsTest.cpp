// SPDX-License-Identifier: GPL-3.0-or-later
// Calls with a deadline: one that answers in time, one that passes its
// deadline and is remembered as stuck until it returns, one whose caller
// stops waiting, a lane's order, and many callers at once (run under
// ThreadSanitizer too: the helpers outlive the calls that started them).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DeadlineCalls.h"

namespace
{

using platform::CDeadlineCalls;
using EEnd = CDeadlineCalls::EEnd;
using std::chrono::steady_clock;

// Holds the calls that enter it until it is opened; counts them.
class CGate
{
public:
    ~CGate() { Open(); }
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    void Enter()
    {
        std::unique_lock lock(m_mutex);
        ++m_nEntered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_bOpen; });
    }
    int Entered()
    {
        std::lock_guard lock(m_mutex);
        return m_nEntered;
    }
    // Until n calls are inside (or have been).
    void WaitForEntered(int n)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_nEntered >= n; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bOpen = false;
    int m_nEntered = 0;
};

CDeadlineCalls::CWait Within(std::chrono::milliseconds d)
{
    return {steady_clock::now() + d, {}, {}, {}};
}

// Polls until the helpers have come back (a guard, not a measurement).
bool WaitUntilNoneStuck(const CDeadlineCalls& calls)
{
    for (int i = 0; i < 6000 && calls.Stuck() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return calls.Stuck() == 0;
}

TEST(DeadlineCalls, ACallThatReturnsInTimeHandsBackItsAnswer)
{
    CDeadlineCalls calls;
    std::vector<CDeadlineCalls::CCall<std::string>> out;
    for (const char* pszKey : {"/mnt/a", "/mnt/b", "/mnt/a"})
        out.push_back(
            calls.Start<std::string>(pszKey, [s = std::string(pszKey)] { return s + "!"; }));
    calls.Wait(out, Within(std::chrono::minutes(1)));
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        ASSERT_EQ(out[i].End(), EEnd::kAnswered) << i;
        EXPECT_EQ(out[i].Answer(), std::string(i == 1 ? "/mnt/b" : "/mnt/a") + "!");
    }
    EXPECT_EQ(calls.Stuck(), 0);
}

TEST(DeadlineCalls, ACallPastItsDeadlineIsStuckUntilItReturns)
{
    CDeadlineCalls calls;
    CGate gate;
    std::atomic<int> nMade{0};
    auto hanging = [&]
    {
        ++nMade;
        gate.Enter();
        return 7;
    };
    auto late = calls.Start<int>("/mnt/dead", hanging);
    auto other = calls.Start<int>("/mnt/alive", [] { return 1; });
    calls.Wait(other, Within(std::chrono::minutes(1)));
    EXPECT_EQ(other.End(), EEnd::kAnswered);
    gate.WaitForEntered(1); // it is being made, not waiting for its helper
    int nSteps = 0;
    calls.Wait(late,
               {steady_clock::now() + std::chrono::milliseconds(300), {}, {}, [&] { ++nSteps; }});
    EXPECT_EQ(late.End(), EEnd::kLate);
    EXPECT_GT(nSteps, 0) << "the caller gets to repaint while it waits";
    EXPECT_EQ(calls.Stuck(), 1);

    // While it hangs, its key is refused at once and nothing more is made.
    auto again = calls.Start<int>("/mnt/dead", hanging);
    EXPECT_EQ(again.End(), EEnd::kRefused);
    calls.Wait(again, Within(std::chrono::minutes(1)));
    EXPECT_EQ(again.End(), EEnd::kRefused);
    EXPECT_EQ(nMade.load(), 1);
    auto alive = calls.Start<int>("/mnt/alive", [] { return 2; });
    calls.Wait(alive, Within(std::chrono::minutes(1)));
    EXPECT_EQ(alive.Answer(), 2);

    // Once it has returned the key is called again; the late answer was not kept.
    gate.Open();
    ASSERT_TRUE(WaitUntilNoneStuck(calls));
    EXPECT_FALSE(late.Answered());
    auto after = calls.Start<int>("/mnt/dead", hanging);
    calls.Wait(after, Within(std::chrono::minutes(1)));
    ASSERT_TRUE(after.Answered());
    EXPECT_EQ(after.Answer(), 7);
    EXPECT_EQ(nMade.load(), 2);
}

TEST(DeadlineCalls, ACallerThatStopsGivesUpAfterTheGraceAndAQueuedCallIsNeverMade)
{
    CDeadlineCalls calls;
    CGate gate;
    std::atomic<bool> bStop{false};
    std::atomic<int> nSecondMade{0};
    std::vector<int> lateHandles;
    std::mutex lateMutex;
    {
        CDeadlineCalls::CLane lane(calls, "run 1");
        auto first = lane.Start<int>(
            [&]
            {
                gate.Enter();
                return 41; // an open's handle
            },
            [&](int& h)
            {
                std::lock_guard lock(lateMutex);
                lateHandles.push_back(h);
            });
        auto second = lane.Start<int>(
            [&]
            {
                ++nSecondMade;
                return 42;
            });
        gate.WaitForEntered(1);
        bStop = true; // Cancel while the first call hangs
        std::vector<CDeadlineCalls::CCall<int>> both{first, second};
        calls.Wait(both, {steady_clock::now() + std::chrono::hours(1),
                          [&] { return bStop.load(); },
                          std::chrono::milliseconds(50),
                          {}});
        EXPECT_EQ(both[0].End(), EEnd::kStopped);
        EXPECT_EQ(both[1].End(), EEnd::kStopped);
        EXPECT_EQ(calls.Stuck(), 1);
        // What is posted behind a stuck call still runs, after it.
        lane.Post(
            [&]
            {
                std::lock_guard lock(lateMutex);
                lateHandles.push_back(-1);
            });
        EXPECT_EQ(lane.Start<int>([] { return 0; }).End(), EEnd::kRefused);
    }
    gate.Open();
    ASSERT_TRUE(WaitUntilNoneStuck(calls));
    EXPECT_EQ(nSecondMade.load(), 0) << "a call given up before it began is never made";
    std::lock_guard lock(lateMutex);
    EXPECT_EQ(lateHandles, (std::vector<int>{41, -1}))
        << "the late answer is handed on, then the post";
}

TEST(DeadlineCalls, ALaneMakesItsCallsInOrderOnOneHelper)
{
    CDeadlineCalls calls;
    std::vector<int> order;
    std::vector<std::thread::id> helpers;
    CDeadlineCalls::CLane lane(calls, "run 2");
    for (int i = 0; i < 20; ++i)
    {
        if (i % 5 == 0)
            lane.Post([&, i] { order.push_back(-i); });
        auto call = lane.Start<int>(
            [&, i]
            {
                order.push_back(i);
                helpers.push_back(std::this_thread::get_id());
                return i * i;
            });
        calls.Wait(call, Within(std::chrono::minutes(1)));
        ASSERT_TRUE(call.Answered());
        EXPECT_EQ(call.Answer(), i * i);
    }
    lane.Post([&] { order.push_back(100); });
    lane.WaitUntilDone();
    ASSERT_EQ(order.size(), 25u);
    EXPECT_EQ(order.front(), 0);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[6], -5);
    EXPECT_EQ(order.back(), 100);
    for (const std::thread::id& id : helpers)
        EXPECT_EQ(id, helpers.front());
    EXPECT_NE(helpers.front(), std::this_thread::get_id());
}

TEST(DeadlineCalls, ManyCallersAtOnceOverSharedKeys)
{
    CDeadlineCalls calls;
    CGate gate;
    constexpr int kCallers = 8;
    constexpr int kRounds = 40;
    std::atomic<int> nAnswered{0}, nLate{0}, nRefused{0}, nWrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back(
            [&, t]
            {
                for (int r = 0; r < kRounds; ++r)
                {
                    // Key 0 hangs; the others answer their own number.
                    const int nKey = (t + r) % 4;
                    std::vector<CDeadlineCalls::CCall<int>> out;
                    out.push_back(calls.Start<int>("key " + std::to_string(nKey),
                                                   [&gate, nKey]
                                                   {
                                                       if (nKey == 0)
                                                           gate.Enter();
                                                       return nKey;
                                                   }));
                    calls.Wait(out, Within(std::chrono::milliseconds(nKey == 0 ? 1 : 60000)));
                    switch (out[0].End())
                    {
                    case EEnd::kAnswered:
                        ++nAnswered;
                        nWrong += out[0].Answer() != nKey;
                        break;
                    case EEnd::kLate:
                        ++nLate;
                        nWrong += nKey != 0;
                        break;
                    case EEnd::kRefused:
                        ++nRefused;
                        nWrong += nKey != 0;
                        break;
                    default:
                        ++nWrong;
                    }
                }
            });
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(nWrong.load(), 0);
    EXPECT_EQ(nAnswered.load() + nLate.load() + nRefused.load(), kCallers * kRounds);
    EXPECT_EQ(nAnswered.load(), kCallers * kRounds * 3 / 4);
    EXPECT_GE(nLate.load(), 1);
    // A late call may have been given up before its helper began it, and is
    // then never made; a refused one is never made at all.
    EXPECT_LE(gate.Entered(), nLate.load());
    EXPECT_LE(calls.Stuck(), nLate.load());
    gate.Open();
    EXPECT_TRUE(WaitUntilNoneStuck(calls));
}

} // namespace
