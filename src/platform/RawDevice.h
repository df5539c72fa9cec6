// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw volume devices. The rest of the program names a device "\\.\C:"; this layer
// maps the letter to the volume's block device when it opens it. The operations
// go through a replaceable backend so a test can inject failures that a loop
// device cannot produce.

#include <cstdint>
#include <string>

#include "platform/BackendSlot.h"

namespace platform
{

using Handle = int;
inline constexpr Handle kInvalidHandle = -1;

enum class Access
{
    Read, // O_RDONLY | O_DIRECT | O_CLOEXEC on the block device
    None, // O_PATH | O_CLOEXEC; a remote drive opens its mount point
};

class IDeviceBackend
{
public:
    virtual ~IDeviceBackend() = default;
    // Opens "\\.\X:". On failure answers kInvalidHandle and sets *pErr to errno.
    virtual Handle Open(const std::string& strDevicePath, Access access, int* pErr) = 0;
    // Reads nBytes at nOffset into pBuffer. Answers false with *pErr on failure;
    // *pRead gets the bytes read (0 at the end of the device).
    virtual bool Read(Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
                      std::uint32_t* pRead, int* pErr) = 0;
    virtual void Close(Handle h) = 0;
    // The size of "\\.\X:" in bytes as the system reports it to this user;
    // 0 when it cannot be had. Needs no open handle.
    virtual std::uint64_t Capacity(const std::string& strDevicePath) = 0;
    // Bytes per sector: the device's logical block size, the unit of every
    // direct read. 0 when the device does not say (a network drive).
    virtual std::uint32_t BytesPerSector(const std::string& strDevicePath) = 0;
};

// The Linux backend, the default.
IDeviceBackend& LinuxDeviceBackend();
template <>
inline constexpr BackendGetter<IDeviceBackend> kDefaultBackend<IDeviceBackend> =
    &LinuxDeviceBackend;
inline constexpr auto DeviceBackend = &Backend<IDeviceBackend>;
using CScopedDeviceBackend = CScopedBackend<IDeviceBackend>;

// The base of a stand-in that changes some of the calls (see CForwarder).
class CDeviceForwarder : public CForwarder<IDeviceBackend>
{
public:
    using CForwarder::CForwarder;
    Handle Open(const std::string& strDevicePath, Access access, int* pErr) override
    {
        return Inner().Open(strDevicePath, access, pErr);
    }
    bool Read(Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        return Inner().Read(h, pBuffer, nBytes, nOffset, pRead, pErr);
    }
    void Close(Handle h) override { Inner().Close(h); }
    std::uint64_t Capacity(const std::string& strDevicePath) override
    {
        return Inner().Capacity(strDevicePath);
    }
    std::uint32_t BytesPerSector(const std::string& strDevicePath) override
    {
        return Inner().BytesPerSector(strDevicePath);
    }
};

// What "\\.\X:" names on this machine, as shown to the operator: the block
// device, or for a remote drive its share; empty when the letter has no volume.
std::string NativeDevicePath(const std::string& strDevicePath);

} // namespace platform
