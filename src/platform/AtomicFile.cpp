// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{

constexpr int kMaxLinks = 40; // as the kernel's own limit for a path

bool Fail(int nErr, std::string* pError)
{
    if (pError)
        *pError = std::strerror(nErr);
    return false;
}

// A name no other file in the folder has: hidden, and after the target's so
// that a left-over one shows what it was for.
std::string TempName(const std::string& strName)
{
    static std::atomic<unsigned> s_nCount{0};
    static const unsigned s_nSeed = std::random_device{}();
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::minstd_rand random(s_nSeed + s_nCount++ + static_cast<unsigned>(::getpid()));
    std::string strTemp = "." + strName.substr(0, 200) + ".";
    for (int i = 0; i < 8; ++i)
        strTemp += kDigits[random() % (sizeof kDigits - 1)];
    return strTemp;
}

bool WriteAll(int fd, std::string_view bytes, int* pErr)
{
    const char* p = bytes.data();
    std::size_t nLeft = bytes.size();
    while (nLeft > 0)
    {
        const ssize_t n = ::write(fd, p, nLeft);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            *pErr = n < 0 ? errno : EIO;
            return false;
        }
        p += n;
        nLeft -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Sync(int fd, int* pErr)
{
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        *pErr = errno;
    return r == 0;
}

// The folder of the file, open, and the file's name in it.
class CFolder
{
public:
    ~CFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open(const std::string& strPath, int* pErr)
    {
        const std::size_t nSlash = strPath.rfind('/');
        m_strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
        const std::string strFolder = nSlash == std::string::npos ? std::string(".")
                                      : nSlash == 0               ? std::string("/")
                                                                  : strPath.substr(0, nSlash);
        if (m_strName.empty() || m_strName == "." || m_strName == "..")
        {
            *pErr = EISDIR;
            return false;
        }
        m_fd = ::open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            *pErr = errno;
        return m_fd >= 0;
    }
    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_strName; }

private:
    int m_fd = -1;
    std::string m_strName;
};

// What stands at the target now, in *pOld when *pExists. A folder, a device
// or a FIFO is refused, and so is a file the operator may not write.
bool CheckTarget(const CFolder& folder, struct stat* pOld, bool* pExists, std::string* pError)
{
    *pExists = ::fstatat(folder.Fd(), folder.Name().c_str(), pOld, AT_SYMLINK_NOFOLLOW) == 0;
    if (!*pExists)
        return errno == ENOENT || Fail(errno, pError); // nothing there yet is fine
    if (S_ISDIR(pOld->st_mode))
        return Fail(EISDIR, pError);
    if (!S_ISREG(pOld->st_mode))
    {
        // A device or a FIFO would be replaced by a plain file.
        if (pError)
            *pError = "Not a regular file";
        return false;
    }
    // A file the operator may not write is not replaced behind its back.
    if (::faccessat(folder.Fd(), folder.Name().c_str(), W_OK, AT_EACCESS) != 0)
        return Fail(errno, pError);
    return true;
}

// A new file beside the target, open for writing, its name in *pTemp; -1
// with *pErr.
int OpenTemp(const CFolder& folder, std::string* pTemp, int* pErr)
{
    for (int nTry = 0; nTry < 100; ++nTry)
    {
        *pTemp = TempName(folder.Name());
        const int fd =
            ::openat(folder.Fd(), pTemp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
        {
            *pErr = errno;
            return -1;
        }
    }
    *pErr = EEXIST;
    return -1;
}

// The owner only where the process may give it away; the mode always, as a
// private file must not become readable by others. Setting a mode it already
// has is skipped: some file systems refuse any mode.
bool TakeOwnerAndMode(int fd, const struct stat& old, int* pErr)
{
    struct stat temp
    {
    };
    if (::fstat(fd, &temp) != 0)
    {
        *pErr = errno;
        return false;
    }
    if (temp.st_uid != old.st_uid || temp.st_gid != old.st_gid)
    {
        [[maybe_unused]] const int nOwned = ::fchown(fd, old.st_uid, old.st_gid);
    }
    const mode_t nMode = old.st_mode & 07777;
    if ((temp.st_mode & 07777) != nMode && ::fchmod(fd, nMode) != 0)
    {
        *pErr = errno;
        return false;
    }
    return true;
}

// Fills the open temp file, syncs and closes it, and renames it over the
// target (as pOld, when there was one). On failure the temp file is removed
// and *pErr says why.
bool FillAndPlace(const CFolder& folder, const std::string& strTemp, int fd,
                  const struct stat* pOld, std::string_view bytes, int* pErr)
{
    auto abandon = [&](int nWhy)
    {
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(folder.Fd(), strTemp.c_str(), 0);
        *pErr = nWhy;
        return false;
    };
    if (pOld && !TakeOwnerAndMode(fd, *pOld, pErr))
        return abandon(*pErr);
    if (!WriteAll(fd, bytes, pErr) || !Sync(fd, pErr))
        return abandon(*pErr);
    const int nClosed = ::close(fd);
    fd = -1;
    // EINTR from close leaves the descriptor closed, and the data was synced.
    if (nClosed != 0 && errno != EINTR)
        return abandon(errno);
    if (::renameat(folder.Fd(), strTemp.c_str(), folder.Fd(), folder.Name().c_str()) != 0)
        return abandon(errno);
    return true;
}

} // namespace

namespace
{

// The folder part of a path, "." without one and "/" for the root's files,
// into pszFolder (PATH_MAX bytes).
void FolderOf(const char* pszPath, char* pszFolder)
{
    const char* pSlash = std::strrchr(pszPath, '/');
    if (!pSlash)
        std::memcpy(pszFolder, ".", 2);
    else if (pSlash == pszPath)
        std::memcpy(pszFolder, "/", 2);
    else
    {
        const std::size_t n = static_cast<std::size_t>(pSlash - pszPath);
        std::memcpy(pszFolder, pszPath, n);
        pszFolder[n] = '\0';
    }
}

std::string UserName(uid_t nUid)
{
    struct passwd pw
    {
    };
    struct passwd* pFound = nullptr;
    std::vector<char> buffer(16384);
    const std::string strUid = "uid " + std::to_string(nUid);
    if (::getpwuid_r(nUid, &pw, buffer.data(), buffer.size(), &pFound) == 0 && pFound)
        return std::string(pFound->pw_name) + " (" + strUid + ")";
    return strUid;
}

} // namespace

bool MayFollowLink(uid_t nCaller, uid_t nLinkOwner, mode_t nFolderMode, uid_t nFolderOwner)
{
    if (nLinkOwner == nCaller)
        return true;
    if ((nFolderMode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return true;
    return nLinkOwner == nFolderOwner;
}

bool FollowPermittedLinks(const char* pszPath, char* pszTarget, CLinkFollow* pFollow)
{
    const std::size_t nLength = std::strlen(pszPath);
    if (nLength >= PATH_MAX)
    {
        pFollow->nErr = ENAMETOOLONG;
        return false;
    }
    std::memcpy(pszTarget, pszPath, nLength + 1);
    for (int i = 0; i < kMaxLinks; ++i)
    {
        struct stat link
        {
        };
        // Not a link, or nothing there yet: the chain ends here. Another
        // error is for the write to meet and tell.
        if (::lstat(pszTarget, &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        FolderOf(pszTarget, pFollow->szFolder);
        struct stat folder
        {
        };
        if (::stat(pFollow->szFolder, &folder) != 0)
        {
            pFollow->nErr = errno;
            return false;
        }
        if (!MayFollowLink(::geteuid(), link.st_uid, folder.st_mode, folder.st_uid))
        {
            pFollow->bRefused = true;
            std::memcpy(pFollow->szLink, pszTarget, std::strlen(pszTarget) + 1);
            pFollow->nLinkOwner = link.st_uid;
            pFollow->nFolderOwner = folder.st_uid;
            return false;
        }
        char szTo[PATH_MAX];
        const ssize_t n = ::readlink(pszTarget, szTo, sizeof szTo);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof szTo || n == 0)
        {
            pFollow->nErr = n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        szTo[n] = '\0';
        if (szTo[0] == '/')
            std::memcpy(pszTarget, szTo, static_cast<std::size_t>(n) + 1);
        else
        {
            // Relative to the folder that holds the link.
            const std::size_t nFolder = std::strlen(pFollow->szFolder);
            if (nFolder + 1 + static_cast<std::size_t>(n) >= PATH_MAX)
            {
                pFollow->nErr = ENAMETOOLONG;
                return false;
            }
            std::memcpy(pszTarget, pFollow->szFolder, nFolder);
            pszTarget[nFolder] = '/';
            std::memcpy(pszTarget + nFolder + 1, szTo, static_cast<std::size_t>(n) + 1);
        }
    }
    pFollow->nErr = ELOOP;
    return false;
}

std::string LinkRefusalText(const CLinkFollow& follow)
{
    return "the symbolic link " + std::string(follow.szLink) + " belongs to " +
           UserName(follow.nLinkOwner) + " and lies in " + follow.szFolder +
           ", a sticky folder anyone may write to: such a link is followed only when it is "
           "yours or the folder owner's";
}

bool WriteFileAtomically(const std::string& strPath, std::string_view bytes, std::string* pError)
{
    int nErr = 0;
    CLinkFollow follow;
    char szTarget[PATH_MAX];
    if (!FollowPermittedLinks(strPath.c_str(), szTarget, &follow))
    {
        if (!follow.bRefused)
            return Fail(follow.nErr, pError);
        if (pError)
        {
            *pError = LinkRefusalText(follow);
            (*pError)[0] = 'T';
        }
        return false;
    }
    const std::string strTarget = szTarget;
    CFolder folder;
    if (!folder.Open(strTarget, &nErr))
        return Fail(nErr, pError);
    struct stat old
    {
    };
    bool bOld = false;
    if (!CheckTarget(folder, &old, &bOld, pError))
        return false;
    std::string strTemp;
    const int fd = OpenTemp(folder, &strTemp, &nErr);
    if (fd < 0 || !FillAndPlace(folder, strTemp, fd, bOld ? &old : nullptr, bytes, &nErr))
        return Fail(nErr, pError);
    // The rename itself is on disk only once the folder is; some file systems
    // cannot sync a folder and say so with EINVAL.
    if (!Sync(folder.Fd(), &nErr) && nErr != EINVAL)
        return Fail(nErr, pError);
    return true;
}

} // namespace platform
