// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A device backend for tests: it passes every call to a real backend (the
// Linux one unless told otherwise), records each read, and fails the reads or
// opens it is told to fail, as a loop device cannot. Installed while it lives.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/RawDevice.h"

namespace testsupport
{

class CFaultyDevice final : public platform::CDeviceForwarder
{
public:
    struct ReadCall
    {
        std::uint64_t nOffset = 0;
        std::uint32_t nBytes = 0;
        bool bOk = false;
        std::uint32_t nRead = 0;
        std::int64_t nStamp = -1; // BlockStamp() of what arrived
        std::uint64_t nHash = 0;  // FNV-1a of the bytes that arrived
    };

    explicit CFaultyDevice(platform::IDeviceBackend& inner = platform::LinuxDeviceBackend());
    CFaultyDevice(const CFaultyDevice&) = delete;
    CFaultyDevice& operator=(const CFaultyDevice&) = delete;

    // Read number n (1 is the first) fails with nErrno; with bOnwards every read
    // from then on fails too.
    void FailRead(int n, int nErrno = 5 /* EIO */, bool bOnwards = false);
    // The read-access open is refused with nErrno (the fallback still works).
    void RefuseReadOpen(int nErrno = 13 /* EACCES */);

    std::vector<ReadCall> Reads() const;
    int OpenHandles() const; // opened and not yet closed
    int Opens() const;       // successful opens so far

    platform::Handle Open(const std::string& strDevicePath, platform::Access access,
                          int* pErr) override;
    bool Read(platform::Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override;
    void Close(platform::Handle h) override;

private:
    mutable std::mutex m_mutex;
    std::vector<ReadCall> m_reads;
    int m_nFailRead = 0;
    int m_nFailErrno = 0;
    bool m_bFailOnwards = false;
    int m_nRefuseOpenErrno = 0;
    int m_nOpenHandles = 0;
    int m_nOpens = 0;
    platform::CScopedDeviceBackend m_installed{*this};
};

// FNV-1a over a byte range, to compare what a read delivered with the device.
std::uint64_t HashBytes(const void* p, std::size_t n);

} // namespace testsupport
