// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Random.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace platform
{
namespace
{
// Per thread, as in a multithreaded C runtime: a measurement worker seeds and
// draws its own sequence without racing another thread's.
thread_local std::uint32_t t_nNext = 1;
} // namespace

void SRand(unsigned int nSeed)
{
    t_nNext = nSeed;
}

int Rand()
{
    t_nNext = t_nNext * 1103515245u + 12345u;
    return static_cast<int>((t_nNext / 65536u) % 32768u);
}

unsigned int RandomSeed()
{
    unsigned int nSeed = 0;
    for (;;)
    {
        const ssize_t n = ::getrandom(&nSeed, sizeof nSeed, 0);
        if (n == static_cast<ssize_t>(sizeof nSeed))
            return nSeed;
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // No random source (a kernel without getrandom): the clock's nanoseconds
    // and the process, still different from one run to the next.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<unsigned int>(now.tv_nsec) ^
           static_cast<unsigned int>(now.tv_sec) * 2654435761u ^
           static_cast<unsigned int>(::getpid()) << 16;
}

} // namespace platform
