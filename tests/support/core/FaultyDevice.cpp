// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/FaultyDevice.h"

#include "support/core/LoopVolume.h"

namespace testsupport
{

// Wraps another device backend so that tests can watch its opens and reads and make chosen ones
// fail. The setters store what should fail, and Open and Read look it up under m_mutex. That lock
// is released before the inner backend is called and taken again to record the result, so a slow
// device never blocks the getters or other callers.
std::uint64_t HashBytes(const void* p, std::size_t n)
{
    const unsigned char* b = static_cast<const unsigned char*>(p);
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

CFaultyDevice::CFaultyDevice(platform::IDeviceBackend& inner) : CDeviceForwarder(inner)
{
}

void CFaultyDevice::FailRead(int n, int nErrno, bool bOnwards)
{
    std::lock_guard lock(m_mutex);
    m_nFailRead = n;
    m_nFailErrno = nErrno;
    m_bFailOnwards = bOnwards;
}

void CFaultyDevice::RefuseReadOpen(int nErrno)
{
    std::lock_guard lock(m_mutex);
    m_nRefuseOpenErrno = nErrno;
}

std::vector<CFaultyDevice::ReadCall> CFaultyDevice::Reads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

int CFaultyDevice::OpenHandles() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpenHandles;
}

int CFaultyDevice::Opens() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpens;
}

platform::Handle CFaultyDevice::Open(const std::string& strDevicePath, platform::Access access,
                                     int* pErr)
{
    {
        std::lock_guard lock(m_mutex);
        // Only opens with read access are refused; other access modes go on to the inner backend.
        // A refused open raises neither counter, and an errno of 0 switches the refusal off.
        if (access == platform::Access::Read && m_nRefuseOpenErrno)
        {
            if (pErr)
                *pErr = m_nRefuseOpenErrno;
            return platform::kInvalidHandle;
        }
    }
    const platform::Handle h = Inner().Open(strDevicePath, access, pErr);
    if (h != platform::kInvalidHandle)
    {
        std::lock_guard lock(m_mutex);
        ++m_nOpenHandles;
        ++m_nOpens;
    }
    return h;
}

bool CFaultyDevice::Read(platform::Handle h, void* pBuffer, std::uint32_t nBytes,
                         std::uint64_t nOffset, std::uint32_t* pRead, int* pErr)
{
    bool bFail = false;
    int nErrno = 0;
    {
        std::lock_guard lock(m_mutex);
        // Numbers count from the object's creation, not from the FailRead call: with two reads
        // recorded, this is read 3. FailRead(3, 5) then fails this one only, and with bOnwards
        // also 4, 5 and so on.
        const int nNumber = static_cast<int>(m_reads.size()) + 1;
        bFail = m_nFailRead > 0 &&
                (nNumber == m_nFailRead || (m_bFailOnwards && nNumber > m_nFailRead));
        nErrno = m_nFailErrno;
    }
    ReadCall call;
    call.nOffset = nOffset;
    call.nBytes = nBytes;
    if (bFail)
    {
        if (pErr)
            *pErr = nErrno;
        if (pRead)
            *pRead = 0;
    }
    else
    {
        // A local count, so the record is right even when the caller passes a null pRead.
        std::uint32_t nRead = 0;
        call.bOk = Inner().Read(h, pBuffer, nBytes, nOffset, &nRead, pErr);
        call.nRead = nRead;
        if (pRead)
            *pRead = nRead;
        if (call.bOk && nRead > 0)
        {
            // Only the nRead bytes that arrived are hashed, since the rest of the buffer may hold
            // old data. A stamp takes 16 bytes, so a shorter read keeps -1.
            call.nHash = HashBytes(pBuffer, nRead);
            if (nRead >= 16)
                call.nStamp = BlockStamp(static_cast<const unsigned char*>(pBuffer));
        }
    }
    // Injected failures are recorded too, with bOk false and nRead 0, so they use up a read
    // number.
    std::lock_guard lock(m_mutex);
    m_reads.push_back(call);
    return call.bOk;
}

void CFaultyDevice::Close(platform::Handle h)
{
    Inner().Close(h);
    std::lock_guard lock(m_mutex);
    --m_nOpenHandles;
}

} // namespace testsupport
