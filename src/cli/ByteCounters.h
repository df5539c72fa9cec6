#pragma once
// Counters of the bytes a run's reads actually get, for the JSON and the
// notes: each installs itself over the backend in place for its scope.

#include <atomic>
#include <cstdint>

#include "platform/FileReader.h"
#include "platform/RawDevice.h"

namespace cli
{

// Counts the bytes the raw reads actually get, for the JSON and the notes;
// everything else goes to the backend that was in place.
class CCountingDeviceBackend final : public platform::CDeviceForwarder
{
public:
    bool Read(platform::Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        const bool bOk = Inner().Read(h, pBuffer, nBytes, nOffset, pRead, pErr);
        if (bOk && pRead)
            m_nBytes += *pRead;
        return bOk;
    }
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    std::atomic<std::uint64_t> m_nBytes{0};
    platform::CScopedDeviceBackend m_installed{*this};
};

// Counts the bytes the Real test's file reads actually get.
class CCountingFileReader final : public platform::CFileReaderForwarder
{
public:
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        const bool bOk = Inner().Read(h, pBuffer, nBytes, pRead, pErr);
        if (bOk && pRead)
            m_nBytes += *pRead;
        return bOk;
    }
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    std::atomic<std::uint64_t> m_nBytes{0};
    platform::CScopedFileReaderBackend m_installed{*this};
};

} // namespace cli
