// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>

#include "core/SurveyWalk.h"

namespace
{
std::atomic<unsigned> g_nSurveyThreads{0};

// However slow the drive, a walk stops growing here: a network share or a
// deep queue of a disk is kept busy long before.
constexpr unsigned kMostWalkers = 64;
} // namespace

void SetSurveyThreads(unsigned nThreads)
{
    g_nSurveyThreads.store(nThreads);
}

unsigned SurveyThreads()
{
    return g_nSurveyThreads.load();
}

namespace survey
{

// Each thread holds the handles of the folders on its way down whose
// sub-folders are not all open yet: never run more threads than the
// descriptor limit leaves room for.
CWalkers ThreadsToUse()
{
    const std::uint64_t nDescriptors = RaisedDescriptorLimit();
    const auto nRoom = static_cast<unsigned>(std::max<std::uint64_t>(nDescriptors / 128, 1));
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // The cores this process may run on, which a container or taskset can limit.
    const int nCores = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                           ? CPU_COUNT(&cpus)
                           : static_cast<int>(std::thread::hardware_concurrency());
    CWalkers walkers;
    walkers.nCores = static_cast<unsigned>(std::max(nCores, 1));
    if (const unsigned nSet = g_nSurveyThreads.load())
    {
        walkers.nStart = walkers.nMost = std::min(nSet, nRoom);
        return walkers;
    }
    // By default one thread per core to start with, and at least 8: a cold
    // walk on a few cores waits for the disk about half the time even on fast
    // storage, and more requests in flight let it answer sooner. On many cores
    // more threads than cores lose: a cold walk spends its time in the
    // kernel, where every new name and inode takes a lock of the whole file
    // system, and threads that spin on it burn the cores others need. The
    // walk adds threads while they wait and the cores idle.
    walkers.nStart = std::min(std::clamp(walkers.nCores, 8u, 32u), nRoom);
    walkers.nMost = std::min(std::max(kMostWalkers, walkers.nStart), nRoom);
    return walkers;
}

} // namespace survey
