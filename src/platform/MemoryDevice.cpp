// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MemoryDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform
{

// Plays a raw device from a few numbers: an open with the right path hands out a handle, and a
// read is checked, failed on request or answered with position stamps, then counted and logged.
// The handle list, the counters and the failure settings share one mutex, which the methods other
// than the two size queries take, so reads may come from several threads while a test changes
// settings or looks at totals. Path, capacity and sector size are fixed at construction.
CMemoryDevice::CMemoryDevice(std::string strDevicePath, std::uint64_t nCapacity,
                             std::uint32_t nSectorSize)
    : m_strPath(std::move(strDevicePath)), m_nCapacity(nCapacity), m_nSectorSize(nSectorSize)
{
}

// Read numbers count from the device's first read, not from this call: after five reads, n = 3
// fails nothing, unless bOnwards is set, and then the sixth read fails. n = 0 turns the failures
// off.
void CMemoryDevice::FailRead(int n, int nErrno, bool bOnwards)
{
    std::lock_guard lock(m_mutex);
    m_nFailRead = n;
    m_nFailErrno = nErrno;
    m_bFailOnwards = bOnwards;
}

void CMemoryDevice::RefuseReadOpen(int nErrno)
{
    std::lock_guard lock(m_mutex);
    m_nRefuseOpenErrno = nErrno;
}

// Switching off keeps the calls recorded so far; the two totals go on counting either way.
void CMemoryDevice::KeepReads(bool bKeep)
{
    std::lock_guard lock(m_mutex);
    m_bKeepReads = bKeep;
}

std::vector<CMemoryDevice::ReadCall> CMemoryDevice::Reads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

std::uint64_t CMemoryDevice::ReadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_nReadCount;
}

std::uint64_t CMemoryDevice::BytesRead() const
{
    std::lock_guard lock(m_mutex);
    return m_nBytesRead;
}

int CMemoryDevice::OpenHandles() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_open.size());
}

int CMemoryDevice::Opens() const
{
    std::lock_guard lock(m_mutex);
    return m_nOpens;
}

Handle CMemoryDevice::Open(const std::string& strDevicePath, Access access, int* pErr)
{
    std::lock_guard lock(m_mutex);
    int nErr = 0;
    if (strDevicePath != m_strPath)
        nErr = ENOENT;
    else if (access == Access::Read && m_nRefuseOpenErrno)
        nErr = m_nRefuseOpenErrno;
    if (nErr)
    {
        if (pErr)
            *pErr = nErr;
        return kInvalidHandle;
    }
    // A number is not given out again after Close, so a stale handle is found missing even when
    // others were opened since.
    const Handle h = m_nNextHandle++;
    m_open.push_back({h, access == Access::Read});
    ++m_nOpens;
    return h;
}

bool CMemoryDevice::Read(Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
                         std::uint32_t* pRead, int* pErr)
{
    std::lock_guard lock(m_mutex);
    // Counted before the checks, so a read that fails on its handle or alignment uses up a number
    // too.
    const int nNumber = static_cast<int>(++m_nReadCount);
    const auto it =
        std::find_if(m_open.begin(), m_open.end(), [h](const OpenHandle& o) { return o.h == h; });
    // The first reason that applies wins: the handle, then the injected failure, then alignment.
    // With 512-byte sectors offset 1024 passes and length 1000 gives EINVAL; a sector size of 0 is
    // caught before it could divide.
    int nErr = 0;
    if (it == m_open.end() || !it->bRead)
        nErr = EBADF; // closed, or the fallback handle, which reads nothing
    else if (m_nFailRead > 0 &&
             (nNumber == m_nFailRead || (m_bFailOnwards && nNumber > m_nFailRead)))
        nErr = m_nFailErrno;
    else if (m_nSectorSize == 0 || nOffset % m_nSectorSize || nBytes % m_nSectorSize ||
             reinterpret_cast<std::uintptr_t>(pBuffer) %
                 std::min<std::uint32_t>(m_nSectorSize, 4096))
        nErr = EINVAL; // what O_DIRECT refuses

    ReadCall call;
    call.nOffset = nOffset;
    call.nBytes = nBytes;
    if (!nErr)
    {
        // Past the end is a success of 0 bytes, across it a short one: capacity 10240, offset 8192
        // and length 4096 deliver 2048.
        call.bOk = true;
        if (nOffset < m_nCapacity)
            call.nRead =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(nBytes, m_nCapacity - nOffset));
        unsigned char* p = static_cast<unsigned char*>(pBuffer);
        // Only the stamps are written; the other bytes of the buffer keep what they held. A tail
        // shorter than eight bytes gets none, which keeps memcpy inside the delivered range.
        for (std::uint32_t n = 0; n + 8 <= call.nRead; n += m_nSectorSize)
        {
            const std::uint64_t nAt = nOffset + n;
            std::memcpy(p + n, &nAt, sizeof nAt);
        }
        m_nBytesRead += call.nRead;
    }
    if (pErr && nErr)
        *pErr = nErr;
    if (pRead)
        *pRead = call.nRead;
    // Failed reads are recorded as well, with bOk false and nRead 0.
    if (m_bKeepReads)
        m_reads.push_back(call);
    return call.bOk;
}

void CMemoryDevice::Close(Handle h)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_open, [h](const OpenHandle& o) { return o.h == h; });
}

std::uint64_t CMemoryDevice::Capacity(const std::string& strDevicePath)
{
    return strDevicePath == m_strPath ? m_nCapacity : 0;
}

std::uint32_t CMemoryDevice::BytesPerSector(const std::string& strDevicePath)
{
    return strDevicePath == m_strPath ? m_nSectorSize : 0;
}

} // namespace platform
