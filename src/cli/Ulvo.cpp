#include "cli/Ulvo.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "core/SharedState.h"

namespace cli
{

namespace
{

volatile std::sig_atomic_t g_nStopSignal = 0;

// Only lock-free stores here; the test loops poll g_bCancel and end within
// about a second. A second Ctrl-C meets the default action and ends at once.
extern "C" void OnStopSignal(int nSignal)
{
    g_nStopSignal = nSignal;
    g_bCancel.store(true);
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
    InstallSignals();
    g_bCancel = false;
    if (!AllocateReadBuffer())
    {
        WriteAll(STDERR_FILENO, "ulvo: cannot allocate the read buffer\n");
        return kExitTestFailed;
    }

    CCommandOutput out;
    int nExit = kExitOk;
    switch (options.nCommand)
    {
    case ECommand::kDrives:
        nExit = RunDrives(options, &out);
        break;
    case ECommand::kImage:
        nExit = RunImage(options, &out);
        break;
    case ECommand::kEstimate:
        nExit = RunEstimate(options, &out);
        break;
    case ECommand::kReal:
        nExit = RunReal(options, &out);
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
