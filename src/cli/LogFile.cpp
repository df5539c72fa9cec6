// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/LogFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/EventLog.h"
#include "platform/AtomicFile.h"

namespace cli
{

namespace
{

// After a stop, a healthy append has long finished by then.
constexpr std::chrono::milliseconds kStopGrace{300};

std::string Why(const std::string& strPath, const char* pszStep, int nErr)
{
    return "cannot " + std::string(pszStep) + " " + strPath + ": " + std::strerror(nErr);
}

// What the child answers: the step that failed, or kDone.
enum EStep : int
{
    kDone,
    kNotRegular,
    kOpen,
    kLock,
    kSize,
    kAppend,
    kCutBack, // the append failed, and so did cutting the file back
    kRemove,  // the append to a new file failed, and so did removing it
    kClose,
    kLinkRefused, // a symbolic link on the way that is not followed
    kPseudoFile,  // a file of the kernel's (/proc, /sys and their kind)
};

struct CChildAnswer
{
    int nStep = kDone;
    int nErr = 0;       // errno of the step
    int nAppendErr = 0; // kCutBack, kRemove: why the append failed
    mode_t nType = 0;   // kNotRegular
    long long nOldSize = 0;
    platform::CLinkFollow follow; // kLinkRefused
};

bool SetFail(CChildAnswer* pA, int nStep, int nErr)
{
    pA->nStep = nStep;
    pA->nErr = nErr;
    return false;
}

// The calls below run in the child: async-signal-safe calls only, nothing
// allocated, since the program may have had other threads when it forked.

// File systems whose files are the kernel's switches and reports rather than
// data (a write to one acts on the machine): their "regular files" are
// refused.
bool IsPseudoFileSystem(long long nType)
{
    switch (nType)
    {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case 0x62656570: // configfs
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case 0x65735543: // fusectl
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
        return true;
    default:
        return false;
    }
}

bool CheckFileSystem(const struct statfs& fs, CChildAnswer* pA)
{
    return !IsPseudoFileSystem(static_cast<long long>(fs.f_type)) || SetFail(pA, kPseudoFile, 0);
}

// The folder part of a path into pszFolder (PATH_MAX bytes).
void FolderOf(const char* pszPath, char* pszFolder)
{
    const char* pSlash = std::strrchr(pszPath, '/');
    const std::size_t n = !pSlash ? 0 : pSlash == pszPath ? 1 : std::size_t(pSlash - pszPath);
    if (n == 0)
        std::memcpy(pszFolder, ".", 2);
    else
    {
        std::memcpy(pszFolder, pszPath, n);
        pszFolder[n] = '\0';
    }
}

// Looked at before it is opened: opening a FIFO waits for a reader, and
// opening a device can start it (a tape rewinds when closed). pszPath is
// where the links led, so it is looked at as it is. *pNew when there is no
// file yet.
bool LookBeforeOpen(const char* pszPath, bool* pNew, CChildAnswer* pA)
{
    struct stat st
    {
    };
    struct statfs fs
    {
    };
    *pNew = false;
    if (::lstat(pszPath, &st) == 0)
    {
        if (!S_ISREG(st.st_mode))
        {
            pA->nType = st.st_mode & S_IFMT;
            return SetFail(pA, kNotRegular, 0);
        }
        if (::statfs(pszPath, &fs) == 0 && !CheckFileSystem(fs, pA))
            return false;
    }
    else if (errno == ENOENT)
    {
        *pNew = true;
        char szFolder[PATH_MAX];
        FolderOf(pszPath, szFolder);
        if (::statfs(szFolder, &fs) == 0 && !CheckFileSystem(fs, pA))
            return false;
    }
    else
        return SetFail(pA, kOpen, errno);
    return true;
}

// The open file checked again, made blocking and locked; *pSt as it is under
// the lock. The caller closes it on failure.
bool LockRegular(int fd, struct stat* pSt, CChildAnswer* pA)
{
    if (::fstat(fd, pSt) != 0)
        return SetFail(pA, kSize, errno);
    if (!S_ISREG(pSt->st_mode))
    {
        pA->nType = pSt->st_mode & S_IFMT;
        return SetFail(pA, kNotRegular, 0);
    }
    struct statfs fs
    {
    };
    if (::fstatfs(fd, &fs) == 0 && !CheckFileSystem(fs, pA))
        return false;
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags < 0 || ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK) != 0)
        return SetFail(pA, kOpen, errno);
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return SetFail(pA, kLock, errno);
    if (::fstat(fd, pSt) != 0)
        return SetFail(pA, kSize, errno);
    return true;
}

constexpr int kAgain = -2; // another run made or removed the file meanwhile

// The file open for appending and locked, or -1 with the answer set, or
// kAgain.
int OpenLocked(const char* pszPath, int nTry, struct stat* pSt, bool* pNew, CChildAnswer* pA)
{
    if (!LookBeforeOpen(pszPath, pNew, pA))
        return -1;
    // A new file is made here or not at all, so a failure can remove it.
    // No link is followed here: the permitted ones were, on the way to pszPath.
    const int fd = ::open(pszPath,
                          O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW |
                              (*pNew ? O_CREAT | O_EXCL : 0),
                          0644);
    if (fd < 0)
    {
        const int nErr = errno;
        // Made or removed by another program between the two calls.
        if (nTry < 3 && ((*pNew && nErr == EEXIST) || (!*pNew && nErr == ENOENT)))
            return kAgain;
        SetFail(pA, kOpen, nErr);
        return -1;
    }
    if (!LockRegular(fd, pSt, pA))
    {
        ::close(fd);
        return -1;
    }
    if (pSt->st_nlink == 0)
    {
        // A run that made the file failed while this one waited for the
        // lock, and removed it: start again.
        ::close(fd);
        if (nTry < 3)
            return kAgain;
        SetFail(pA, kOpen, ENOENT);
        return -1;
    }
    return fd;
}

// 0, or the errno of the write or the flush.
int WriteAndSync(int fd, const char* pBytes, std::size_t nBytes)
{
    std::size_t nDone = 0;
    while (nDone < nBytes)
    {
        const ssize_t n = ::write(fd, pBytes + nDone, nBytes - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        nDone += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) != 0 ? errno : 0;
}

// After a failed append: the new file removed, or the old one cut back to
// st's size. The caller closes fd.
void UndoAppend(const char* pszPath, int fd, const struct stat& st, bool bNew, int nAppendErr,
                CChildAnswer* pA)
{
    pA->nAppendErr = nAppendErr;
    if (bNew)
    {
        // Removed only while the name still stands for this file.
        struct stat named
        {
        };
        if (::stat(pszPath, &named) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino && ::unlink(pszPath) != 0)
            SetFail(pA, kRemove, errno);
        else
            SetFail(pA, kAppend, nAppendErr);
        return;
    }
    // Whatever part of the block reached the file goes again.
    if (::ftruncate(fd, st.st_size) != 0 || ::fsync(fd) != 0)
        SetFail(pA, kCutBack, errno);
    else
        SetFail(pA, kAppend, nAppendErr);
}

// Follows the permitted links of pszPath into pszTarget (PATH_MAX bytes).
bool FollowLinks(const char* pszPath, char* pszTarget, CChildAnswer* pA)
{
    if (platform::FollowPermittedLinks(pszPath, pszTarget, &pA->follow))
        return true;
    return pA->follow.bRefused ? SetFail(pA, kLinkRefused, 0) : SetFail(pA, kOpen, pA->follow.nErr);
}

// Whether an append could start, without opening anything for writing: the
// links, what stands there, and the right to write it or to make it.
CChildAnswer CheckInChild(const char* pszPath)
{
    CChildAnswer a;
    char szTarget[PATH_MAX];
    bool bNew = false;
    if (!FollowLinks(pszPath, szTarget, &a) || !LookBeforeOpen(szTarget, &bNew, &a))
        return a;
    char szFolder[PATH_MAX];
    FolderOf(szTarget, szFolder);
    const char* pszWritten = bNew ? szFolder : szTarget;
    if (::faccessat(AT_FDCWD, pszWritten, bNew ? W_OK | X_OK : W_OK, AT_EACCESS) != 0)
        SetFail(&a, kOpen, errno);
    return a;
}

// The append itself, in the child.
CChildAnswer AppendInChild(const char* pszGiven, const char* pBytes, std::size_t nBytes)
{
    CChildAnswer a;
    char szTarget[PATH_MAX];
    if (!FollowLinks(pszGiven, szTarget, &a))
        return a;
    const char* pszPath = szTarget;
    for (int nTry = 0;; ++nTry)
    {
        struct stat st
        {
        };
        bool bNew = false;
        const int fd = OpenLocked(pszPath, nTry, &st, &bNew, &a);
        if (fd == kAgain)
            continue;
        if (fd < 0)
            return a;
        a.nOldSize = st.st_size;
        const int nErr = WriteAndSync(fd, pBytes, nBytes);
        if (nErr != 0)
        {
            UndoAppend(pszPath, fd, st, bNew, nErr, &a);
            ::close(fd);
            return a;
        }
        if (::close(fd) != 0)
            SetFail(&a, kClose, errno);
        return a;
    }
}

// The forked child: appends (or only checks), writes its answer to fds[1] and ends.
[[noreturn]] void RunChild(const int fds[2], const char* pszPath, const std::string& bytes,
                           bool bCheckOnly)
{
    ::close(fds[0]);
    // A child stuck on a share must not keep the program's output open
    // (a pipe's reader would wait for its end), nor end by a stop meant
    // for the program: the program decides when to give it up.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fd != fds[1])
            ::close(fd);
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    for (int nSignal : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ})
        ::sigaction(nSignal, &ignore, nullptr);
    const CChildAnswer a =
        bCheckOnly ? CheckInChild(pszPath) : AppendInChild(pszPath, bytes.data(), bytes.size());
    [[maybe_unused]] const ssize_t n = ::write(fds[1], &a, sizeof a);
    ::_exit(0);
}

std::string KindOf(mode_t nType)
{
    switch (nType)
    {
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFSOCK:
        return "a socket";
    case S_IFCHR:
        return "a character device";
    case S_IFBLK:
        return "a block device";
    case S_IFLNK:
        return "a symbolic link";
    default:
        return "something else";
    }
}

std::string Describe(const std::string& strPath, const CChildAnswer& a)
{
    switch (a.nStep)
    {
    case kNotRegular:
        return "cannot append to " + strPath + ": it is " + KindOf(a.nType) +
               ", not a regular file";
    case kOpen:
        return Why(strPath, "open", a.nErr);
    case kLock:
        return Why(strPath, "lock", a.nErr);
    case kSize:
        return Why(strPath, "read the size of", a.nErr);
    case kCutBack:
        return Why(strPath, "append to", a.nAppendErr) + "; cutting it back to " +
               std::to_string(a.nOldSize) + " bytes failed too: " + std::strerror(a.nErr);
    case kRemove:
        return Why(strPath, "append to", a.nAppendErr) +
               "; removing the new file failed too: " + std::strerror(a.nErr);
    case kClose:
        return Why(strPath, "close", a.nErr);
    case kLinkRefused:
        return "cannot append to " + strPath + ": " + platform::LinkRefusalText(a.follow);
    case kPseudoFile:
        return "cannot append to " + strPath +
               ": it is a file of the kernel's (as in /proc or /sys), not one to keep a log in";
    default:
        return Why(strPath, "append to", a.nErr);
    }
}

std::string Seconds(std::chrono::milliseconds t)
{
    const long long n = (t.count() + 999) / 1000;
    return std::to_string(n) + (n == 1 ? " second" : " seconds");
}

// Reaps the child if it ends within a moment; one stuck in the kernel is left.
void Reap(pid_t pid)
{
    for (int i = 0; i < 200; ++i)
    {
        const pid_t n = ::waitpid(pid, nullptr, WNOHANG);
        if (n == pid || (n < 0 && errno != EINTR))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

enum EWait
{
    kAnswered,
    kEnded, // the child closed its end without a whole answer
    kStopped,
    kTimedOut,
};

// Reads the child's answer from fd until it is whole, the child ends, the
// deadline passes, or a stop has had its grace.
EWait WaitForAnswer(int fd, const CLogAppendOptions& options, CChildAnswer* pA)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::time_point stopped{};
    bool bStopped = false;
    std::size_t nGot = 0;
    while (nGot < sizeof *pA)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0)
        {
            const ssize_t n = ::read(fd, reinterpret_cast<char*>(pA) + nGot, sizeof *pA - nGot);
            if (n > 0)
                nGot += static_cast<std::size_t>(n);
            else if (n == 0 || errno != EINTR)
                return kEnded;
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (!bStopped && options.stopRequested && options.stopRequested())
        {
            bStopped = true;
            stopped = now;
        }
        if (now - start >= options.giveUp || (bStopped && now - stopped >= kStopGrace))
            return bStopped ? kStopped : kTimedOut;
    }
    return kAnswered;
}

std::string GivenUp(const std::string& strPath, EWait eWait, std::chrono::milliseconds giveUp)
{
    switch (eWait)
    {
    case kEnded:
        return "cannot append to " + strPath + ": the process writing it ended early";
    case kStopped:
        return "cannot append to " + strPath + ": given up on a stop";
    default:
        return "cannot append to " + strPath + ": its file system did not answer within " +
               Seconds(giveUp);
    }
}

} // namespace

namespace
{

// The child's work (an append of bytes, or only the check) and its answer.
bool RunInChild(const std::string& strPath, const std::string& bytes, bool bCheckOnly,
                std::string* pError, const CLogAppendOptions& options)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        *pError = Why(strPath, "append to", errno);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0)
        RunChild(fds, strPath.c_str(), bytes, bCheckOnly);
    const int nForkErr = errno;
    ::close(fds[1]);
    if (pid < 0)
    {
        ::close(fds[0]);
        *pError = Why(strPath, "append to", nForkErr);
        return false;
    }

    CChildAnswer a;
    const EWait eWait = WaitForAnswer(fds[0], options, &a);
    ::close(fds[0]);
    if (eWait != kAnswered)
    {
        ::kill(pid, SIGKILL);
        Reap(pid);
        *pError = GivenUp(strPath, eWait, options.giveUp);
        return false;
    }
    Reap(pid);
    if (a.nStep == kDone)
        return true;
    *pError = Describe(strPath, a);
    return false;
}

} // namespace

bool CheckLogTarget(const std::string& strPath, std::string* pError,
                    const CLogAppendOptions& options)
{
    return RunInChild(strPath, {}, true, pError, options);
}

bool AppendLogBlock(const std::string& strPath, const std::string& strBlock, std::string* pError,
                    const CLogAppendOptions& options)
{
    // Appending in place rather than writing a copy and renaming it keeps the
    // file's inode, owner, mode and links, costs the block and not the whole
    // log, and lets runs on several machines share one log on a network share:
    // the lock orders them, and the cut-back never reaches an older block.
    const std::string bytes = ToTextModeBytes(strBlock); // made before fork
    return RunInChild(strPath, bytes, false, pError, options);
}

} // namespace cli
