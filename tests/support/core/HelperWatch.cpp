// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/HelperWatch.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/HelperProcess.h"

namespace fs = std::filesystem;

namespace testsupport
{

namespace
{

// Answers questions about processes by reading /proc. ProcessesBelow builds the process tree from
// the stat files, HelpersBelow filters it, and HelperHasOpen looks through the descriptors of what
// is left. Each answer is a snapshot: processes may end during a scan, so unreadable entries are
// skipped rather than reported as errors.
std::string Stat(pid_t nPid)
{
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    std::string str;
    std::getline(in, str);
    return str;
}

std::size_t Entries(const std::string& strDir)
{
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(strDir, ec), end; !ec && it != end; it.increment(ec))
        ++n;
    return n;
}

} // namespace

std::vector<CProcessEntry> ProcessesBelow(pid_t nRoot)
{
    std::set<pid_t> tree{nRoot};
    std::vector<CProcessEntry> below;
    // Parents come before children in /proc only mostly: go round until stable.
    for (std::size_t nBefore = 0; nBefore != tree.size();)
    {
        // A round that adds nothing leaves the size equal to nBefore and ends the search.
        nBefore = tree.size();
        std::error_code ec;
        for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec))
        {
            const std::string strName = it->path().filename();
            if (strName.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t nPid = std::atoi(strName.c_str());
            const std::string strStat = Stat(nPid);
            // The name in parentheses may itself contain ')' or spaces, so fields are counted from
            // the last ')'. In "42 (a) b) S 7" the state is 2 characters after it and the parent's
            // pid 4 after it.
            const std::size_t nClose = strStat.rfind(')');
            if (nClose == std::string::npos || tree.count(nPid))
                continue;
            const pid_t nParent = std::atoi(strStat.c_str() + nClose + 4);
            if (!tree.count(nParent))
                continue;
            tree.insert(nPid);
            // The kernel keeps 15 characters of the name.
            below.push_back(
                {nPid, nParent, strStat.find("(ostrevane-helpe)") != std::string::npos});
        }
    }
    return below;
}

std::vector<pid_t> HelpersBelow(pid_t nRoot)
{
    std::vector<pid_t> helpers;
    for (const CProcessEntry& p : ProcessesBelow(nRoot))
        if (p.bHelper)
            helpers.push_back(p.nPid);
    return helpers;
}

bool HelperHasOpen(pid_t nRoot, const std::string& strPrefix, std::set<pid_t>* pSeen)
{
    for (const pid_t nPid : HelpersBelow(nRoot))
    {
        // pSeen must not be null. The search stops at the first match, so helpers after that one
        // are not added.
        pSeen->insert(nPid);
        std::error_code ec;
        const std::string strFds = "/proc/" + std::to_string(nPid) + "/fd";
        for (fs::directory_iterator it(strFds, ec), end; !ec && it != end; it.increment(ec))
        {
            // A descriptor closed since the listing sets ec and is passed over; the next
            // successful increment clears ec again, so the loop goes on.
            const std::string strTarget = fs::read_symlink(it->path(), ec).string();
            if (!ec && strTarget.rfind(strPrefix, 0) == 0)
                return true;
        }
    }
    return false;
}

bool ProcessEnded(pid_t nPid)
{
    const std::string strStat = Stat(nPid);
    const std::size_t nClose = strStat.rfind(')');
    // No ')' means that the stat file could not be read, as when the process is gone.
    return nClose == std::string::npos || strStat[nClose + 2] == 'Z';
}

COwnCounts::COwnCounts()
{
    // Waits at least a minute in 1 ms steps, then counts even if helpers are still running.
    for (int i = 0; i < 60000 && platform::HelpersRunning() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The listing's own open descriptor is counted too, equally in each COwnCounts, so comparisons
    // still hold.
    nFds = Entries("/proc/self/fd");
    nThreads = Entries("/proc/self/task");
}

} // namespace testsupport
