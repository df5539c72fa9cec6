// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Network shares for tests of the drive catalogue, without root: a device
// backend on a mount table the test holds where C: reads, D: and E: open only
// by the no-access fallback as shares do, E:'s open hangs until released, as
// on a server that stopped answering, and F: does not open at all.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/Drive.h"
#include "platform/DriveName.h"
#include "platform/RawDevice.h"

namespace testsupport
{

class CGatedShares final : public platform::IDeviceBackend
{
public:
    ~CGatedShares() override
    {
        // A failed test must not leave a thread inside this object.
        Release();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_nInside == 0; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_changed.notify_all();
    }
    // The server answers again: releases E: and waits until the catalogue's
    // stuck opens of it have ended. False when they did not within a minute.
    bool ReleaseAndWaitForStuckOpens()
    {
        Release();
        for (int i = 0; i < 6000 && RemoteOpensStuck() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return RemoteOpensStuck() == 0;
    }
    int Opens(char cLetter) const
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_opens.find(cLetter);
        return it == m_opens.end() ? 0 : it->second;
    }
    int OpenHandles() const
    {
        std::lock_guard lock(m_mutex);
        return m_nHandles;
    }

    platform::Handle Open(const std::string& strPath, platform::Access access, int* pErr) override
    {
        const auto drive = platform::CDriveName::ParseDevicePath(strPath);
        const char c = drive ? drive->Letter() : 0;
        std::unique_lock lock(m_mutex);
        ++m_opens[c];
        if (c == 'E')
        {
            ++m_nInside;
            m_changed.wait(lock, [this] { return m_bOpen; });
            --m_nInside;
            m_changed.notify_all();
        }
        int nErr = 0;
        if (c == 'C' || ((c == 'D' || c == 'E') && access == platform::Access::None))
        {
            ++m_nHandles;
            return 100 + c;
        }
        nErr = c == 'F' ? ENOENT : ENOTBLK;
        if (pErr)
            *pErr = nErr;
        return platform::kInvalidHandle;
    }
    bool Read(platform::Handle, void*, std::uint32_t, std::uint64_t, std::uint32_t* pRead,
              int* pErr) override
    {
        *pRead = 0;
        *pErr = EIO;
        return false;
    }
    void Close(platform::Handle) override
    {
        std::lock_guard lock(m_mutex);
        --m_nHandles;
    }
    std::uint64_t Capacity(const std::string&) override { return 0; }
    std::uint32_t BytesPerSector(const std::string&) override { return 0; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<char, int> m_opens;
    bool m_bOpen = false;
    int m_nInside = 0;
    int m_nHandles = 0;
};

} // namespace testsupport
