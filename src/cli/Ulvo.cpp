// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Ulvo.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "cli/Authorization.h"
#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/Recording.h"
#include "cli/RunRecord.h"
#include "cli/Target.h"
#include "core/NetworkCalls.h"
#include "core/RunContext.h"
#include "platform/ShownName.h"

namespace cli
{

namespace
{

volatile std::sig_atomic_t g_nStopSignal = 0;
// Who says the run was stopped: the main path, or the watchdog.
std::atomic<bool> g_bStopReported{false};
volatile std::sig_atomic_t g_bStderrTerminal = 0;
timer_t g_watchdog{};
volatile std::sig_atomic_t g_bWatchdog = 0;
// How long a stopped run may take to end by itself.
constexpr long kWatchdogNanoseconds = 900'000'000;

bool g_bStdoutClosed = false; // closed when the program started

// Async-signal-safe. bMidLine: a progress line may still stand on the terminal.
void ReportStop(bool bMidLine)
{
    if (g_bStopReported.exchange(true))
        return;
    static const char kTerminated[] = "ulvo: terminated\n";
    static const char kInterrupted[] = "ulvo: interrupted\n";
    ssize_t n = 0;
    if (bMidLine && g_bStderrTerminal)
        n = ::write(STDERR_FILENO, "\n", 1);
    if (g_nStopSignal == SIGTERM)
        n = ::write(STDERR_FILENO, kTerminated, sizeof kTerminated - 1);
    else
        n = ::write(STDERR_FILENO, kInterrupted, sizeof kInterrupted - 1);
    static_cast<void>(n);
}

// The run the stop signals cancel. Its context stays alive until the next
// run replaces it (g_pRun), so a signal that comes as a run ends still finds it.
std::atomic<CRunContext*> g_pStopRun{nullptr};
CRunContextPtr g_pRun;
static_assert(std::atomic<CRunContext*>::is_always_lock_free);

// Only lock-free loads and stores here; the test loops poll the run's cancel
// flag and end within about a second. A second Ctrl-C meets the default
// action and ends at once.
extern "C" void OnStopSignal(int nSignal)
{
    const int nErrno = errno;
    g_nStopSignal = nSignal;
    if (CRunContext* pRun = g_pStopRun.load())
        pRun->Cancel();
    if (g_bWatchdog)
    {
        itimerspec t{};
        t.it_value.tv_nsec = kWatchdogNanoseconds;
        ::timer_settime(g_watchdog, 0, &t, nullptr);
    }
    errno = nErrno;
}

// The stopped run did not end in time: some call it waits for does not
// return. What it has not printed yet is not printed.
extern "C" void OnWatchdog(int)
{
    ReportStop(true);
    ::_exit(kExitSignalBase + static_cast<int>(g_nStopSignal));
}

void InstallSignals()
{
    struct sigaction sa
    {
    };
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // Restarted calls, so no read or listing of the core sees EINTR as a
    // failure; the cancel flag ends the loops instead.
    sa.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A log beyond the file-size limit is a failed write to roll back, not a
    // reason to die halfway through it.
    std::signal(SIGXFSZ, SIG_IGN);

    struct sigaction watchdog
    {
    };
    watchdog.sa_handler = OnWatchdog;
    sigemptyset(&watchdog.sa_mask);
    sigaction(SIGALRM, &watchdog, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (::timer_create(CLOCK_MONOTONIC, &event, &g_watchdog) == 0)
        g_bWatchdog = 1;
    g_bStderrTerminal = ::isatty(STDERR_FILENO) == 1 ? 1 : 0;
}

void DisarmWatchdog()
{
    if (!g_bWatchdog)
        return;
    g_bWatchdog = 0;
    const itimerspec t{};
    ::timer_settime(g_watchdog, 0, &t, nullptr);
}

// A standard stream closed when the program started gets /dev/null, so no
// file the run opens takes its number and receives the result.
void GuardStandardStreams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (fd == STDOUT_FILENO)
            g_bStdoutClosed = true;
        const int n = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd)
        {
            ::dup2(n, fd);
            ::close(n);
        }
    }
}

void WriteAll(int fd, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n <= 0)
            return; // standard error: nowhere left to say it
        nDone += static_cast<std::size_t>(n);
    }
}

// The reader of standard output has gone: end quietly, by SIGPIPE, as other
// command-line tools do (a shell shows 141).
[[noreturn]] void EndBySigpipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGPIPE);
    ::_exit(kExitSignalBase + SIGPIPE);
}

// Writes the result and closes standard output, so a failure that only the
// close reports (a file on a network share) is seen too. Answers the errno
// of the failure, 0 when all of it was written.
int WriteResult(const std::string& strText)
{
    if (g_bStdoutClosed)
        return strText.empty() ? 0 : EBADF;
    // Each piece waits for room in poll, which a stop interrupts (a write is
    // restarted), and is small enough that the write after it does not wait.
    constexpr std::size_t kPiece = PIPE_BUF;
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&p, 1, -1) < 0)
        {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return errno;
        }
        const ssize_t n = ::write(STDOUT_FILENO, strText.data() + nDone,
                                  std::min(kPiece, strText.size() - nDone));
        if (n > 0)
            nDone += static_cast<std::size_t>(n);
        else if (n == 0)
            return EIO;
        else if (errno != EINTR && errno != EAGAIN) // EAGAIN: left non-blocking by our caller
            return errno;
    }
    if (::close(STDOUT_FILENO) != 0 && errno != EINTR)
        return errno;
    return 0;
}

// Prints what a command left, and answers the exit code.
int Print(const std::string& strOut, const std::string& strErr, int nExit)
{
    const int nErr = WriteResult(strOut);
    WriteAll(STDERR_FILENO, strErr);
    if (nErr == EPIPE)
        EndBySigpipe();
    if (nErr != 0)
    {
        WriteAll(STDERR_FILENO, std::string("ulvo: write error: ") + std::strerror(nErr) + "\n");
        return kExitWriteFailed;
    }
    return nExit;
}

} // namespace

int UlvoMain(int argc, char** argv)
{
    GuardStandardStreams();
    // A closed output pipe shows as a failed write, which ends the program
    // by the signal only once it is known to be standard output's.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CParseResult parsed = ParseOptions(args);
    if (!parsed.bOk)
    {
        WriteAll(STDERR_FILENO,
                 "ulvo: " + platform::ShownName(parsed.strError) + "\n" + UsageText());
        return kExitUsage;
    }
    CUlvoOptions options = parsed.options;
    if (options.nCommand == ECommand::kHelp)
        return Print(HelpText(), {}, kExitOk);
    if (options.nCommand == ECommand::kVersion)
        return Print(VersionText(), {}, kExitOk);

    if (IsStoreCommand(options.nCommand))
    {
        CCommandOutput out;
        int nExit = kExitOk;
        switch (options.nCommand)
        {
        case ECommand::kHistory:
            nExit = RunHistory(options, &out);
            break;
        case ECommand::kCompare:
            nExit = RunCompare(options, &out);
            break;
        case ECommand::kImport:
            nExit = RunImport(options, &out);
            break;
        default:
            nExit = RunReport(options, &out);
            break;
        }
        return Print(out.strOut, out.strErr, nExit);
    }
    if (options.dNetworkTimeout > 0)
    {
        const auto timeout = std::chrono::milliseconds(std::llround(options.dNetworkTimeout * 1000));
        SetNetworkDeadlines({timeout, timeout});
    }
    const CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
    {
        WriteAll(STDERR_FILENO, "ulvo: cannot allocate the read buffer\n");
        return kExitTestFailed;
    }
    g_pStopRun.store(pRun.get());
    g_pRun = pRun;
    InstallSignals();
    InstallRawAuthorization();

    CCommandOutput out;
    int nExit = kExitOk;
    const std::string strStartTime = UtcNow();
    // A test's volume may be named by a mount point or a device: its letter.
    if (options.nCommand != ECommand::kDrives)
        nExit = ResolveVolume(parsed.options, &options, &out);
    if (nExit == kExitOk && options.nCommand != ECommand::kDrives)
        nExit = CheckLogBeforeRun(options, pRun, &out);
    switch (nExit == kExitOk ? options.nCommand : ECommand::kNone)
    {
    case ECommand::kDrives:
        nExit = RunDrives(options, pRun, &out);
        break;
    case ECommand::kImage:
        nExit = RunImage(options, pRun, &out);
        break;
    case ECommand::kEstimate:
        nExit = RunEstimate(options, pRun, &out);
        break;
    case ECommand::kReal:
        nExit = RunReal(options, pRun, &out);
        break;
    default:
        break;
    }
    // A stop after the run had finished leaves its result standing.
    if (nExit == kInterrupted)
    {
        const int nSignal = g_nStopSignal ? static_cast<int>(g_nStopSignal) : SIGINT;
        g_nStopSignal = nSignal;
        ReportStop(false);
        return kExitSignalBase + nSignal;
    }
    nExit = Print(out.strOut, out.strErr, nExit);
    DisarmWatchdog();
    // Recorded once the result is out: a database that cannot take it delays
    // and changes nothing of what the run printed, and says why.
    const bool bTest = options.nCommand == ECommand::kImage ||
                       options.nCommand == ECommand::kEstimate ||
                       options.nCommand == ECommand::kReal;
    if (bTest && !options.bNoStore)
        WriteAll(STDERR_FILENO, RecordRun(options, out, nExit, strStartTime));
    return nExit;
}

} // namespace cli
