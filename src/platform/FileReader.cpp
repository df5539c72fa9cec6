// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileReader.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/ReadCall.h"

namespace platform
{
namespace
{

class CLinuxFileReader final : public IFileReaderBackend
{
public:
    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override
    {
        if (hFolder == kInvalidFolder || strName.empty() ||
            strName.find('/') != std::string_view::npos)
            return Fail(EINVAL, pErr);
        const std::string strCopy(strName); // openat wants the name NUL-terminated
        return Finish(::openat(hFolder, strCopy.c_str(), kFlags), hFolder, strCopy.c_str(), pErr);
    }

    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override
    {
        return Finish(::open(strNativePath.c_str(), kFlags), AT_FDCWD, strNativePath.c_str(), pErr);
    }

    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        return ReadCall([&] { return ::read(h, pBuffer, nBytes); }, pRead, pErr);
    }

    void Close(FileHandle h) override
    {
        if (h != kInvalidFile)
            ::close(h);
    }

    void ForgetPages(FileHandle h) override
    {
        if (h != kInvalidFile)
            ::posix_fadvise(h, 0, 0, POSIX_FADV_DONTNEED);
    }

private:
    // O_NONBLOCK so that a FIFO cannot hang the open; it is cleared again for
    // the regular file that is all we read.
    static constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

    static FileHandle Fail(int nErr, int* pErr) { return Failed(nErr, pErr, kInvalidFile); }

    static FileHandle Finish(int fd, int fdFolder, const char* pszName, int* pErr)
    {
        if (fd < 0)
        {
            const int nErr = errno;
            // A socket (ENXIO) or a device node without its driver (ENODEV,
            // ENXIO) refuses the open the way a lost drive would.
            struct stat st = {};
            if ((nErr == ENXIO || nErr == ENODEV) &&
                ::fstatat(fdFolder, pszName, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
                return Fail(EINVAL, pErr);
            return Fail(nErr, pErr);
        }
        struct stat st = {};
        int nErr = 0;
        if (::fstat(fd, &st) != 0)
            nErr = errno;
        else if (!S_ISREG(st.st_mode))
            nErr = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (nErr)
        {
            ::close(fd);
            return Fail(nErr, pErr);
        }
        // Of the open's flags F_SETFL keeps only O_NONBLOCK, which goes: one
        // call, not a read of the flags and a write (every file pays it).
        ::fcntl(fd, F_SETFL, kFlags & ~O_NONBLOCK);
        // Drop what the cache holds of the file so the read comes from the
        // disk. The read-ahead stays the kernel's own, as a backup program's
        // reads get it: FADV_SEQUENTIAL's doubled window made several
        // streams of large files slower, not faster.
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        return fd;
    }
};

} // namespace

bool DriveStopped(int nErr)
{
    // The disk failed to deliver; the device or its medium went away; the
    // share's handles, connection or server are gone.
    switch (nErr)
    {
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
    case ESTALE:
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
    case ESHUTDOWN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case EREMOTEIO:
        return true;
    default:
        return false;
    }
}

IFileReaderBackend& LinuxFileReaderBackend()
{
    static CLinuxFileReader backend;
    return backend;
}

} // namespace platform
