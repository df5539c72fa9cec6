#pragma once
// Runs the calling thread, and the threads it starts, on at most two of its
// cores: where the survey's walk would once have kept to a fixed number.
#include <algorithm>
#include <sched.h>

// The calling thread (and the threads it starts) on at most two of its cores
// for the object's life.
class CTwoCores
{
public:
    CTwoCores()
    {
        CPU_ZERO(&m_before);
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int i = 0, n = 0; i < CPU_SETSIZE && n < 2; ++i)
            if (CPU_ISSET(i, &m_before))
            {
                CPU_SET(i, &two);
                ++n;
            }
        m_nCores = CPU_COUNT(&two);
        sched_setaffinity(0, sizeof two, &two);
    }
    ~CTwoCores() { sched_setaffinity(0, sizeof m_before, &m_before); }
    // What the walk ran with before it followed the drive: twice the cores, at least 4.
    int FixedFigure() const { return std::max(2 * m_nCores, 4); }

private:
    cpu_set_t m_before;
    int m_nCores = 0;
};
