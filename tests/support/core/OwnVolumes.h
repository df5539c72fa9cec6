// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A volume table of the test's own. While a COwnVolumes lives, the program
// sees the machine's root volume (C:) and the volumes this test process has
// mounted (loop volumes, sshfs shares, bind mounts), and never the other
// mounts of the machine, which other checkouts' tests make and remove at any
// time. Their rows, space and sector sizes are the real ones. A test volume
// mounted or unmounted while it lives comes or goes at the next refresh, as
// on the machine. A program the test runs sees the same volumes through
// CChildVolumes.

#include <string>
#include <vector>

#include "platform/MemoryVolumes.h"

namespace testsupport
{

class COwnVolumes
{
public:
    COwnVolumes();
    ~COwnVolumes();
    COwnVolumes(const COwnVolumes&) = delete;
    COwnVolumes& operator=(const COwnVolumes&) = delete;

    // Lines in mountinfo's format for volumes that do not exist (a share
    // whose server is not at hand).
    void AddMountInfo(const std::string& strText) { m_table.AddMountInfo(strText); }
    platform::CMemoryVolumes& Table() { return m_table; }

private:
    platform::CMemoryVolumes m_table;
};

// A table of the test's own that holds C: alone: a fixed volume mounted at
// "/" from a device that does not exist, for tests whose drive lives in
// memory listings, readers and devices. Installed while it lives.
class CMemoryRoot
{
public:
    CMemoryRoot() = default;
    CMemoryRoot(const CMemoryRoot&) = delete;
    CMemoryRoot& operator=(const CMemoryRoot&) = delete;
    platform::CMemoryVolumes& Table() { return m_table; }

private:
    platform::CMemoryVolumes m_table{"1 0 254:0 / / rw - ext4 /dev/ostrevane-memory-root rw\n"};
};

// What a child process of the test (a program it runs) needs to see the own
// table's real volumes: made before fork, entered in the child between fork
// and exec. Rows given as text exist only in the test process.
class CChildVolumes
{
public:
    // Enter does nothing when no own table lives.
    static CChildVolumes ForChild();
    // Gives the calling process a mount namespace of its own in which every
    // mount that would get a letter and is not the test's is detached. Only
    // system calls (root only); false when a step failed.
    bool Enter() const;

private:
    bool m_bActive = false;
    std::vector<std::string> m_detach;
    // Every mount point of the machine's table before fork, and the test's
    // own: a mount that came since (another checkout's, between this table
    // and the child's own namespace) is detached too.
    std::vector<std::string> m_known;
};

// Called by the test volumes as they mount and unmount.
void OwnMountAdded(const std::string& strMountPoint);
void OwnMountRemoved(const std::string& strMountPoint);

} // namespace testsupport
