// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the calling thread, and the threads it starts, on at most two of its
// cores: where the survey's walk would once have kept to a fixed number.
#include <sched.h>

#include "core/FileSurvey.h"
#include "core/SurveyWalk.h"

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
        sched_setaffinity(0, sizeof two, &two);
    }
    ~CTwoCores() { sched_setaffinity(0, sizeof m_before, &m_before); }
    // The threads a walk that chooses for itself starts with on these cores,
    // before it follows the drive.
    static int WalkersAtStart()
    {
        const unsigned nSet = SurveyThreads();
        SetSurveyThreads(0);
        const unsigned nStart = survey::ThreadsToUse().nStart;
        SetSurveyThreads(nSet);
        return static_cast<int>(nStart);
    }

private:
    cpu_set_t m_before;
};
