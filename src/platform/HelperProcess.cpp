// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/HelperProcess.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform
{

namespace
{

constexpr std::size_t kHeader = sizeof(std::uint32_t) + 1;
// How long a helper that closed its end may take to end before it is taken
// for a stuck one.
constexpr std::chrono::milliseconds kEndGrace{1000};

// Helpers not yet reaped, and the keys of those given up. Never destroyed:
// a reaper may finish while the program exits.
struct CHelpers
{
    std::mutex mutex;
    // Given-up helpers per key. An entry is erased when its count reaches zero, so being in the
    // map means stuck.
    std::map<std::string, int> stuck;
    int nStuck = 0;
    int nRunning = 0; // started and not yet reaped
};

CHelpers& Helpers()
{
    static CHelpers* p = new CHelpers;
    return *p;
}

void Unstick(const std::string& strKey)
{
    CHelpers& helpers = Helpers();
    std::lock_guard lock(helpers.mutex);
    const auto it = helpers.stuck.find(strKey);
    // Two helpers of one key can be running when both are given up; the count is then 2 and the
    // key stays refused until both have ended.
    if (it != helpers.stuck.end() && --it->second == 0)
        helpers.stuck.erase(it);
    --helpers.nStuck;
}

// Waits for the helper's end on a thread of its own, so a helper that ends
// while we run leaves no zombie, and a stuck one holds no thread that keeps
// us from exiting (a thread in waitpid dies with the process).
void Reap(pid_t nPid, std::string strKey, bool bStuck)
{
    // Captures copies, because the detached thread can outlive the CHelperProcess.
    auto reap = [nPid, strKey, bStuck]
    {
        while (::waitpid(nPid, nullptr, 0) < 0 && errno == EINTR)
        {
        }
        if (bStuck)
            Unstick(strKey);
        CHelpers& helpers = Helpers();
        std::lock_guard lock(helpers.mutex);
        --helpers.nRunning;
    };
    try
    {
        std::thread(reap).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to be had: it stays a zombie until we end.
    }
}

std::string Folder(const std::string& strPath)
{
    const std::size_t n = strPath.rfind('/');
    return n == std::string::npos ? std::string(".") : strPath.substr(0, n);
}

// A program we may run for our calls: a regular executable file that only
// its owner can change, and that owner root or the owner of the running
// program.
bool Trusted(const std::string& strPath, uid_t nSelfOwner)
{
    struct stat st;
    if (strPath.empty() || strPath[0] != '/' || ::stat(strPath.c_str(), &st) != 0)
        return false;
    return S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) && !(st.st_mode & (S_IWGRP | S_IWOTH)) &&
           (st.st_uid == 0 || st.st_uid == nSelfOwner);
}

bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0)
    {
        // MSG_NOSIGNAL turns a vanished peer into a plain error instead of a SIGPIPE, which by
        // default ends the process. One send may take only part of the data.
        const ssize_t nDone = ::send(fd, p, n, MSG_NOSIGNAL);
        if (nDone < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
    }
    return true;
}

bool ReadAll(int fd, char* p, std::size_t n)
{
    while (n > 0)
    {
        const ssize_t nDone = ::read(fd, p, n);
        if (nDone < 0 && errno == EINTR)
            continue;
        // Zero is the end of the stream, a failure here even between two frames.
        if (nDone <= 0)
            return false;
        p += nDone;
        n -= static_cast<std::size_t>(nDone);
    }
    return true;
}

std::string Header(const CFrame& frame)
{
    const auto nLength = static_cast<std::uint32_t>(frame.strData.size());
    std::string strHeader(reinterpret_cast<const char*>(&nLength), sizeof nLength);
    strHeader += static_cast<char>(frame.nKind);
    return strHeader;
}

} // namespace

// ---------------------------------------------------------------- frames

CFrameWriter& CFrameWriter::Put(std::string_view str)
{
    // The cast picks the 64-bit overload, the width that Get(std::string&) reads back. "abc"
    // becomes 11 bytes: 8 for the length and 3 for the text.
    Put(static_cast<std::uint64_t>(str.size()));
    m_strData.append(str.data(), str.size());
    return *this;
}

bool CFrameReader::Get(bool& b)
{
    // Read as a byte, since copying a value other than 0 or 1 into a bool is undefined.
    std::uint8_t n = 0;
    if (!GetRaw(n))
        return false;
    b = n != 0;
    return true;
}

bool CFrameReader::Get(std::string& str)
{
    std::uint64_t nSize = 0;
    // m_nPos never passes the end, so the subtraction cannot wrap, whereas m_nPos + nSize could
    // with a huge nSize.
    if (!GetRaw(nSize) || m_data.size() - m_nPos < nSize)
        return m_bOk = false;
    str.assign(m_data.data() + m_nPos, static_cast<std::size_t>(nSize));
    m_nPos += static_cast<std::size_t>(nSize);
    return true;
}

bool WriteFrame(int fd, const CFrame& frame)
{
    const std::string strHeader = Header(frame);
    return WriteAll(fd, strHeader.data(), strHeader.size()) &&
           WriteAll(fd, frame.strData.data(), frame.strData.size());
}

bool ReadFrame(int fd, CFrame* pFrame)
{
    char header[kHeader];
    if (!ReadAll(fd, header, sizeof header))
        return false;
    std::uint32_t nLength = 0;
    std::memcpy(&nLength, header, sizeof nLength);
    // Checked before the resize, so a garbled length cannot ask for nearly 4 GiB.
    if (nLength > kLargestFrame)
        return false;
    pFrame->nKind = static_cast<std::uint8_t>(header[sizeof nLength]);
    pFrame->strData.resize(nLength);
    return ReadAll(fd, pFrame->strData.data(), nLength);
}

// ---------------------------------------------------------------- process

std::string HelperProgram()
{
    char szSelf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", szSelf, sizeof szSelf - 1);
    if (n <= 0)
        return {};
    const std::string strSelf(szSelf, static_cast<std::size_t>(n));
    const std::string strDir = Folder(strSelf);
    struct stat self;
    if (::stat(strSelf.c_str(), &self) != 0)
        return {};
#ifdef OSTREVANE_HELPER_OVERRIDE
    // Only a build with tests, and only while it runs from where it was built.
    if (strDir != OSTREVANE_INSTALL_BINDIR)
        if (const char* psz = std::getenv("OSTREVANE_HELPER"); psz && *psz)
            return Trusted(psz, self.st_uid) ? std::string(psz) : std::string();
#endif
    for (const std::string& strPath :
         {strDir + "/ostrevane-helper", strDir + "/../libexec/ostrevane/ostrevane-helper"})
        if (Trusted(strPath, self.st_uid))
            return strPath;
    return {};
}

CHelperProcess::CHelperProcess(std::string strKey, pid_t nPid, int fd)
    : m_strKey(std::move(strKey)), m_nPid(nPid), m_fd(fd)
{
}

std::unique_ptr<CHelperProcess> CHelperProcess::Start(const std::string& strKey)
{
    if (HelperStuck(strKey))
        return nullptr;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Nothing else of ours: a helper stuck past our end must not hold our
    // standard error (a pipe a shell waits on) or any other file open.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attr);
    // Whatever we block or ignore, the helper starts with the defaults.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int nSignal : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP})
        sigaddset(&defaults, nSignal);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string strProgram = HelperProgram();
    if (strProgram.empty())
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[0]);
        ::close(fds[1]);
        return nullptr;
    }
    char* argv[] = {const_cast<char*>(strProgram.c_str()), nullptr};
    pid_t nPid = -1;
    const int nErr = ::posix_spawn(&nPid, strProgram.c_str(), &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[1]);
    if (nErr != 0)
    {
        ::close(fds[0]);
        return nullptr;
    }
    {
        CHelpers& helpers = Helpers();
        std::lock_guard lock(helpers.mutex);
        ++helpers.nRunning;
    }
    return std::unique_ptr<CHelperProcess>(new CHelperProcess(strKey, nPid, fds[0]));
}

CHelperProcess::~CHelperProcess()
{
    if (m_fd < 0)
        return;
    // Done with it: after its last answer it only ends, which a file it
    // closes on a share that stopped just now may delay; we never wait.
    ::close(m_fd);
    ::kill(m_nPid, SIGKILL);
    // Reaping comes after the kill: until waitpid collects the child its pid cannot be reused, so
    // the signal reaches no other process.
    Reap(m_nPid, m_strKey, false);
}

void CHelperProcess::GiveUp()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::kill(m_nPid, SIGKILL);
    {
        // Counted before Reap starts, because the reaper may run Unstick at once and must find the
        // entry.
        CHelpers& helpers = Helpers();
        std::lock_guard lock(helpers.mutex);
        ++helpers.stuck[m_strKey];
        ++helpers.nStuck;
    }
    Reap(m_nPid, m_strKey, true);
}

bool CHelperProcess::Send(const CFrame& frame)
{
    // After GiveUp this fails without using a descriptor number that may already belong to another
    // file.
    return m_fd >= 0 && WriteFrame(m_fd, frame);
}

bool CHelperProcess::ReadBuffered(CFrame* pFrame)
{
    if (m_strIn.size() < kHeader)
        return false;
    std::uint32_t nLength = 0;
    std::memcpy(&nLength, m_strIn.data(), sizeof nLength);
    // With a 3-byte payload 8 bytes are needed. If 12 have arrived, the frame takes 8 and the
    // other 4 stay as the start of the next one.
    if (m_strIn.size() < kHeader + nLength)
        return false;
    pFrame->nKind = static_cast<std::uint8_t>(m_strIn[sizeof nLength]);
    pFrame->strData.assign(m_strIn, kHeader, nLength);
    m_strIn.erase(0, kHeader + nLength);
    return true;
}

bool CHelperProcess::Drain()
{
    for (;;)
    {
        pollfd pfd{m_fd, POLLIN, 0};
        const int nReady = ::poll(&pfd, 1, 0);
        if (nReady < 0 && errno == EINTR)
            continue;
        if (nReady <= 0)
            return true;
        char buffer[65536];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        m_strIn.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer)
            return true;
    }
}

CHelperProcess::EEnd CHelperProcess::Ended(const CWait& how)
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + kEndGrace;
    int nStatus = 0;
    pid_t nDone = 0;
    while ((nDone = ::waitpid(m_nPid, &nStatus, WNOHANG)) == 0 && steady_clock::now() < until)
    {
        if (how.step)
            how.step();
        std::this_thread::sleep_for(milliseconds(5));
    }
    if (nDone != m_nPid)
    {
        // Closed its end and goes on: as good as stuck.
        GiveUp();
        return m_strIn.empty() ? EEnd::kGone : EEnd::kBroken;
    }
    m_bReaped = true;
    m_nEndStatus = nStatus;
    ::close(m_fd);
    m_fd = -1;
    {
        CHelpers& helpers = Helpers();
        std::lock_guard lock(helpers.mutex);
        --helpers.nRunning;
    }
    // Cut short by a signal it ended; cut short by the helper itself, broken.
    return m_strIn.empty() || WIFSIGNALED(nStatus) ? EEnd::kGone : EEnd::kBroken;
}

CHelperProcess::EEnd CHelperProcess::Receive(CFrame* pFrame, const CWait& how)
{
    using namespace std::chrono;
    for (;;)
    {
        if (how.stop && how.stop())
            return EEnd::kStopped;
        if (ReadBuffered(pFrame))
            return EEnd::kFrame;
        if (m_fd < 0)
            return EEnd::kGone;
        if (m_strIn.size() >= kHeader)
        {
            std::uint32_t nLength = 0;
            std::memcpy(&nLength, m_strIn.data(), sizeof nLength);
            if (nLength > kLargestFrame)
                return EEnd::kBroken;
        }
        // What has arrived is read before the deadline is judged: a caller
        // that waited for another helper first finds this one's answer here.
        const bool bOpen = Drain();
        if (ReadBuffered(pFrame))
            return EEnd::kFrame;
        if (!bOpen)
            return Ended(how);
        const auto now = steady_clock::now();
        if (now >= how.deadline)
            return EEnd::kLate;
        // Short waits, so the caller can repaint and notice a stop meanwhile.
        const auto wait = std::min(duration_cast<milliseconds>(how.deadline - now) +
                                       milliseconds(1),
                                   milliseconds(20));
        pollfd pfd{m_fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(wait.count())) > 0)
            continue;
        if (how.step)
            how.step();
    }
}

int HelpersStuck()
{
    CHelpers& helpers = Helpers();
    std::lock_guard lock(helpers.mutex);
    // Counts processes, not keys.
    return helpers.nStuck;
}

int HelpersRunning()
{
    CHelpers& helpers = Helpers();
    std::lock_guard lock(helpers.mutex);
    // Includes the given-up ones until they are reaped.
    return helpers.nRunning;
}

bool HelperStuck(const std::string& strKey)
{
    CHelpers& helpers = Helpers();
    std::lock_guard lock(helpers.mutex);
    return helpers.stuck.count(strKey) != 0;
}

} // namespace platform
