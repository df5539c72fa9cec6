#include <algorithm>
#include <atomic>
#include <sched.h>
#include <thread>

#include "core/SurveyWalk.h"

namespace
{
std::atomic<unsigned> g_nSurveyThreads{0};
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
unsigned ThreadsToUse()
{
    const std::uint64_t nDescriptors = RaisedDescriptorLimit();
    unsigned n = g_nSurveyThreads.load();
    // By default twice the cores: on a cold cache the threads mostly wait
    // for the disk, and more requests in flight let it answer sooner.
    if (n == 0)
    {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        // The cores this process may run on, which a container or taskset can limit.
        const int nCores = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                               ? CPU_COUNT(&cpus)
                               : static_cast<int>(std::thread::hardware_concurrency());
        n = std::clamp(2u * static_cast<unsigned>(std::max(nCores, 1)), 4u, 32u);
    }
    const auto nRoom = static_cast<unsigned>(std::max<std::uint64_t>(nDescriptors / 128, 1));
    return std::min(n, nRoom);
}

} // namespace survey
