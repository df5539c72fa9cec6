// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/OwnVolumes.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sched.h>
#include <string_view>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace testsupport
{

namespace
{

// What this process has mounted, and the own tables that live.
struct COwnMounts
{
    // Guards both lists below: the table constructor and destructor, ForChild, OwnMountAdded and
    // OwnMountRemoved each hold it for their whole pass.
    std::mutex mutex;
    std::vector<std::string> mountPoints;
    std::vector<COwnVolumes*> tables;
};

// Built at the first call, so a mount can be reported or a table made whatever the order in which
// static objects start up.
COwnMounts& OwnMounts()
{
    static COwnMounts mounts;
    return mounts;
}

} // namespace

COwnVolumes::COwnVolumes()
{
    COwnMounts& mounts = OwnMounts();
    // Copying the mounts so far and joining the list of tables happen under one lock. A mount
    // reported by another thread at the same time is therefore either in the copy or added through
    // the list, never both and never lost.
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
    // OwnMountAdded and OwnMountRemoved follow these raw pointers, so this one must go while
    // m_table still exists; members are destroyed only after this body.
    std::erase(mounts.tables, this);
}

CChildVolumes CChildVolumes::ForChild()
{
    CChildVolumes child;
    COwnMounts& mounts = OwnMounts();
    std::lock_guard lock(mounts.mutex);
    // The child stays inactive, and its Enter then returns true without touching any namespace.
    if (mounts.tables.empty())
        return child;
    child.m_bActive = true;
    // Asked directly and not through the backend slot, so the watch in MachineVolumes.cpp does not
    // take this for a test reading the machine's table.
    platform::IVolumeBackend& machine = platform::LinuxVolumeBackend();
    for (const platform::MountEntry& e : machine.MountTable())
    {
        const bool bOwn = e.strMountPoint == "/" ||
                          std::find(mounts.mountPoints.begin(), mounts.mountPoints.end(),
                                    e.strMountPoint) != mounts.mountPoints.end();
        // A foreign mount that would get no letter goes to the known list, so that Enter's second
        // pass leaves it mounted.
        if (!bOwn && platform::ClassifyMount(e, machine) != platform::kDriveUnknown)
            child.m_detach.push_back(e.strMountPoint);
        else
            child.m_known.push_back(e.strMountPoint);
    }
    // The test's mounts are listed even if the table read above lacked them. Repeats do no harm,
    // as the list is only searched.
    child.m_known.insert(child.m_known.end(), mounts.mountPoints.begin(), mounts.mountPoints.end());
    return child;
}

namespace
{

// mountinfo's octal escapes (\040 for a blank) decoded in place; answers the
// end of the decoded text.
char* DecodeInPlace(char* p, char* pEnd)
{
    char* pOut = p;
    while (p < pEnd)
    {
        // Four characters become one: \040 gives 0 * 64 + 4 * 8 + 0 = 32, a blank. The output
        // never gets ahead of the input, which is why one buffer is enough.
        if (*p == '\\' && pEnd - p >= 4)
        {
            *pOut++ = static_cast<char>((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0'));
            p += 4;
        }
        else
            *pOut++ = *p++;
    }
    return pOut;
}

} // namespace

bool CChildVolumes::Enter() const
{
    if (!m_bActive)
        return true;
    // Private, so that nothing mounted or unmounted here or outside crosses over.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    // The result is ignored on purpose, since a path may have gone along with its parent.
    for (const std::string& strMountPoint : m_detach)
        ::umount2(strMountPoint.c_str(), MNT_DETACH); // a mount inside one detached already is gone
    // What came between the table and the unshare: read without allocating,
    // since this runs between fork and exec.
    static char buffer[1 << 20];
    const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t nUsed = 0;
    // Stops at the end of the file, at a read error or when the buffer is full but for one byte.
    for (ssize_t n; nUsed < sizeof buffer - 1 &&
                    (n = ::read(fd, buffer + nUsed, sizeof buffer - 1 - nUsed)) > 0;)
        nUsed += static_cast<std::size_t>(n);
    ::close(fd);
    for (char *pLine = buffer, *pEnd = buffer + nUsed; pLine < pEnd;)
    {
        char* pNext = static_cast<char*>(std::memchr(pLine, '\n', static_cast<std::size_t>(pEnd - pLine)));
        if (!pNext)
            pNext = pEnd;
        // The fifth field is the mount point.
        char* pField = pLine;
        // Each round steps past one blank, so four rounds reach field five: in "1 0 254:0 / / rw"
        // that is the second slash. A line with too few fields leaves a null pointer and is
        // skipped.
        for (int i = 0; i < 4 && pField; ++i)
        {
            pField = static_cast<char*>(std::memchr(pField, ' ', static_cast<std::size_t>(pNext - pField)));
            pField = pField ? pField + 1 : nullptr;
        }
        char* pFieldEnd =
            pField ? static_cast<char*>(std::memchr(pField, ' ', static_cast<std::size_t>(pNext - pField)))
                   : nullptr;
        if (pFieldEnd)
        {
            char* pDecodedEnd = DecodeInPlace(pField, pFieldEnd);
            const std::string_view mountPoint(pField, static_cast<std::size_t>(pDecodedEnd - pField));
            bool bKnown = false;
            for (const std::string& s : m_known)
                bKnown = bKnown || s == mountPoint;
            // The terminator lands at the latest on the blank that ended the field, so the next
            // line is still intact when the loop gets there.
            if (!bKnown)
            {
                *pDecodedEnd = '\0';
                ::umount2(pField, MNT_DETACH);
            }
        }
        pLine = pNext + 1;
    }
    return true;
}

void OwnMountAdded(const std::string& strMountPoint)
{
    // To be called once the mount is in place. It is remembered for tables made later and added to
    // those that live now.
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
    // Removes every entry with this path, so a path reported twice is forgotten by one call.
    std::erase(mounts.mountPoints, strMountPoint);
    for (COwnVolumes* pTable : mounts.tables)
        pTable->Table().RemoveMount(strMountPoint);
}

} // namespace testsupport
