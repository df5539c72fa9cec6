// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/RawDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "platform/DriveName.h"
#include "platform/RawOpenFallback.h"
#include "platform/Volumes.h"
#include "platform/ReadCall.h"

namespace platform
{
namespace
{

std::optional<VolumeInfo> VolumeOfDevicePath(const std::string& strDevicePath)
{
    const std::optional<CDriveName> drive = CDriveName::ParseDevicePath(strDevicePath);
    return drive ? FindVolume(drive->Letter()) : std::nullopt;
}

class CLinuxDeviceBackend final : public IDeviceBackend
{
public:
    Handle Open(const std::string& strDevicePath, Access access, int* pErr) override
    {
        const std::optional<VolumeInfo> v = VolumeOfDevicePath(strDevicePath);
        if (!v)
            return Failed(ENOENT, pErr, kInvalidHandle);
        int fd = -1;
        if (access == Access::Read)
        {
            // A remote drive has no block device to read below its file system.
            if (v->strDevice.empty())
                return Failed(ENOTBLK, pErr, kInvalidHandle);
            fd = ::open(v->strDevice.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
            // Refused to this user: the desktop's disk service may hand out
            // the same read-only descriptor; the refusal stands otherwise.
            // What root is refused, the kernel refuses, and no service can
            // change that.
            if (fd < 0 && (errno == EACCES || errno == EPERM) && ::geteuid() != 0)
            {
                const int nRefused = errno;
                fd = OpenThroughFallback(v->strDevice);
                errno = nRefused;
            }
        }
        else
        {
            const std::string& strPath = v->strDevice.empty() ? v->strMountPoint : v->strDevice;
            fd = ::open(strPath.c_str(), O_PATH | O_CLOEXEC);
        }
        if (fd < 0)
            return Failed(errno, pErr, kInvalidHandle);
        return fd;
    }

    bool Read(Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        return ReadCall([&] { return ::pread(h, pBuffer, nBytes, static_cast<off_t>(nOffset)); }, pRead, pErr);
    }

    void Close(Handle h) override
    {
        if (h != kInvalidHandle)
            ::close(h);
    }

    // The file system's size, as the space query of the drive page reports it.
    std::uint64_t Capacity(const std::string& strDevicePath) override
    {
        std::uint64_t nFree = 0, nTotal = 0, nTotalFree = 0;
        if (!GetDiskFreeSpaceEx(RootOf(strDevicePath), &nFree, &nTotal, &nTotalFree))
            return 0;
        return nTotal;
    }

    std::uint32_t BytesPerSector(const std::string& strDevicePath) override
    {
        return GetBytesPerSector(RootOf(strDevicePath));
    }

private:
    // "C:\" for "\\.\C:"; empty when the path names no letter.
    static std::string RootOf(const std::string& strDevicePath)
    {
        const std::optional<CDriveName> drive = CDriveName::ParseDevicePath(strDevicePath);
        return drive ? drive->Root() : std::string();
    }
};

} // namespace

IDeviceBackend& LinuxDeviceBackend()
{
    static CLinuxDeviceBackend backend;
    return backend;
}

std::string NativeDevicePath(const std::string& strDevicePath)
{
    const std::optional<VolumeInfo> v = VolumeOfDevicePath(strDevicePath);
    if (!v)
        return {};
    return v->strDevice.empty() ? v->strSource : v->strDevice;
}

} // namespace platform
