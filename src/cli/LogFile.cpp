#include "cli/LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/EventLog.h"

namespace cli
{

namespace
{

std::string Why(const std::string& strPath, const char* pszStep, int nErr)
{
    return "cannot " + std::string(pszStep) + " " + strPath + ": " + std::strerror(nErr);
}

} // namespace

bool AppendLogBlock(const std::string& strPath, const std::string& strBlock, std::string* pError)
{
    // Appending in place rather than writing a copy and renaming it keeps the
    // file's inode, owner, mode and links, costs the block and not the whole
    // log, and lets runs on several machines share one log on a network share:
    // the lock orders them, and the cut-back never reaches an older block.
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        *pError = Why(strPath, "open", errno);
        return false;
    }
    auto fail = [&](const char* pszStep, int nErr)
    {
        *pError = Why(strPath, pszStep, nErr);
        ::close(fd);
        return false;
    };
    if (::flock(fd, LOCK_EX) != 0)
        return fail("lock", errno);
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return fail("read the size of", errno);
    if (!S_ISREG(st.st_mode))
        return fail("append to", EINVAL);
    const off_t nOldSize = st.st_size;

    const std::string bytes = ToTextModeBytes(strBlock);
    std::size_t nDone = 0;
    int nErr = 0;
    while (nDone < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + nDone, bytes.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            nErr = n < 0 ? errno : ENOSPC;
            break;
        }
        nDone += static_cast<std::size_t>(n);
    }
    if (nErr == 0 && ::fsync(fd) != 0)
        nErr = errno;
    if (nErr != 0)
    {
        // Whatever part of the block reached the file goes again.
        if (::ftruncate(fd, nOldSize) != 0 || ::fsync(fd) != 0)
        {
            const int nCutErr = errno;
            *pError = Why(strPath, "append to", nErr) + "; cutting it back to " +
                      std::to_string(static_cast<long long>(nOldSize)) +
                      " bytes failed too: " + std::strerror(nCutErr);
            ::close(fd);
            return false;
        }
        return fail("append to", nErr);
    }
    if (::close(fd) != 0)
    {
        *pError = Why(strPath, "close", errno);
        return false;
    }
    return true;
}

} // namespace cli
