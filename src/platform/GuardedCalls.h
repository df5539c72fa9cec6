// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Calls on a drive that may hang, made on a helper and given up at a deadline.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileReader.h"
#include "platform/Listing.h"

namespace platform
{

// A listing and a reader whose calls are all made, one after the other, on a
// helper thread, for a drive whose calls can hang (a network drive whose
// server does not answer). The caller waits for each call only so long: it
// gives the call up after dGiveUpSeconds, or half a second after
// stopRequested() turns true. From then on every call fails at once with
// ETIMEDOUT, and the helper is left to end by itself when the hung call
// returns; it still makes the closes handed to it, and closes what an open
// that was given up brings back, so nothing stays open. A buffer given to
// Read must outlive a hung call (the program's read buffer does).
class CGuardedCalls final : public IListingBackend, public IFileReaderBackend
{
public:
    CGuardedCalls(IListingBackend& listing, IFileReaderBackend& reader, double dGiveUpSeconds,
                  std::function<bool()> stopRequested);
    ~CGuardedCalls() override;
    CGuardedCalls(const CGuardedCalls&) = delete;
    CGuardedCalls& operator=(const CGuardedCalls&) = delete;

    // A call has been given up.
    bool GaveUp() const;

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override;
    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override;
    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr) override;
    void CloseFolder(FolderHandle h) override;
    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr) override;
    FileHandle OpenPath(const std::string& strNativePath, int* pErr) override;
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override;
    void Close(FileHandle h) override;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};

// Helper threads left behind by given-up calls whose call has not returned yet.
int GuardedCallsAbandoned();

} // namespace platform
