// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Polls until done() holds, and answers false once the bound has passed, so a
// fault shows as a failure rather than a hung test. A guard for waits that
// must end, never a measurement.

#include <chrono>
#include <thread>

namespace testsupport
{

template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace testsupport
