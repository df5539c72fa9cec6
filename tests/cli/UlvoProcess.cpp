// SPDX-License-Identifier: GPL-3.0-or-later
#include "UlvoProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "platform/Volumes.h"
#include "support/core/OwnVolumes.h"

// Starts a program with its output captured and waits for it under a deadline. The CChildProcess
// constructor forks and redirects, Wait drains the pipes until each has closed and then reaps the
// child, and the destructor kills a child nobody waited for. RunProcess joins these steps, and
// RunUlvo adds the choice between the built program and the copy that AsNobody puts in the
// options. The remaining functions prepare environments and drive names or turn results into text
// that tests can compare.
extern char** environ;

namespace clitest
{

CChildProcess::CChildProcess(const std::string& strProgram, const std::vector<std::string>& args,
                             const CProcessOptions& options)
    : m_nDeadlineSeconds(options.nDeadlineSeconds)
{
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes on 1 and 2
    // do not carry the flag, so they survive execve.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0)
    {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    int nMaster = -1, nSlave = -1;
    // If no pseudo-terminal can be had, both ends stay -1 and standard error falls back to the
    // pipe.
    if (options.bStderrTerminal && ::openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr) != 0)
        nMaster = nSlave = -1;

    // Everything the child needs is built before fork.
    std::vector<std::string> argStrings;
    argStrings.push_back(strProgram);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // The pointers lead into argStrings, which must not grow or move from here until execve.
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = options.environment;
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    // A test with a volume table of its own shows the program the same volumes.
    const testsupport::CChildVolumes volumes = testsupport::CChildVolumes::ForChild();
    // m_bStarted records only that fork succeeded. Failures in the child show up as exit codes:
    // 125 for the volumes, 127 when execve returns.
    m_pid = ::fork();
    if (m_pid == 0)
    {
        if (!volumes.Enter())
            ::_exit(125);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(nSlave >= 0 ? nSlave : err[1], STDERR_FILENO);
        const int nNull = ::open("/dev/null", O_RDONLY);
        if (nNull >= 0)
            ::dup2(nNull, STDIN_FILENO);
        // The test runner may have left these ignored; the child starts clean.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // Runs last, so a hook that gives up rights does so after the volumes are entered and the
        // descriptors are in place.
        if (options.inChild)
            options.inChild();
        if (options.bOwnEnvironment)
            ::execve(argv[0], argv.data(), envp.data());
        else
            ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent must let go of its writing ends: while it held one, Wait would never see that
    // stream end.
    if (nSlave >= 0)
        ::close(nSlave);
    m_fdOut = out[0];
    m_fdErr = err[0];
    m_fdTerminal = nMaster;
    m_bStarted = m_pid > 0;
}

CChildProcess::~CChildProcess()
{
    // Wait sets m_pid to -1 after reaping, so a process number the system has since reused is
    // never signalled here.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_fdOut, m_fdErr, m_fdTerminal})
        if (fd >= 0)
            ::close(fd);
}

CProcessResult CChildProcess::Wait()
{
    CProcessResult r;
    r.bStarted = m_bStarted;
    if (!m_bStarted)
        return r;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(m_nDeadlineSeconds);
    std::string* sinks[3] = {&r.strOut, &r.strErr, &r.strTerminal};
    int* fds[3] = {&m_fdOut, &m_fdErr, &m_fdTerminal};
    for (;;)
    {
        // Only open streams are polled, packed to the front, and which[] leads back to the stream.
        // Once stdout has closed and no terminal is used, p[0] is stderr and which[0] is 1.
        pollfd p[3];
        int n = 0;
        int which[3];
        for (int i = 0; i < 3; ++i)
            if (*fds[i] >= 0)
            {
                p[n].fd = *fds[i];
                p[n].events = POLLIN;
                p[n].revents = 0;
                which[n++] = i;
            }
        if (n == 0)
            break;
        // The kill does not leave the loop: output already written is still collected until the
        // streams close.
        if (std::chrono::steady_clock::now() > deadline)
        {
            r.bTimedOut = true;
            ::kill(m_pid, SIGKILL);
        }
        // The 200 ms limit brings the loop back to the deadline check even when the child is
        // silent. After EINTR the zeroed revents make the loop below skip each stream.
        if (::poll(p, static_cast<nfds_t>(n), 200) < 0 && errno != EINTR)
            break;
        for (int k = 0; k < n; ++k)
        {
            // A stream closed with nothing left to read may report POLLHUP alone; the read then
            // returns 0 and the stream is retired.
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t got = ::read(p[k].fd, buf, sizeof buf);
            if (got > 0)
                sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            {
                // A pseudo-terminal reports EIO once the child has closed it.
                ::close(*fds[which[k]]);
                *fds[which[k]] = -1;
            }
        }
    }
    int nStatus = 0;
    ::waitpid(m_pid, &nStatus, 0);
    m_pid = -1;
    // Only one of the two fields is set: a child killed at the deadline has nSignal 9 and
    // nExitCode still -1.
    if (WIFEXITED(nStatus))
        r.nExitCode = WEXITSTATUS(nStatus);
    else if (WIFSIGNALED(nStatus))
        r.nSignal = WTERMSIG(nStatus);
    return r;
}

CProcessResult RunProcess(const std::string& strProgram, const std::vector<std::string>& args,
                          const CProcessOptions& options)
{
    CChildProcess child(strProgram, args, options);
    return child.Wait();
}

CProcessOptions AsNobody(const testsupport::CNobodyCopy& copy)
{
    std::vector<std::string> environment;
    for (char** p = environ; *p; ++p)
        environment.emplace_back(*p);
    return AsNobody(copy, std::move(environment));
}

CProcessOptions AsNobody(const testsupport::CNobodyCopy& copy,
                         std::vector<std::string> environment)
{
    CProcessOptions options;
    // Only RunUlvo looks at this; RunProcess runs the program it is given by name.
    options.strProgram = copy.Path();
    options.bOwnEnvironment = true;
    options.environment = copy.Environment(std::move(environment));
    options.inChild = []
    {
        if (!testsupport::BecomeNobody())
            ::_exit(126);
    };
    return options;
}

const std::string& UlvoPath()
{
    static const std::string strPath = ULVO_BINARY;
    return strPath;
}

CProcessResult RunUlvo(const std::vector<std::string>& args, const CProcessOptions& options)
{
    return RunProcess(options.strProgram.empty() ? UlvoPath() : options.strProgram, args, options);
}

std::string Describe(const CProcessResult& r)
{
    std::ostringstream s;
    s << "exit " << r.nExitCode << " signal " << r.nSignal << (r.bTimedOut ? " (timed out)" : "")
      << "\n--- stdout\n"
      << r.strOut << "--- stderr\n"
      << r.strErr << (r.strTerminal.empty() ? "" : "--- terminal\n") << r.strTerminal;
    return s.str();
}

std::string DriveOf(const testsupport::CLoopVolume& volume)
{
    // The table is read afresh first, so that a volume mounted since the last look has its letter.
    platform::RefreshVolumes();
    const char c = volume.Letter();
    return c ? std::string(1, c) + ":" : std::string();
}

std::vector<std::string> HeadlessEnvironment()
{
    // The '=' makes each prefix match a whole name: "DISPLAY=:0" is dropped, while
    // "QT_QPA_PLATFORMTHEME=x" stays.
    static const char* const kDropped[] = {
        "DISPLAY=",        "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "QT_QPA_PLATFORM_PLUGIN_PATH=",
        "QT_PLUGIN_PATH=", "XDG_SESSION_TYPE="};
    std::vector<std::string> env;
    for (char** p = environ; *p; ++p)
    {
        const std::string s = *p;
        bool bDrop = false;
        for (const char* pszDrop : kDropped)
            bDrop = bDrop || s.rfind(pszDrop, 0) == 0;
        if (!bDrop)
            env.push_back(s);
    }
    // Inherited values of these names were dropped above, so each appears once and no earlier
    // entry can win.
    env.push_back("QT_QPA_PLATFORM=no-such-platform");
    env.push_back("QT_QPA_PLATFORM_PLUGIN_PATH=/nonexistent/ulvo-test-plugins");
    env.push_back("QT_PLUGIN_PATH=/nonexistent/ulvo-test-plugins");
    return env;
}

} // namespace clitest

namespace clitest
{

std::string WithoutShortRunNote(const std::string& strErr)
{
    std::string out;
    std::size_t b = 0;
    while (b < strErr.size())
    {
        std::size_t e = strErr.find('\n', b);
        // The newline stays with its line, and a last line without one runs to the end: "a\nb" is
        // taken as "a\n" and then "b".
        e = e == std::string::npos ? strErr.size() : e + 1;
        const std::string strLine = strErr.substr(b, e - b);
        if (strLine.find(", too short to trust") == std::string::npos)
            out += strLine;
        b = e;
    }
    return out;
}

} // namespace clitest
