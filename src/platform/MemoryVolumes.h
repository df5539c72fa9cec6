// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mount table held in memory, so that a test sees the volumes it made and
// never the machine's other mounts, with or without root. Rows are given in
// mountinfo's own format, or copied from the backend beneath for a test's own
// real volume (a loop device, a share it serves). For a row given as text, a
// source below /dev/ counts as a block device, none as removable unless said;
// a copied row's source is classified by the backend beneath. What it is not
// told, the space and the sector size of a volume, it asks the backend
// beneath, so real folders and loop devices keep their real figures. Installed as the volume
// backend while it lives; the one before it is back in place afterwards.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Volumes.h"

namespace platform
{

class CMemoryVolumes final : public CVolumeForwarder
{
public:
    explicit CMemoryVolumes(std::string_view mountInfo = {});
    CMemoryVolumes(const CMemoryVolumes&) = delete;
    CMemoryVolumes& operator=(const CMemoryVolumes&) = delete;

    // Appends mountinfo lines to the table.
    void AddMountInfo(std::string_view text);
    // Appends the row the backend beneath has for strMountPoint; false when
    // it has none.
    bool AddMountOf(const std::string& strMountPoint);
    void RemoveMount(const std::string& strMountPoint);
    void SetRemovable(const std::string& strDevice);
    // The volume at strMountPoint answers these figures from now on.
    void SetSpace(const std::string& strMountPoint, const VolumeSpace& space);

    std::vector<MountEntry> MountTable() override;
    bool IsBlockDevice(const std::string& strPath) const override;
    bool IsRemovable(const std::string& strBlockDevice) const override;
    bool Space(const VolumeInfo& volume, VolumeSpace* pSpace) override;

private:
    mutable std::mutex m_mutex;
    std::vector<MountEntry> m_mounts;
    std::set<std::string> m_removable;
    std::set<std::string> m_copiedSources; // of the rows copied from beneath
    std::map<std::string, VolumeSpace> m_spaces;
    CScopedVolumeBackend m_installed{*this}; // last: in place once the rest is made
};

} // namespace platform
