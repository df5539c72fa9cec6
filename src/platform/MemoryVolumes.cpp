// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/MemoryVolumes.h"

#include <algorithm>

namespace platform
{

CMemoryVolumes::CMemoryVolumes(std::string_view mountInfo) : m_mounts(ParseMountInfo(mountInfo))
{
}

void CMemoryVolumes::AddMountInfo(std::string_view text)
{
    // Parsing touches only the argument, so it runs before the mutex is taken; the lock covers
    // just the append. New rows go behind the old ones, keeping the table in the order it was
    // given.
    const std::vector<MountEntry> entries = ParseMountInfo(text);
    std::lock_guard lock(m_mutex);
    m_mounts.insert(m_mounts.end(), entries.begin(), entries.end());
}

bool CMemoryVolumes::AddMountOf(const std::string& strMountPoint)
{
    // The backend beneath is asked before m_mutex is taken, so no call into it runs under this
    // object's lock.
    const std::vector<MountEntry> beneath = Inner().MountTable();
    // The last mount at a point is the one in view.
    const auto it =
        std::find_if(beneath.rbegin(), beneath.rend(),
                     [&](const MountEntry& e) { return e.strMountPoint == strMountPoint; });
    if (it == beneath.rend())
        return false;
    std::lock_guard lock(m_mutex);
    m_mounts.push_back(*it);
    // IsBlockDevice and IsRemovable look a source up here to decide who answers. The key is the
    // source string, not the row, so a text row with the same source is also classified from
    // beneath.
    m_copiedSources.insert(it->strSource);
    return true;
}

void CMemoryVolumes::RemoveMount(const std::string& strMountPoint)
{
    std::lock_guard lock(m_mutex);
    // Drops every row at the point, stacked mounts included, so no earlier one comes into view.
    // Figures from SetSpace stay and apply again if the point is added back.
    std::erase_if(m_mounts, [&](const MountEntry& e) { return e.strMountPoint == strMountPoint; });
}

void CMemoryVolumes::SetRemovable(const std::string& strDevice)
{
    std::lock_guard lock(m_mutex);
    m_removable.insert(strDevice);
}

void CMemoryVolumes::SetSpace(const std::string& strMountPoint, const VolumeSpace& space)
{
    std::lock_guard lock(m_mutex);
    m_spaces[strMountPoint] = space;
}

std::vector<MountEntry> CMemoryVolumes::MountTable()
{
    std::lock_guard lock(m_mutex);
    return m_mounts;
}

bool CMemoryVolumes::IsBlockDevice(const std::string& strPath) const
{
    {
        // The inner block releases the mutex before Inner() is called. For a source not copied,
        // the prefix test decides alone: "/dev/loop0" passes, "server:/share" does not.
        std::lock_guard lock(m_mutex);
        if (!m_copiedSources.count(strPath))
            return strPath.rfind("/dev/", 0) == 0;
    }
    return Inner().IsBlockDevice(strPath);
}

bool CMemoryVolumes::IsRemovable(const std::string& strBlockDevice) const
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_copiedSources.count(strBlockDevice))
            return m_removable.count(strBlockDevice) != 0;
    }
    return Inner().IsRemovable(strBlockDevice);
}

bool CMemoryVolumes::Space(const VolumeInfo& volume, VolumeSpace* pSpace)
{
    {
        std::lock_guard lock(m_mutex);
        // Figures set for exactly this mount point win over the backend beneath. They are copied
        // out under the lock, since SetSpace may overwrite the entry from another thread.
        const auto it = m_spaces.find(volume.strMountPoint);
        if (it != m_spaces.end())
        {
            *pSpace = it->second;
            return true;
        }
    }
    return Inner().Space(volume, pSpace);
}

} // namespace platform
