// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the helper process of a network job (core/NetworkCalls.h) failed it,
// other than by being late: a drive that does not answer in time is given up
// (CRealRun::bGaveUp); a helper that ends before its answer, or whose answer
// cannot be right, fails the job with what happened to it.

#include <cstdint>
#include <string>

struct CNetworkFault
{
    enum EKind : std::uint8_t
    {
        kNone,
        kNotStarted, // no helper program to be had, or it could not be started
        kEnded,      // it ended before its answer
        kMalformed,  // what it sent is no answer of ours: cut short, the wrong kind, out of range
    };
    EKind nKind = kNone;
    int nSignal = 0;    // kEnded: the signal that ended it; 0 when it exited
    int nExitCode = -1; // kEnded by an exit: its code; -1 when not known

    bool Any() const { return nKind != kNone; }
};

// The line that says it, ending in ": the test was given up."
std::string NetworkFaultMessage(const CNetworkFault& fault);
