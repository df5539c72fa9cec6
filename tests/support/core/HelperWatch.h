// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The helper processes a test's program starts for its network calls, seen
// from outside through /proc: which there are, what they hold open, and
// whether they have ended. Also this process's descriptors and threads.

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport
{

struct CProcessEntry
{
    pid_t nPid;
    pid_t nParent;
    bool bHelper; // an ostrevane-helper
};

// The processes below nRoot (which may be this process), children first.
std::vector<CProcessEntry> ProcessesBelow(pid_t nRoot);
std::vector<pid_t> HelpersBelow(pid_t nRoot);
// Whether a helper below nRoot has a file open whose path starts with
// strPrefix; the helpers met go into *pSeen.
bool HelperHasOpen(pid_t nRoot, const std::string& strPrefix, std::set<pid_t>* pSeen);
// Ended, or a zombie nobody has reaped yet: either way it holds nothing.
bool ProcessEnded(pid_t nPid);

// This process's descriptors and threads, once every helper it started has
// ended and been reaped.
struct COwnCounts
{
    COwnCounts();
    std::size_t nFds = 0;
    std::size_t nThreads = 0;
    bool operator==(const COwnCounts&) const = default;
};

} // namespace testsupport
