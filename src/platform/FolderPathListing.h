// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drive paths of open folder handles, for stand-ins that name folders by path.

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Listing.h"

namespace platform
{

// A listing that passes every call to another one and remembers the drive
// path of each handle it opened, so a memory file reader knows which folder
// a handle stands for.
class CFolderPathListing final : public CListingForwarder
{
public:
    explicit CFolderPathListing(IListingBackend& inner) : CListingForwarder(inner) {}
    // Empty for a handle that is not open.
    std::string PathOf(FolderHandle h) const;

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override;
    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override;
    void CloseFolder(FolderHandle h) override;

private:
    mutable std::mutex m_mutex;
    std::map<FolderHandle, std::string> m_paths;
};

} // namespace platform
