// SPDX-License-Identifier: GPL-3.0-or-later
// What ulvo does when its result or its log cannot be written: standard
// output full, closed, or a pipe nobody reads; a --log that is no regular
// file, lies on a full volume, or on a share whose server stopped answering.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/EventLog.h"
#include "cli/LogFile.h"
#include "support/core/FullVolume.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/SshfsServer.h"
#include "support/core/TempTree.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;
using clitest::CProcessOptions;
using clitest::CProcessResult;
using clitest::Describe;
using clitest::DriveOf;
using clitest::RunOnVolume;

namespace
{

const std::string kRealResult = "-> Result of the 'Real Test' for the drive ";

// The file type of a path, not following a last symbolic link; 0 when absent.
mode_t TypeOf(const std::string& strPath)
{
    struct stat st
    {
    };
    return ::lstat(strPath.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Whether the child has ended (it is a zombie until Wait reaps it).
bool HasEnded(pid_t nPid)
{
    std::ifstream in("/proc/" + std::to_string(nPid) + "/stat");
    std::string strLine;
    std::getline(in, strLine);
    const std::size_t nEnd = strLine.rfind(')');
    return nEnd == std::string::npos || strLine.substr(nEnd + 1, 3) == " Z ";
}

// Whether a task of the process or of one below it sleeps in a kernel
// function whose name holds one of the words (a FUSE request, a pipe write).
bool WaitsIn(pid_t nPid, const std::vector<std::string>& words)
{
    std::vector<pid_t> todo{nPid};
    std::vector<pid_t> all;
    while (!todo.empty())
    {
        const pid_t n = todo.back();
        todo.pop_back();
        all.push_back(n);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec))
        {
            std::ifstream stat(e.path() / "stat");
            std::string strLine;
            std::getline(stat, strLine);
            const std::size_t nEnd = strLine.rfind(')');
            if (nEnd == std::string::npos)
                continue;
            char cState = 0;
            int nParent = 0;
            if (std::sscanf(strLine.c_str() + nEnd + 1, " %c %d", &cState, &nParent) == 2 &&
                nParent == n)
                todo.push_back(std::stoi(e.path().filename().string()));
        }
    }
    for (const pid_t n : all)
    {
        std::error_code ec;
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(n) + "/task", ec))
        {
            std::ifstream in(t.path() / "wchan");
            std::string strWait;
            std::getline(in, strWait);
            for (const std::string& strWord : words)
                if (strWait.find(strWord) != std::string::npos)
                    return true;
        }
    }
    return false;
}

// Waits, a bounded time, until the child sleeps in one of those functions.
bool WaitUntilIn(const clitest::CChildProcess& child, const std::vector<std::string>& words)
{
    for (int i = 0; i < 600 && !HasEnded(child.Pid()); ++i)
    {
        if (WaitsIn(child.Pid(), words))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A run on the test's volume, in the test's own table.
template <class F>
CProcessResult RunOnData(const testsupport::CLoopVolume& volume, F makeArgs, std::string* pDrive,
                         const CProcessOptions& options = {})
{
    return RunOnVolume(volume, makeArgs, pDrive, options);
}

// A run stopped by a signal while it waited in the kernel.
struct CStoppedRun
{
    CProcessResult r;
    bool bWaited = false; // it did wait there before the signal
    bool bEnded = false;  // and ended soon after it
};

// Starts ulvo with makeArgs(drive), waits until it sleeps in one of the
// kernel functions, sends nSignal and collects the run. hold() runs before
// the start, release() once the run has ended or the test has waited long
// enough (a process stuck in a call to a stopped share cannot even be
// killed until the server answers).
CStoppedRun
StopWhileWaiting(const testsupport::CLoopVolume& volume,
                 const std::function<std::vector<std::string>(const std::string&)>& makeArgs,
                 const CProcessOptions& options, const std::vector<std::string>& words, int nSignal,
                 const std::function<void()>& hold = {}, const std::function<void()>& release = {})
{
    CStoppedRun s;
    const std::string strDrive = DriveOf(volume);
    if (hold)
        hold();
    clitest::CChildProcess child(clitest::UlvoPath(), makeArgs(strDrive), options);
    s.bWaited = WaitUntilIn(child, words);
    if (s.bWaited)
        ::kill(child.Pid(), nSignal);
    for (int i = 0; i < 300 && !(s.bEnded = HasEnded(child.Pid())); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (release)
        release();
    s.r = child.Wait();
    return s;
}

// A loop volume with one folder of data for the Real test to read.
class UlvoWriteFailure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MAKE_LOOP_VOLUME_OR_SKIP(m_pVolume);
        fs::create_directories(m_pVolume->MountPoint() + "/d");
        std::ofstream out(m_pVolume->MountPoint() + "/d/data.bin", std::ios::binary);
        // Enough to read that the clock's millisecond sees it.
        out << std::string(24 << 20, 'r');
        ASSERT_TRUE(out.good());
    }
    const testsupport::CLoopVolume& Volume() const { return *m_pVolume; }

    // The Real test of the data folder, its report appended to strLog.
    CProcessResult RealWithLog(const std::string& strLog, std::string* pDrive,
                               const CProcessOptions& options = {}) const
    {
        return RunOnData(
            Volume(),
            [&](const std::string& d) {
                return std::vector<std::string>{"real", d, d + "/d", "--log", strLog};
            },
            pDrive, options);
    }

    testsupport::COwnVolumes m_ownVolumes; // for ulvo too
    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
};

TEST_F(UlvoWriteFailure, AResultThatCannotBeWrittenIsReportedAndNeverASuccess)
{
    const struct
    {
        const char* pszName;
        std::function<void()> setUp; // standard output, in the child before exec
        int nExit;
        int nSignal;
        std::string strErr;
    } kSinks[] = {
        {"a full device",
         []
         {
             const int fd = ::open("/dev/full", O_WRONLY);
             if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                 ::_exit(125);
             ::close(fd);
         },
         6, 0, "ulvo: write error: No space left on device\n"},
        {"closed", [] { ::close(STDOUT_FILENO); }, 6, 0,
         "ulvo: write error: Bad file descriptor\n"},
        // The reader went away, as with 'ulvo drives | head -0': a quiet end.
        {"a pipe without a reader",
         []
         {
             int p[2];
             if (::pipe(p) != 0 || ::dup2(p[1], STDOUT_FILENO) < 0)
                 ::_exit(125);
             ::close(p[0]);
             ::close(p[1]);
         },
         -1, SIGPIPE, ""},
    };
    const std::vector<std::function<std::vector<std::string>(const std::string&)>> kCommands = {
        [](const std::string&) { return std::vector<std::string>{"drives"}; },
        [](const std::string&) {
            return std::vector<std::string>{"drives", "--json"};
        },
        [](const std::string& d) {
            return std::vector<std::string>{"real", d, d + "/d"};
        },
        [](const std::string& d) {
            return std::vector<std::string>{"real", d, d + "/d", "--json"};
        },
        [](const std::string&) { return std::vector<std::string>{"--help"}; },
        [](const std::string&) { return std::vector<std::string>{"--version"}; },
    };
    for (const auto& makeArgs : kCommands)
    {
        std::string strDrive;
        // Each prints a result when it can.
        const CProcessResult whole = RunOnData(Volume(), makeArgs, &strDrive);
        const std::string strCommand = makeArgs(strDrive)[0] + " " + makeArgs(strDrive).back();
        SCOPED_TRACE(strCommand);
        ASSERT_EQ(whole.nExitCode, 0) << Describe(whole);
        ASSERT_FALSE(whole.strOut.empty());
        for (const auto& sink : kSinks)
        {
            SCOPED_TRACE(sink.pszName);
            CProcessOptions options;
            options.inChild = sink.setUp;
            options.nDeadlineSeconds = 60;
            const CProcessResult r = RunOnData(Volume(), makeArgs, &strDrive, options);
            EXPECT_FALSE(r.bTimedOut);
            EXPECT_EQ(r.nExitCode, sink.nExit) << Describe(r);
            EXPECT_EQ(r.nSignal, sink.nSignal) << Describe(r);
            EXPECT_EQ(clitest::WithoutShortRunNote(r.strErr), sink.strErr);
        }
    }
}

// Checked before the run, so nothing is read for a log that cannot take
// the report: anything but a regular file, and a file of the kernel's (its
// writes act on the machine).
TEST_F(UlvoWriteFailure, ALogThatIsNoRegularFileIsRefusedBeforeTheRunAndLeftAlone)
{
    testsupport::CTempTree tmp;
    ASSERT_TRUE(tmp.AddFolder("folder"));
    ASSERT_EQ(::mkfifo(tmp.Path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(tmp.Path("read-fifo").c_str(), 0644), 0);
    // This one has a reader, so an open for writing would succeed at once.
    const int fdReader = ::open(tmp.Path("read-fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fdReader, 0);
    const int fdSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string strSocket = tmp.Path("socket");
    ASSERT_LT(strSocket.size(), sizeof address.sun_path);
    strSocket.copy(address.sun_path, strSocket.size());
    ASSERT_EQ(::bind(fdSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::string strKernels = ": it is a file of the kernel's (as in /proc or /sys), not one "
                                   "to keep a log in\n";
    const struct
    {
        std::string strPath;
        mode_t nType;
        std::string strWhy;
    } kCases[] = {
        {tmp.Path("fifo"), S_IFIFO, ": it is a FIFO, not a regular file\n"},
        {tmp.Path("read-fifo"), S_IFIFO, ": it is a FIFO, not a regular file\n"},
        {tmp.Path("folder"), S_IFDIR, ": it is a folder, not a regular file\n"},
        {strSocket, S_IFSOCK, ": it is a socket, not a regular file\n"},
        {"/dev/null", S_IFCHR, ": it is a character device, not a regular file\n"},
        // Read-only ones, so that even a writer without the check changes nothing.
        {"/proc/version", S_IFREG, strKernels},
        {"/sys/kernel/uevent_seqnum", S_IFREG, strKernels},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.strPath);
        CProcessOptions options;
        options.nDeadlineSeconds = 30; // a log that waits for a reader waits for ever
        std::string strDrive;
        const CProcessResult r = RealWithLog(c.strPath, &strDrive, options);
        EXPECT_FALSE(r.bTimedOut);
        EXPECT_EQ(r.nExitCode, 5) << Describe(r);
        EXPECT_EQ(r.strErr, "ulvo: cannot append to " + c.strPath + c.strWhy);
        EXPECT_EQ(r.strOut, "") << "the test ran before its log was checked";
        EXPECT_EQ(TypeOf(c.strPath), c.nType);
    }
    char c = 0;
    EXPECT_LE(::read(fdReader, &c, 1), 0) << "nothing was written into the FIFO";
    ::close(fdReader);
    ::close(fdSocket);
}

TEST_F(UlvoWriteFailure, ANewLogOnAFullVolumeIsNotLeftBehind)
{
    testsupport::LoopOptions o;
    o.nSizeBytes = 16ull << 20;
    o.strMountOptions = "nodelalloc"; // see FillVolume
    testsupport::CLoopVolume full(o);
    ASSERT_TRUE(full.Valid()) << full.Error();
    std::string strFillError;
    ASSERT_TRUE(testsupport::FillVolume(full.MountPoint(), 0, &strFillError)) << strFillError;

    const std::string strLog = full.MountPoint() + "/new-log.txt";
    std::string strDrive;
    const CProcessResult r = RealWithLog(strLog, &strDrive);
    EXPECT_EQ(r.nExitCode, 5) << Describe(r);
    EXPECT_EQ(clitest::WithoutShortRunNote(r.strErr),
              "ulvo: cannot append to " + strLog + ": No space left on device\n");
    EXPECT_EQ(r.strOut.rfind(kRealResult + strDrive, 0), 0u) << r.strOut;
    EXPECT_EQ(TypeOf(strLog), 0u) << "an empty log was left behind";
}

TEST_F(UlvoWriteFailure, CtrlCAndSigtermEndARunWhoseResultCannotBeWritten)
{
    const struct
    {
        int nSignal;
        const char* pszMessage;
    } kCases[] = {
        {SIGINT, "ulvo: interrupted\n"},
        {SIGTERM, "ulvo: terminated\n"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszMessage);
        // Standard output a pipe that is full and never read: the result's
        // write waits for ever.
        int p[2];
        ASSERT_EQ(::pipe2(p, O_CLOEXEC | O_NONBLOCK), 0);
        const std::string chunk(4096, 'p');
        while (::write(p[1], chunk.data(), chunk.size()) > 0)
        {
        }
        while (::write(p[1], chunk.data(), 1) > 0)
        {
        }
        ASSERT_EQ(::fcntl(p[1], F_SETFL, 0), 0);
        CProcessOptions options;
        const int fdFull = p[1];
        options.inChild = [fdFull]
        {
            if (::dup2(fdFull, STDOUT_FILENO) < 0)
                ::_exit(125);
        };
        options.nDeadlineSeconds = 60;
        // In the write itself, or waiting for room before it.
        const CStoppedRun s = StopWhileWaiting(
            Volume(),
            [](const std::string& d) {
                return std::vector<std::string>{"real", d, d + "/d"};
            },
            options, {"pipe_write", "poll"}, c.nSignal);
        ::close(p[0]);
        ::close(p[1]);
        EXPECT_TRUE(s.bWaited) << "the result was never written";
        EXPECT_TRUE(s.bEnded) << "still running 15 s after the signal";
        EXPECT_FALSE(s.r.bTimedOut);
        EXPECT_EQ(s.r.nExitCode, 128 + c.nSignal) << Describe(s.r);
        EXPECT_EQ(s.r.strErr, c.pszMessage);
    }
}

// The loop volume to test, and a share on this machine to hold the log.
class UlvoLogOnAStoppedShare : public UlvoWriteFailure
{
protected:
    void SetUp() override
    {
        if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        UlvoWriteFailure::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pServer = std::make_unique<testsupport::CSshfsServer>();
        ASSERT_TRUE(m_pServer->Valid()) << m_pServer->Error();
        ASSERT_TRUE(m_pServer->Mount("export", m_pServer->Dir() + "/mnt")) << "sshfs did not mount";
    }
    void TearDown() override { m_pServer.reset(); }

    std::string OnShare(const std::string& strName) const
    {
        return m_pServer->Dir() + "/mnt/" + strName;
    }
    std::string OnServer(const std::string& strName) const
    {
        return m_pServer->Dir() + "/export/" + strName;
    }
    // Resumes the server and makes one call through the share, so whatever
    // the share still had to send has reached the server.
    void Resume() const
    {
        m_pServer->Resume();
        struct stat st
        {
        };
        EXPECT_EQ(::stat(OnShare("").c_str(), &st), 0);
    }

    std::unique_ptr<testsupport::CSshfsServer> m_pServer;
};

TEST_F(UlvoLogOnAStoppedShare, CtrlCAndSigtermEndARunWhoseLogDoesNotAnswer)
{
    const struct
    {
        int nSignal;
        const char* pszMessage;
    } kCases[] = {
        {SIGINT, "ulvo: interrupted\n"},
        {SIGTERM, "ulvo: terminated\n"},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszMessage);
        const std::string strName = "log-" + std::to_string(c.nSignal) + ".txt";
        const std::string strLog = OnShare(strName);
        CProcessOptions options;
        options.nDeadlineSeconds = 60; // a run that ignored the signal would wait for the server
        const CStoppedRun s = StopWhileWaiting(
            Volume(),
            [&](const std::string& d) {
                return std::vector<std::string>{"real", d, d + "/d", "--log", strLog};
            },
            options, {"request_wait_answer"}, c.nSignal, [this] { m_pServer->Stop(); },
            [this] { Resume(); });
        EXPECT_TRUE(s.bWaited) << "the run never waited for the share";
        EXPECT_TRUE(s.bEnded) << "still running 15 s after the signal";
        EXPECT_FALSE(s.r.bTimedOut);
        EXPECT_EQ(s.r.nExitCode, 128 + c.nSignal) << Describe(s.r);
        EXPECT_EQ(s.r.strOut, "");
        EXPECT_EQ(s.r.strErr, c.pszMessage);
        EXPECT_EQ(TypeOf(OnServer(strName)), 0u) << "a log was left behind";
    }
}

// The deadline itself, in this process: 1 second instead of the program's.
TEST_F(UlvoLogOnAStoppedShare, AnAppendThatGetsNoAnswerIsGivenUpAtItsDeadline)
{
    const std::string kBlock = "-> Result of the 'Image Test' for the drive D: \r\n \r\n";
    const std::string kOld = "an older block\r\r\n";
    {
        std::ofstream out(OnServer("old.txt"), std::ios::binary);
        out << kOld;
    }
    const struct
    {
        const char* pszName;
        bool bExists;
    } kCases[] = {{"new.txt", false}, {"old.txt", true}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.pszName);
        m_pServer->Stop();
        cli::CLogAppendOptions options;
        options.giveUp = std::chrono::seconds(1);
        std::string strWhy;
        const bool bAppended = cli::AppendLogBlock(OnShare(c.pszName), kBlock, &strWhy, options);
        Resume();
        EXPECT_FALSE(bAppended);
        EXPECT_EQ(strWhy, "cannot append to " + OnShare(c.pszName) +
                              ": its file system did not answer within 1 second");
        if (c.bExists)
            EXPECT_EQ(testsupport::ReadWholeFile(OnServer(c.pszName)), kOld);
        else
            EXPECT_EQ(TypeOf(OnServer(c.pszName)), 0u);
    }
    // The share answers again: the same append goes through.
    std::string strWhy;
    ASSERT_TRUE(cli::AppendLogBlock(OnShare("old.txt"), kBlock, &strWhy)) << strWhy;
    EXPECT_EQ(testsupport::ReadWholeFile(OnServer("old.txt")), kOld + ToTextModeBytes(kBlock));
}

} // namespace
