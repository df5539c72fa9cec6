#include "platform/Random.h"

#include <cstdint>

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

} // namespace platform
