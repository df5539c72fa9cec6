// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Authorization.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "udisks/UdisksOpener.h"

namespace cli
{
namespace
{

constexpr char kAgent[] = "pkttyagent";
constexpr int kRegisterMilliseconds = 10000;
std::mutex g_mutex; // guards g_agent, but for the end at exit
pid_t g_agent = -1;

void EndAgent()
{
    if (g_agent <= 0)
        return;
    ::kill(g_agent, SIGTERM);
    ::waitpid(g_agent, nullptr, 0);
    g_agent = -1;
}

// Whether this process belongs to a login session of the system's session
// manager (its control group names the session's scope).
bool InLoginSession()
{
    std::ifstream in("/proc/self/cgroup");
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const std::size_t n = s.find("/session-");
    return n != std::string::npos && s.find(".scope", n) != std::string::npos;
}

// The agent, registered for this process; closing its notify descriptor says
// it is ready. In a login session it leaves the session's own agent (the
// desktop's dialog) in charge where there is one; outside any session polkit
// would never ask such a fallback agent, so it is registered plainly.
bool LaunchAgent()
{
    const bool bFallback = InLoginSession();
    int notify[2];
    if (::pipe2(notify, O_CLOEXEC) != 0)
        return false;
    const std::string strPid = std::to_string(::getpid());
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // Ends with ulvo whatever way it ends, and keeps its words off
        // ulvo's standard output, which may carry the result.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        const int fd = ::dup(notify[1]); // without close-on-exec
        const std::string strFd = std::to_string(fd);
        ::execlp(kAgent, kAgent, "--process", strPid.c_str(), "--notify-fd", strFd.c_str(),
                 bFallback ? "--fallback" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(notify[1]);
    if (pid < 0)
    {
        ::close(notify[0]);
        return false;
    }
    g_agent = pid;
    // Registered when the descriptor closes with the agent still running.
    pollfd p{notify[0], POLLIN, 0};
    int nReady = 0;
    while ((nReady = ::poll(&p, 1, kRegisterMilliseconds)) < 0 && errno == EINTR)
        ;
    char c = 0;
    const bool bClosed = nReady == 1 && ::read(notify[0], &c, 1) == 0;
    ::close(notify[0]);
    if (bClosed && ::waitpid(pid, nullptr, WNOHANG) == 0)
        return true;
    EndAgent();
    return false;
}

} // namespace

bool StartTerminalAgent(const std::string&)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    static bool bUnavailable = false;
    static bool bEndsWithUlvo = false;
    // An agent that ended meanwhile (it ends with the thread that started
    // it) is replaced.
    if (g_agent > 0 && ::waitpid(g_agent, nullptr, WNOHANG) != 0)
        g_agent = -1;
    if (g_agent > 0)
        return true;
    if (bUnavailable)
        return false;
    if (!bEndsWithUlvo)
    {
        std::atexit(EndAgent);
        bEndsWithUlvo = true;
    }
    bUnavailable = !(::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
                     LaunchAgent());
    return !bUnavailable;
}

void EndTerminalAgent()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    EndAgent();
}

void InstallRawAuthorization()
{
    udisks::COpenerSettings settings;
    settings.canAsk = StartTerminalAgent;
    settings.withdrawn = EndTerminalAgent;
    udisks::InstallUdisksOpener(std::move(settings));
}

} // namespace cli
