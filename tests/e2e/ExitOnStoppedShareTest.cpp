// SPDX-License-Identifier: GPL-3.0-or-later
// The real ostrevane program, under its own X server and driven by real keys,
// reaches the drive page while a network share's server sleeps (SIGSTOP), so
// a helper process asked about the share (its space, once network drives are
// ticked) hangs. File > Exit must end the program while the server still sleeps;
// the helper it gave up is killed, left to the kernel, and ends after the resume.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/core/HelperWatch.h"
#include "support/core/OwnVolumes.h"
#include "support/core/SshfsServer.h"
#include "UlvoProcess.h"

namespace
{

bool PollFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

bool Xdotool(const std::string& strArgs)
{
    return std::system(("xdotool " + strArgs + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of the test's own on a free display, ended with the test.
class CXServer
{
public:
    CXServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::close(fds[0]);
            const std::string strFd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", strFd.c_str(), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[16] = {};
        const ssize_t n = m_pid > 0 ? ::read(fds[0], buf, sizeof buf - 1) : -1;
        ::close(fds[0]);
        if (n > 0)
            m_strDisplay = ":" + std::to_string(std::strtol(buf, nullptr, 10));
    }
    ~CXServer()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_strDisplay; }

private:
    pid_t m_pid = -1;
    std::string m_strDisplay;
};

// Whether a SIGKILL waits for the process (it sleeps in the kernel).
bool KillPending(pid_t nPid)
{
    std::ifstream status("/proc/" + std::to_string(nPid) + "/status");
    for (std::string strLine; std::getline(status, strLine);)
        if (strLine.rfind("ShdPnd:", 0) == 0 || strLine.rfind("SigPnd:", 0) == 0)
            if (std::stoull(strLine.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1)))
                return true;
    return false;
}

class ExitOnStoppedShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "Xvfb or xdotool is missing";
#if defined(__SANITIZE_THREAD__)
        // On a real X display the system's Qt, which is not built for the
        // thread sanitizer, starts its D-Bus thread, and the sanitizer stops
        // the window at once on Qt's own hand-overs. The program's threads
        // are checked under this build by the offscreen window tests.
        GTEST_SKIP() << "the real X platform under the thread sanitizer";
#endif
    }

    // Starts the window, moves the wizard that opens by itself to Step 2 by
    // keys, and ticks network drives.
    std::unique_ptr<clitest::CChildProcess> StartOnDrivePage(const CXServer& x)
    {
        clitest::CProcessOptions options;
        options.nDeadlineSeconds = 20; // a guard for the exit, counted from Wait()
        options.bOwnEnvironment = true;
        options.environment = {"DISPLAY=" + x.Display(), "HOME=/root",
                               std::string("PATH=") + std::getenv("PATH"),
                               "LSAN_OPTIONS=suppressions=" OSTREVANE_XCB_LSAN_SUPP};
        // The runs it records go to the tests' own results database.
        for (const char* pName : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "XDG_DATA_HOME"})
            if (const char* pValue = std::getenv(pName))
                options.environment.push_back(std::string(pName) + "=" + pValue);
        const testsupport::CChildVolumes volumes = testsupport::CChildVolumes::ForChild();
        options.inChild = [volumes] { volumes.Enter(); };
        auto pChild = std::make_unique<clitest::CChildProcess>(OSTREVANE_BINARY,
                                                               std::vector<std::string>{}, options);
        EXPECT_TRUE(PollFor([] { return Xdotool("search --onlyvisible --name '^Step 1$'"); },
                            std::chrono::seconds(30)));
        EXPECT_TRUE(
            Xdotool("search --onlyvisible --name '^Step 1$' windowfocus --sync key Return"));
        // The drive list has the focus on arrival; Tab reaches the check box
        // of the network drives, and Space ticks it, as an operator would.
        EXPECT_TRUE(PollFor([] { return Xdotool("search --onlyvisible --name '^Step 2$'"); },
                            std::chrono::seconds(30)));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(Xdotool("search --onlyvisible --name '^Step 2$' windowfocus --sync key Tab"));
        EXPECT_TRUE(Xdotool("key space"));
        return pChild;
    }

    // Cancels the wizard and chooses File > Exit in the window.
    static void ExitByKeys()
    {
        EXPECT_TRUE(PollFor([] { return Xdotool("search --onlyvisible --name '^Step 2$'"); },
                            std::chrono::seconds(30)));
        Xdotool("search --onlyvisible --name '^Step 2$' windowfocus --sync");
        EXPECT_TRUE(Xdotool("key Escape"));
        EXPECT_TRUE(PollFor([] { return !Xdotool("search --onlyvisible --name '^Step 2$'"); },
                            std::chrono::seconds(20)));
        Xdotool("search --onlyvisible --name '^Ostrevane$' windowfocus --sync");
        Xdotool("key alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Xdotool("key x");
    }

    testsupport::COwnVolumes m_own;
    testsupport::CSshfsServer m_server;
};

TEST_F(ExitOnStoppedShareTest, ExitEndsTheWindowWhileAHelperHangsOnTheShare)
{
    ASSERT_TRUE(m_server.Valid()) << m_server.Error();
    ASSERT_TRUE(m_server.Mount("export", m_server.Dir() + "/mnt", "dir_cache=no"));
    const CXServer x;
    ASSERT_FALSE(x.Display().empty());
    ::setenv("DISPLAY", x.Display().c_str(), 1);

    m_server.Stop();
    auto pChild = StartOnDrivePage(x);
    std::vector<pid_t> helpers;
    PollFor(
        [&]
        {
            helpers = testsupport::HelpersBelow(pChild->Pid());
            return !helpers.empty();
        },
        std::chrono::seconds(30));
    ASSERT_FALSE(helpers.empty()) << "no helper started for the sleeping share";
    ExitByKeys();
    // The exit came while a helper still hung on the share.
    EXPECT_FALSE(std::all_of(helpers.begin(), helpers.end(), testsupport::ProcessEnded));
    const clitest::CProcessResult r = pChild->Wait();
    // Still asleep: the window did not wait for it.
    EXPECT_FALSE(r.bTimedOut) << r.strErr;
    EXPECT_EQ(r.nSignal, 0) << r.strErr;
    EXPECT_EQ(r.nExitCode, 0) << r.strErr;
    for (const pid_t nHelper : helpers)
        EXPECT_TRUE(testsupport::ProcessEnded(nHelper) || KillPending(nHelper)) << nHelper;

    // Resumed, the killed helpers end, and a second run works as usual.
    m_server.Resume();
    for (const pid_t nHelper : helpers)
        EXPECT_TRUE(PollFor([nHelper] { return testsupport::ProcessEnded(nHelper); },
                            std::chrono::seconds(60)))
            << nHelper;
    auto pSecond = StartOnDrivePage(x);
    EXPECT_TRUE(PollFor([&] { return testsupport::HelpersBelow(pSecond->Pid()).empty(); },
                        std::chrono::seconds(30)));
    ExitByKeys();
    const clitest::CProcessResult r2 = pSecond->Wait();
    EXPECT_FALSE(r2.bTimedOut) << r2.strErr;
    EXPECT_EQ(r2.nExitCode, 0) << r2.strErr;
}

} // namespace
