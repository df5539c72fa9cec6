#include "cli/Ulvo.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "core/RunContext.h"

namespace cli
{

namespace
{

volatile std::sig_atomic_t g_nStopSignal = 0;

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
    g_nStopSignal = nSignal;
    if (CRunContext* pRun = g_pStopRun.load())
        pRun->Cancel();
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
}

void WriteAll(int fd, const std::string& strText)
{
    std::size_t nDone = 0;
    while (nDone < strText.size())
    {
        const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n <= 0)
            return; // a closed pipe: nothing better to do
        nDone += static_cast<std::size_t>(n);
    }
}

} // namespace

int UlvoMain(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CParseResult parsed = ParseOptions(args);
    if (!parsed.bOk)
    {
        WriteAll(STDERR_FILENO, "ulvo: " + parsed.strError + "\n" + UsageText());
        return kExitUsage;
    }
    const CUlvoOptions& options = parsed.options;
    if (options.nCommand == ECommand::kHelp)
    {
        WriteAll(STDOUT_FILENO, HelpText());
        return kExitOk;
    }
    if (options.nCommand == ECommand::kVersion)
    {
        WriteAll(STDOUT_FILENO, VersionText());
        return kExitOk;
    }

    // A closed output pipe shows as a failed write, not as a killed program.
    std::signal(SIGPIPE, SIG_IGN);
    const CRunContextPtr pRun = CRunContext::Create();
    if (!pRun)
    {
        WriteAll(STDERR_FILENO, "ulvo: cannot allocate the read buffer\n");
        return kExitTestFailed;
    }
    g_pStopRun.store(pRun.get());
    g_pRun = pRun;
    InstallSignals();

    CCommandOutput out;
    int nExit = kExitOk;
    switch (options.nCommand)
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
        WriteAll(STDERR_FILENO, nSignal == SIGTERM ? "ulvo: terminated\n" : "ulvo: interrupted\n");
        return kExitSignalBase + nSignal;
    }
    WriteAll(STDOUT_FILENO, out.strOut);
    WriteAll(STDERR_FILENO, out.strErr);
    return nExit;
}

} // namespace cli
