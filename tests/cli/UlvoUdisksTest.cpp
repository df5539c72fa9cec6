// SPDX-License-Identifier: GPL-3.0-or-later
// ulvo run as an unprivileged user on a loop volume, with the raw device
// reached through a private udisks and polkit: allowed by a rule, refused
// without one, and with no udisks on the bus; and the opener ulvo installs,
// cancelled while polkit's terminal agent prompts.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include <termios.h>

#include "cli/Authorization.h"
#include "core/Drive.h"
#include "core/RawRead.h"
#include "platform/RawOpenFallback.h"
#include "platform/Volumes.h"
#include "support/core/AsNobody.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/UdisksStack.h"
#include "udisks/UdisksOpener.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;
using clitest::CProcessOptions;
using clitest::CProcessResult;
using clitest::Describe;
using clitest::RunOnVolume;
using testsupport::CUdisksStack;

namespace
{

// A few files in two buckets, so the Estimation has series to time.
bool FillVolume(const std::string& strRoot)
{
    // Makes s0 to s7 of 700 bytes and l0 to l7 of 200,000 bytes. The sync after the loop pushes
    // them to the loop device, because the commands under test read the raw device and would not
    // see data still held in the page cache.
    for (int i = 0; i < 8; ++i)
    {
        std::ofstream small(fs::path(strRoot) / ("s" + std::to_string(i)), std::ios::binary);
        small << std::string(700, 's');
        std::ofstream large(fs::path(strRoot) / ("l" + std::to_string(i)), std::ios::binary);
        large << std::string(200000, 'l');
        if (!small || !large)
            return false;
    }
    ::sync();
    return true;
}

// A report with its figures masked, with the padding that their widths
// change: what stays is its lines, words and rules. Which tape generations
// a rate keeps streaming follows the rate, so the tape verdict's lists are
// masked as well.
std::string Layout(const std::string& strText)
{
    std::string strMasked = std::regex_replace(strText, std::regex(" *[0-9][0-9.,]* *"), "#");
    // The tape verdict's answers follow the rate, which differs from run to run.
    strMasked = std::regex_replace(
        strMasked,
        std::regex(": (full speed|streams by speed matching[^\n]*|stops and starts|below full "
                   "speed[^\n]*)\n"),
        ": ANSWER\n");
    strMasked = std::regex_replace(strMasked, std::regex("Fastest at full speed: [^\n]*"),
                                   "Fastest at full speed: ...");
    return std::regex_replace(strMasked, std::regex(" +"), " ");
}

// In a forked child: the terminal nSlave becomes the child's controlling
// terminal and its standard streams, and the child gives up root for nobody;
// it ends with 125 or 126 when it cannot.
void TerminalAsNobody(int nSlave)
{
    if (::setsid() < 0 || ::ioctl(nSlave, TIOCSCTTY, 0) != 0)
        ::_exit(125);
    for (int fd = 0; fd <= 2; ++fd)
        ::dup2(nSlave, fd);
    ::close(nSlave);
    if (!testsupport::BecomeNobody())
        ::_exit(126);
}

// ulvo as nobody with a terminal of its own (its controlling terminal and
// standard streams): what appeared on it, the exit code, and whether the
// terminal echoes again after it. The user at the terminal answers the
// password prompt with an end of input, or, given nSignalAtPrompt, ulvo
// alone gets that signal while the prompt is up.
struct CTerminalRun
{
    int nExitCode = -1;
    std::string strTerminal;
    pid_t pid = -1;
    bool bEchoAfter = false;
};

CTerminalRun RunOnTerminal(const std::string& strProgram, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment, int nSignalAtPrompt = 0)
{
    CTerminalRun run;
    std::vector<std::string> argv{strProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pArgs, pEnv;
    for (std::string& s : argv)
        pArgs.push_back(s.data());
    pArgs.push_back(nullptr);
    std::vector<std::string> env = environment;
    for (std::string& s : env)
        pEnv.push_back(s.data());
    pEnv.push_back(nullptr);
    int nMaster = -1, nSlave = -1;
    if (::openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr) != 0)
        return run;
    const testsupport::CChildVolumes volumes = testsupport::CChildVolumes::ForChild();
    run.pid = ::fork();
    if (run.pid == 0)
    {
        ::close(nMaster);
        if (!volumes.Enter())
            ::_exit(125);
        TerminalAsNobody(nSlave);
        ::execve(pArgs[0], pArgs.data(), pEnv.data());
        ::_exit(127);
    }
    ::close(nSlave);
    bool bAnswered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{nMaster, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = ::read(nMaster, buf, sizeof buf);
        if (n <= 0)
            break; // every holder of the terminal has gone
        run.strTerminal.append(buf, static_cast<std::size_t>(n));
        if (!bAnswered && run.strTerminal.find("Password: ") != std::string::npos)
            bAnswered = nSignalAtPrompt ? ::kill(run.pid, nSignalAtPrompt) == 0
                                        : ::write(nMaster, "\x04", 1) == 1;
    }
    termios t{};
    run.bEchoAfter = ::tcgetattr(nMaster, &t) == 0 && (t.c_lflag & ECHO) != 0;
    ::close(nMaster);
    int nStatus = 0;
    if (std::chrono::steady_clock::now() >= deadline)
        ::kill(run.pid, SIGKILL);
    ::waitpid(run.pid, &nStatus, 0);
    run.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return run;
}

// Whether a pkttyagent registered for nPid still runs.
bool AgentLeftFor(pid_t nPid)
{
    const std::string strMark = std::string("--process") + '\0' + std::to_string(nPid) + '\0';
    for (const auto& e : fs::directory_iterator("/proc"))
    {
        // A process may end while it is read: its file then reads short or fails.
        const int fd = ::open((e.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string strLine;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            strLine.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        if (strLine.rfind("pkttyagent", 0) == 0 && strLine.find(strMark) != std::string::npos)
            return true;
    }
    return false;
}

class UlvoUdisks : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::UdisksStackUnavailable().empty())
            return;
        s_pOwnVolumes = std::make_unique<testsupport::COwnVolumes>(); // for ulvo too
        s_pVolume = std::make_unique<testsupport::CLoopVolume>();
        if (!s_pVolume->Valid() || !FillVolume(s_pVolume->MountPoint()))
            return;
        const std::vector<std::string> devices{s_pVolume->Device()};
        s_pAllowed = std::make_unique<CUdisksStack>(
            testsupport::UdisksStackOptions{devices, testsupport::AllowOpenRule("nobody"), true});
        s_pNoRule = std::make_unique<CUdisksStack>(
            testsupport::UdisksStackOptions{devices, {}, true});
        s_pNoUdisks = std::make_unique<CUdisksStack>(
            testsupport::UdisksStackOptions{devices, {}, false});
        s_pCopy = std::make_unique<testsupport::CNobodyCopy>(clitest::UlvoPath());
    }
    // ulvo image of the suite's volume as nobody on a terminal of its own,
    // under the stack whose policy asks for a password; nSignal as for
    // RunOnTerminal.
    static CTerminalRun ImageOnTerminal(int nSignal = 0)
    {
        std::vector<std::string> env = clitest::HeadlessEnvironment();
        env.push_back(s_pNoRule->Environment());
        const std::string strDrive = clitest::DriveOf(*s_pVolume);
        EXPECT_FALSE(strDrive.empty());
        return RunOnTerminal(s_pCopy->Path(), {"image", strDrive, "--no-store"},
                             s_pCopy->Environment(env), nSignal);
    }
    static void TearDownTestSuite()
    {
        s_pCopy.reset();
        s_pNoUdisks.reset();
        s_pNoRule.reset();
        s_pAllowed.reset();
        s_pVolume.reset();
        s_pOwnVolumes.reset();
    }
    void SetUp() override
    {
        const std::string strWhy = testsupport::UdisksStackUnavailable();
        if (!strWhy.empty())
            GTEST_SKIP() << strWhy;
        ASSERT_TRUE(s_pVolume && s_pVolume->Valid()) << (s_pVolume ? s_pVolume->Error() : "");
        for (const CUdisksStack* p : {s_pAllowed.get(), s_pNoRule.get(), s_pNoUdisks.get()})
            ASSERT_TRUE(p->Valid()) << p->Error();
        ASSERT_FALSE(s_pCopy->Path().empty()) << "no copy of ulvo that nobody can run";
    }

    // ulvo as nobody, its system bus the stack's, with no terminal.
    static CProcessResult AsNobody(const CUdisksStack& stack, const std::string& strCommand,
                                   std::string* pDrive)
    {
        std::vector<std::string> environment = clitest::HeadlessEnvironment();
        environment.push_back(stack.Environment());
        const CProcessOptions options = clitest::AsNobody(*s_pCopy, std::move(environment));
        return RunOnVolume(
            *s_pVolume, [&](const std::string& d) { return std::vector<std::string>{strCommand, d, "--no-store"}; },
            pDrive, options);
    }

    static inline std::unique_ptr<testsupport::COwnVolumes> s_pOwnVolumes;
    static inline std::unique_ptr<testsupport::CLoopVolume> s_pVolume;
    static inline std::unique_ptr<CUdisksStack> s_pAllowed, s_pNoRule, s_pNoUdisks;
    static inline std::unique_ptr<testsupport::CNobodyCopy> s_pCopy;
};

TEST_F(UlvoUdisks, AllowedByARuleTheReportsAreRootsLayout)
{
    for (const char* pszCommand : {"image", "estimate"})
    {
        std::string strDrive;
        const CProcessResult root = RunOnVolume(
            *s_pVolume,
            [&](const std::string& d) { return std::vector<std::string>{pszCommand, d}; },
            &strDrive);
        ASSERT_EQ(root.nExitCode, 0) << pszCommand << "\n" << Describe(root);
        const CProcessResult user = AsNobody(*s_pAllowed, pszCommand, &strDrive);
        EXPECT_EQ(user.nExitCode, 0) << pszCommand << "\n" << Describe(user);
        // The volume's lost+found is root's alone: the Estimation's survey
        // says it could not read it, as it must for a folder it left out.
        EXPECT_EQ(clitest::WithoutShortRunNote(user.strErr),
                  std::string(pszCommand) == "estimate" ? "ulvo: 1 folder could not be read.\n"
                                                        : "");
        EXPECT_EQ(Layout(user.strOut), Layout(root.strOut)) << pszCommand;
    }
}

TEST_F(UlvoUdisks, RefusedTheReasonSaysWhatUdisksAnswered)
{
    const struct
    {
        const char* pszCase;
        const CUdisksStack* pStack;
        platform::OpenRefusal nRefusal;
        const char* pszReason; // part of the line
    } cases[] = {
        {"no rule, no terminal", s_pNoRule.get(), platform::OpenRefusal::NeedsAuthorization,
         "needs authorization through udisks"},
        {"no udisks on the bus", s_pNoUdisks.get(), platform::OpenRefusal::NoService,
         "needs root or membership of the disk group"},
    };
    for (const auto& c : cases)
    {
        std::string strDrive;
        const CProcessResult r = AsNobody(*c.pStack, "image", &strDrive);
        // The expected line is built with the program's own DescribeReadFailure, and pszReason
        // then pins part of its wording, so a refusal described with the wrong text cannot pass by
        // agreeing with itself.
        CReadFailure why;
        why.nStage = CReadFailure::kOpen;
        why.nErrno = EACCES;
        why.strDevice = s_pVolume->Device();
        why.refusal.nKind = c.nRefusal;
        const std::string strReason = DescribeReadFailure(why);
        EXPECT_NE(strReason.find(c.pszReason), std::string::npos) << strReason;
        EXPECT_EQ(r.nExitCode, 4) << c.pszCase << "\n" << Describe(r);
        EXPECT_EQ(r.strOut, "") << c.pszCase;
        EXPECT_EQ(r.strErr, "ulvo: Problem during the sequential test\nulvo: " + strReason + "\n")
            << c.pszCase;
    }
}

TEST_F(UlvoUdisks, OnATerminalThePromptAppearsThereAndItsAnswerIsTheReason)
{
    const CTerminalRun run = ImageOnTerminal();
    EXPECT_NE(run.strTerminal.find("AUTHENTICATING FOR org.freedesktop.udisks2.open-device"),
              std::string::npos)
        << run.strTerminal;
    EXPECT_EQ(run.nExitCode, 4) << run.strTerminal;
    // No progress line before the prompt (npos when none at all), and the
    // refusal is the last word.
    EXPECT_LT(run.strTerminal.find("Password: "), run.strTerminal.find("Image test"))
        << run.strTerminal;
    const std::string strLast = "ulvo: raw access to " + s_pVolume->Device() +
                                ": authorization was refused\r\n";
    EXPECT_GE(run.strTerminal.size(), strLast.size());
    EXPECT_EQ(run.strTerminal.substr(run.strTerminal.size() - std::min(run.strTerminal.size(), strLast.size())),
              strLast);
    EXPECT_FALSE(AgentLeftFor(run.pid));
}

TEST_F(UlvoUdisks, InterruptedAtThePromptItEndsItsAgentAndLeavesTheTerminalEchoing)
{
    const CTerminalRun run = ImageOnTerminal(SIGINT);
    ASSERT_NE(run.strTerminal.find("Password: "), std::string::npos) << run.strTerminal;
    EXPECT_EQ(run.nExitCode, 130) << run.strTerminal;
    EXPECT_TRUE(run.bEchoAfter) << run.strTerminal;
    EXPECT_FALSE(AgentLeftFor(run.pid));
}

// What the device layer got from udisks for nobody: its access mode and
// O_DIRECT, and a direct read's behaviour, as one line.
std::string DescriptorAsNobody(const CUdisksStack& stack, const std::string& strDevice)
{
    const std::string strEnv = stack.Environment();
    // Cuts at the first '=' only, since a bus address has its own: "NAME=unix:path=/x" gives
    // "unix:path=/x".
    const std::string strAddress = strEnv.substr(strEnv.find('=') + 1);
    const testsupport::CNobodyResult r = testsupport::RunAsNobody(
        [&]() -> std::string
        {
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", strAddress.c_str(), 1);
            udisks::CUdisksOpener opener({});
            platform::InstallRawOpenFallback(&opener);
            // Precondition for the rest: if nobody could open the device directly, the descriptor
            // would prove nothing about udisks.
            if (::open(strDevice.c_str(), O_RDONLY) >= 0 || errno != EACCES)
                return "nobody may open the device directly";
            // The device layer opens by drive letter, so the volume list is refreshed and searched
            // for the letter that belongs to strDevice.
            platform::RefreshVolumes();
            char cLetter = 0;
            for (const platform::VolumeInfo& v : platform::CurrentVolumes())
                if (v.strDevice == strDevice)
                    cLetter = v.cLetter;
            int nErr = 0;
            const platform::Handle h = platform::DeviceBackend().Open(
                std::string("\\\\.\\") + cLetter + ":", platform::Access::Read, &nErr);
            if (h == platform::kInvalidHandle)
                return "refused, errno " + std::to_string(nErr);
            // Access mode and O_DIRECT are status flags of the open file, while close-on-exec
            // belongs to the descriptor, hence two queries.
            const int nFlags = ::fcntl(h, F_GETFL);
            const int nFd = ::fcntl(h, F_GETFD);
            // Direct I/O needs buffer, offset and length aligned; 4096 satisfies block sizes up to
            // that.
            alignas(4096) static unsigned char buffer[8192];
            const bool bAligned = ::pread(h, buffer, 4096, 4096) == 4096;
            // Address, length and offset are all misaligned here. EINVAL shows that O_DIRECT is in
            // force and not merely reported by the flags.
            const bool bUnaligned = ::pread(h, buffer + 1, 511, 1) < 0 && errno == EINVAL;
            return std::string((nFlags & O_ACCMODE) == O_RDONLY ? "read-only" : "WRITABLE") +
                   ((nFlags & O_DIRECT) ? " direct" : " buffered") +
                   ((nFd & FD_CLOEXEC) ? " cloexec" : " inherited") +
                   (bAligned ? " aligned-read" : " aligned-read-failed") +
                   (bUnaligned ? " unaligned-refused" : " unaligned-accepted");
        });
    return r.strOut;
}

// How the opener answered, as a word.
const char* RefusalWord(platform::OpenRefusal nKind)
{
    switch (nKind)
    {
    case platform::OpenRefusal::None: return "opened";
    case platform::OpenRefusal::NoService: return "no-service";
    case platform::OpenRefusal::NeedsAuthorization: return "needs-authorization";
    case platform::OpenRefusal::Refused: return "refused";
    case platform::OpenRefusal::Dismissed: return "dismissed";
    case platform::OpenRefusal::Cancelled: return "cancelled";
    case platform::OpenRefusal::ServiceError: return "service-error";
    }
    return "?";
}

// The opener as ulvo installs it (pkttyagent started on its terminal, ended
// after a withdrawn request), in a child as nobody on a terminal of its own:
// its first open is stopped once the password prompt is up, its second is
// answered with an end of input. The child's account of both, one line.
std::string CancelAtTheTerminalPrompt(const CUdisksStack& stack, const std::string& strDevice)
{
    const std::string strEnv = stack.Environment();
    udisks::COpenerSettings settings;
    settings.canAsk = cli::StartTerminalAgent;
    settings.withdrawn = cli::EndTerminalAgent;
    int nMaster = -1, nSlave = -1, stop[2], result[2];
    if (::openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr) != 0)
        return "no terminal";
    if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close(nMaster);
        TerminalAsNobody(nSlave);
        // The child's only thread: the agent it starts finds the bus here.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", strEnv.substr(strEnv.find('=') + 1).c_str(), 1);
        udisks::CUdisksOpener opener(settings);
        const auto Open = [&](bool bStoppable)
        {
            platform::RawOpenPolicy policy;
            policy.bMayAsk = true;
            policy.stop = [&] {
                pollfd p{stop[0], POLLIN, 0};
                return bStoppable && ::poll(&p, 1, 0) == 1;
            };
            platform::OpenRefusalInfo why;
            const platform::Handle h = opener.OpenForReading(strDevice, policy, &why);
            if (h != platform::kInvalidHandle)
                ::close(h);
            return why.nKind;
        };
        std::string strOut = std::string("first ") + RefusalWord(Open(true));
        termios t{};
        strOut += AgentLeftFor(::getpid()) ? ", agent stays" : ", agent ended";
        strOut += ::tcgetattr(STDIN_FILENO, &t) == 0 && (t.c_lflag & ECHO) ? ", echo on" : ", echo off";
        strOut += std::string("; second ") + RefusalWord(Open(false));
        cli::EndTerminalAgent();
        const bool bWritten = ::write(result[1], strOut.data(), strOut.size()) ==
                              static_cast<ssize_t>(strOut.size());
        ::_exit(bWritten ? 0 : 1);
    }
    ::close(nSlave);
    ::close(stop[0]);
    ::close(result[1]);
    // The user's side of the terminal: the first prompt is left to the stop,
    // the second gets an end of input.
    std::string strTerminal, strResult;
    int nPrompts = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd p[2]{{nMaster, POLLIN, 0}, {result[0], POLLIN, 0}};
        if (::poll(p, 2, 100) <= 0)
            continue;
        char buf[4096];
        if (p[1].revents)
        {
            const ssize_t n = ::read(result[0], buf, sizeof buf);
            if (n <= 0)
                break;
            strResult.append(buf, static_cast<std::size_t>(n));
        }
        if (p[0].revents & POLLIN)
        {
            const ssize_t n = ::read(nMaster, buf, sizeof buf);
            if (n > 0)
                strTerminal.append(buf, static_cast<std::size_t>(n));
        }
        for (std::size_t at = 0, k = 0; (at = strTerminal.find("Password: ", at)) != std::string::npos; ++k, ++at)
            if (static_cast<int>(k) == nPrompts)
            {
                ++nPrompts;
                const bool bSent = nPrompts == 1 ? ::write(stop[1], "s", 1) == 1
                                                 : ::write(nMaster, "\x04", 1) == 1;
                if (!bSent)
                    return "cannot answer";
            }
    }
    ::close(stop[1]);
    ::close(result[0]);
    ::close(nMaster);
    if (std::chrono::steady_clock::now() >= deadline)
        ::kill(pid, SIGKILL);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    return strResult.empty() ? "no answer after " + std::to_string(nPrompts) +
                                   " prompts; the terminal showed:\n" + strTerminal
                             : strResult;
}

TEST_F(UlvoUdisks, ACancelledOpenEndsTheTerminalPromptAndTheNextOpenIsAskedAtOnce)
{
    EXPECT_EQ(CancelAtTheTerminalPrompt(*s_pNoRule, s_pVolume->Device()),
              "first cancelled, agent ended, echo on; second refused");
}

TEST_F(UlvoUdisks, TheDescriptorIsReadOnlyWithDirectIo)
{
    EXPECT_EQ(DescriptorAsNobody(*s_pAllowed, s_pVolume->Device()),
              "read-only direct cloexec aligned-read unaligned-refused");
    // Errno 13 is EACCES: without a rule the caller sees the same error as from a plain refused
    // open.
    EXPECT_EQ(DescriptorAsNobody(*s_pNoRule, s_pVolume->Device()), "refused, errno 13");
}

} // namespace
