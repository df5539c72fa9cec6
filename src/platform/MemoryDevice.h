// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A raw device held in memory, of a given size and sector size, that stands in
// for a volume where a test needs no root: it answers one device path
// ("\\.\M:"), enforces what direct reads require (positions, lengths and the
// buffer a whole number of sectors), records every read and fails the reads
// or the open it is told to. It stores no data: a read delivers the byte
// position of each sector in that sector's first eight bytes, so reads of
// gigabytes cost nothing. Installed as the device backend while it lives, and
// the one before it is back in place afterwards.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/RawDevice.h"

namespace platform
{

class CMemoryDevice final : public IDeviceBackend
{
public:
    struct ReadCall
    {
        std::uint64_t nOffset = 0;
        std::uint32_t nBytes = 0;
        bool bOk = false;
        std::uint32_t nRead = 0;
    };

    CMemoryDevice(std::string strDevicePath, std::uint64_t nCapacity, std::uint32_t nSectorSize);
    CMemoryDevice(const CMemoryDevice&) = delete;
    CMemoryDevice& operator=(const CMemoryDevice&) = delete;

    // Read number n (1 is the first) fails with nErrno; with bOnwards every
    // read from then on fails too.
    void FailRead(int n, int nErrno = 5 /* EIO */, bool bOnwards = false);
    // The read-access open is refused with nErrno (the fallback still opens).
    void RefuseReadOpen(int nErrno = 13 /* EACCES */);
    // Reads are recorded unless told otherwise (a test of many gigabytes
    // counts them only).
    void KeepReads(bool bKeep);

    std::vector<ReadCall> Reads() const;
    std::uint64_t ReadCount() const;
    std::uint64_t BytesRead() const;
    int OpenHandles() const; // opened and not yet closed
    int Opens() const;       // successful opens so far

    Handle Open(const std::string& strDevicePath, Access access, int* pErr) override;
    bool Read(Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override;
    void Close(Handle h) override;
    std::uint64_t Capacity(const std::string& strDevicePath) override;
    std::uint32_t BytesPerSector(const std::string& strDevicePath) override;

private:
    struct OpenHandle
    {
        Handle h;
        bool bRead;
    };

    const std::string m_strPath;
    const std::uint64_t m_nCapacity;
    const std::uint32_t m_nSectorSize;
    mutable std::mutex m_mutex;
    std::vector<OpenHandle> m_open;
    std::vector<ReadCall> m_reads;
    std::uint64_t m_nReadCount = 0;
    std::uint64_t m_nBytesRead = 0;
    bool m_bKeepReads = true;
    int m_nFailRead = 0;
    int m_nFailErrno = 0;
    bool m_bFailOnwards = false;
    int m_nRefuseOpenErrno = 0;
    int m_nOpens = 0;
    Handle m_nNextHandle = 1000;
    CScopedDeviceBackend m_installed{*this}; // last: in place once the rest is made
};

} // namespace platform
