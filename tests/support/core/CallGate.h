// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Holds call number N of a backend until the test lets it go, so the test can
// act while a run is certainly inside that call: a survey in its seventh
// listing, an Image test in its hundredth read. CCallGate counts and holds;
// CGatedListing, CGatedDevice and CGatedFileReader put it in front of a
// listing's List, a device's Read and a file reader's Read; each is a CGated,
// installed for its lifetime, passing every call on to the backend it was
// given.
// The held call goes on when Release() is called, when letGo answers true (a
// run's cancel or abort flag, so a stopped run leaves the call as a slow drive
// would), or when the gate is destroyed.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/FileReader.h"
#include "platform/Listing.h"
#include "platform/RawDevice.h"

namespace testsupport
{

class CCallGate
{
public:
    using LetGo = std::function<bool()>;

    // nHoldAt counts from 1; letGo may be empty.
    explicit CCallGate(int nHoldAt, LetGo letGo = {});
    ~CCallGate();
    CCallGate(const CCallGate&) = delete;
    CCallGate& operator=(const CCallGate&) = delete;

    // The held call has arrived (it may have gone on since).
    bool Held() const;
    // Calls that have come through so far, the held one included.
    int Calls() const;
    void Release();

    // Counts a call; holds the calling thread if it is call number nHoldAt.
    void Pass();

private:
    const int m_nHoldAt;
    const LetGo m_letGo;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_nCalls = 0;
    bool m_bHeld = false;
    bool m_bReleased = false;
};

// A stand-in for a backend, installed for its lifetime, that passes every call
// on to inner (by default the backend in place when it was made); the
// stand-ins below name the one call it counts and holds.
template <class Backend, class Forwarder, class Scope>
class CGated : public Forwarder, public CCallGate
{
public:
    CGated(Backend& inner, int nHoldAt, LetGo letGo = {})
        : Forwarder(inner), CCallGate(nHoldAt, std::move(letGo))
    {
    }
    explicit CGated(int nHoldAt, LetGo letGo = {}) : CCallGate(nHoldAt, std::move(letGo)) {}
    ~CGated() override { Release(); }

private:
    Scope m_installed{*this};
};

class CGatedListing final : public CGated<platform::IListingBackend, platform::CListingForwarder,
                                          platform::CScopedListingBackend>
{
public:
    using CGated::CGated;
    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        Pass();
        return Inner().List(h, visit, pErr);
    }
};

class CGatedDevice final : public CGated<platform::IDeviceBackend, platform::CDeviceForwarder,
                                         platform::CScopedDeviceBackend>
{
public:
    using CGated::CGated;
    bool Read(platform::Handle h, void* pBuffer, std::uint32_t nBytes, std::uint64_t nOffset,
              std::uint32_t* pRead, int* pErr) override
    {
        Pass();
        return Inner().Read(h, pBuffer, nBytes, nOffset, pRead, pErr);
    }
};

class CGatedFileReader final
    : public CGated<platform::IFileReaderBackend, platform::CFileReaderForwarder,
                    platform::CScopedFileReaderBackend>
{
public:
    using CGated::CGated;
    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        Pass();
        return Inner().Read(h, pBuffer, nBytes, pRead, pErr);
    }
};

} // namespace testsupport
