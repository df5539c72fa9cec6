// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counters of the bytes a run's reads actually get, for the JSON and the
// notes: each installs itself over the backend in place for its scope.

#include <atomic>
#include <cstdint>

#include "platform/FileReader.h"
#include "platform/RawDevice.h"

namespace cli
{

// The sum of what the reads delivered.
class CByteCount
{
public:
    std::uint64_t Bytes() const { return m_nBytes; }

protected:
    bool Count(bool bOk, const std::uint32_t* pRead)
    {
        if (bOk && pRead)
            m_nBytes += *pRead;
        return bOk;
    }

private:
    std::atomic<std::uint64_t> m_nBytes{0};
};

// Counts the bytes the raw reads actually get; everything else goes to the
// backend that was in place.
class CCountingDeviceBackend final : public platform::CDeviceForwarder, public CByteCount
{
public:
    bool Read(platform::Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        return Count(Inner().Read(h, pBuffer, nBytes, nOffset, pRead, pErr), pRead);
    }

private:
    platform::CScopedDeviceBackend m_installed{*this};
};

// Counts the bytes the Real test's file reads actually get.
class CCountingFileReader final : public platform::CFileReaderForwarder, public CByteCount
{
public:
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        return Count(Inner().Read(h, pBuffer, nBytes, pRead, pErr), pRead);
    }

private:
    platform::CScopedFileReaderBackend m_installed{*this};
};

} // namespace cli
