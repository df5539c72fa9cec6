#include "support/core/OwnVolumes.h"

#include <algorithm>
#include <mutex>
#include <sched.h>
#include <sys/mount.h>
#include <vector>

namespace testsupport
{

namespace
{

// What this process has mounted, and the own tables that live.
struct COwnMounts
{
    std::mutex mutex;
    std::vector<std::string> mountPoints;
    std::vector<COwnVolumes*> tables;
};

COwnMounts& OwnMounts()
{
    static COwnMounts mounts;
    return mounts;
}

} // namespace

COwnVolumes::COwnVolumes()
{
    COwnMounts& mounts = OwnMounts();
    std::lock_guard lock(mounts.mutex);
    m_table.AddMountOf("/");
    for (const std::string& strMountPoint : mounts.mountPoints)
        m_table.AddMountOf(strMountPoint);
    mounts.tables.push_back(this);
}

COwnVolumes::~COwnVolumes()
{
    COwnMounts& mounts = OwnMounts();
    std::lock_guard lock(mounts.mutex);
    std::erase(mounts.tables, this);
}

CChildVolumes CChildVolumes::ForChild()
{
    CChildVolumes child;
    COwnMounts& mounts = OwnMounts();
    std::lock_guard lock(mounts.mutex);
    if (mounts.tables.empty())
        return child;
    child.m_bActive = true;
    platform::IVolumeBackend& machine = platform::LinuxVolumeBackend();
    for (const platform::MountEntry& e : machine.MountTable())
    {
        const bool bOwn = e.strMountPoint == "/" ||
                          std::find(mounts.mountPoints.begin(), mounts.mountPoints.end(),
                                    e.strMountPoint) != mounts.mountPoints.end();
        if (!bOwn && platform::ClassifyMount(e, machine) != platform::kDriveUnknown)
            child.m_detach.push_back(e.strMountPoint);
    }
    return child;
}

bool CChildVolumes::Enter() const
{
    if (!m_bActive)
        return true;
    // Private, so that nothing mounted or unmounted here or outside crosses over.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    for (const std::string& strMountPoint : m_detach)
        ::umount2(strMountPoint.c_str(), MNT_DETACH); // a mount inside one detached already is gone
    return true;
}

void OwnMountAdded(const std::string& strMountPoint)
{
    COwnMounts& mounts = OwnMounts();
    std::lock_guard lock(mounts.mutex);
    mounts.mountPoints.push_back(strMountPoint);
    for (COwnVolumes* pTable : mounts.tables)
        pTable->Table().AddMountOf(strMountPoint);
}

void OwnMountRemoved(const std::string& strMountPoint)
{
    COwnMounts& mounts = OwnMounts();
    std::lock_guard lock(mounts.mutex);
    std::erase(mounts.mountPoints, strMountPoint);
    for (COwnVolumes* pTable : mounts.tables)
        pTable->Table().RemoveMount(strMountPoint);
}

} // namespace testsupport
