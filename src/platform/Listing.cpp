// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Listing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/DriveName.h"
#include "platform/FileReader.h"
#include "platform/Volumes.h"

namespace platform
{

namespace
{

constexpr int kOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t kEntryBuffer = 64 * 1024;

// Where a folder lives: its device and the mount it was reached through. A
// bind mount of the same file system has the device of its parent but not
// its mount, and is as much another volume as a different device.
struct CPlace
{
    std::uint64_t nDevice = 0;
    std::uint64_t nMount = 0; // 0 when the kernel does not tell
    bool operator==(const CPlace&) const = default;
};

bool PlaceOf(int fd, CPlace* pPlace)
{
    struct statx stx
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_MNT_ID, &stx) == 0)
    {
        pPlace->nDevice = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        pPlace->nMount = (stx.stx_mask & STATX_MNT_ID) ? stx.stx_mnt_id : 0;
        return true;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return false;
    pPlace->nDevice = st.st_dev;
    pPlace->nMount = 0;
    return true;
}

// The place of a folder just opened; when it cannot be had the folder is
// closed again and *pErr says why.
bool PlaceOfOpened(int fd, CPlace* pPlace, int* pErr)
{
    if (PlaceOf(fd, pPlace))
        return true;
    *pErr = errno;
    ::close(fd);
    return false;
}

// The place of each open folder handle, so that opening a sub-folder asks
// the kernel once (for the child) instead of twice. A zero device slot means
// unknown; it is cleared before the handle is closed, so a reused descriptor
// never sees a stale value.
constexpr int kTrackedHandles = 1 << 16;
std::atomic<std::uint64_t> g_nDeviceOfHandle[kTrackedHandles];
std::atomic<std::uint64_t> g_nMountOfHandle[kTrackedHandles];

void RememberPlace(int fd, const CPlace& place)
{
    if (fd >= 0 && fd < kTrackedHandles)
    {
        g_nMountOfHandle[fd].store(place.nMount, std::memory_order_relaxed);
        g_nDeviceOfHandle[fd].store(place.nDevice + 1, std::memory_order_relaxed);
    }
}

void ForgetPlace(int fd)
{
    if (fd >= 0 && fd < kTrackedHandles)
        g_nDeviceOfHandle[fd].store(0, std::memory_order_relaxed);
}

bool KnownPlaceOf(int fd, CPlace* pPlace)
{
    if (fd >= 0 && fd < kTrackedHandles)
    {
        const std::uint64_t n = g_nDeviceOfHandle[fd].load(std::memory_order_relaxed);
        if (n != 0)
        {
            pPlace->nDevice = n - 1;
            pPlace->nMount = g_nMountOfHandle[fd].load(std::memory_order_relaxed);
            return true;
        }
    }
    return PlaceOf(fd, pPlace);
}

// The mount points of the kernel's table, by the mount they lie on. A walk
// must not stat or open an entry that is another file system's mount point:
// that call goes to the mounted file system, and on a share whose server
// stopped it never returns. Such an entry is a folder on another volume,
// which the walk lists but never enters.
struct CMountPoint
{
    std::string strFolder; // the folder it lies in
    std::string strName;   // its name there
};

struct CMountPoints
{
    std::string strText; // the table as read
    std::unordered_map<std::uint64_t, std::vector<CMountPoint>> byParent; // by parent mount id
    std::vector<CMountPoint> all; // for a folder whose mount id the kernel does not tell
};

// mountinfo's escapes (\040 for a blank) decoded.
std::string Unescaped(std::string_view field)
{
    std::string str;
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && i + 3 < field.size())
        {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; }))
            {
                str += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                         (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        str += field[i];
    }
    return str;
}

std::unique_ptr<CMountPoints> ParseMountPoints(std::string strText)
{
    auto pTable = std::make_unique<CMountPoints>();
    std::string_view rest = strText;
    while (!rest.empty())
    {
        const std::size_t nEnd = rest.find('\n');
        std::string_view line = rest.substr(0, nEnd);
        rest = nEnd == std::string_view::npos ? std::string_view() : rest.substr(nEnd + 1);
        // id parent major:minor root mount-point ...
        std::string_view fields[5];
        std::size_t k = 0;
        for (; k < 5 && !line.empty(); ++k)
        {
            const std::size_t nSpace = line.find(' ');
            fields[k] = line.substr(0, nSpace);
            line = nSpace == std::string_view::npos ? std::string_view() : line.substr(nSpace + 1);
        }
        if (k < 5)
            continue;
        const std::string strPoint = Unescaped(fields[4]);
        const std::size_t nSlash = strPoint.rfind('/');
        if (strPoint == "/" || nSlash == std::string::npos)
            continue;
        CMountPoint point{nSlash == 0 ? std::string("/") : strPoint.substr(0, nSlash),
                          strPoint.substr(nSlash + 1)};
        const std::uint64_t nParent = std::strtoull(std::string(fields[1]).c_str(), nullptr, 10);
        pTable->byParent[nParent].push_back(point);
        pTable->all.push_back(std::move(point));
    }
    pTable->strText = std::move(strText);
    return pTable;
}

std::atomic<const CMountPoints*> g_pMountPoints{nullptr};

} // namespace

// Tables replaced stay allocated, as a walk on another thread may still look
// at them, and tables change seldom.
void RefreshMountPoints()
{
    std::string strText = KernelMountInfoText();
    static std::mutex mutex;
    static std::vector<std::unique_ptr<CMountPoints>> tables;
    std::lock_guard lock(mutex);
    const CMountPoints* pNow = g_pMountPoints.load();
    if (pNow && pNow->strText == strText)
        return;
    tables.push_back(ParseMountPoints(std::move(strText)));
    g_pMountPoints.store(tables.back().get());
}

namespace
{

// The names of the mount points directly in the open folder fd; empty for
// nearly every folder, which then costs no system call.
std::vector<std::string> MountPointsIn(int fd, const CPlace& place)
{
    std::vector<std::string> names;
    const CMountPoints* pTable = g_pMountPoints.load();
    if (!pTable)
        return names;
    const std::vector<CMountPoint>* pPoints = &pTable->all;
    if (place.nMount != 0)
    {
        const auto it = pTable->byParent.find(place.nMount);
        if (it == pTable->byParent.end())
            return names;
        pPoints = &it->second;
    }
    if (pPoints->empty())
        return names;
    // The folder's path as the kernel knows it; asking it calls no file system.
    char szLink[32];
    std::snprintf(szLink, sizeof szLink, "/proc/self/fd/%d", fd);
    char szPath[PATH_MAX];
    const ssize_t n = ::readlink(szLink, szPath, sizeof szPath);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof szPath))
        return names;
    const std::string_view path(szPath, static_cast<std::size_t>(n));
    for (const CMountPoint& point : *pPoints)
        if (point.strFolder == path)
            names.push_back(point.strName);
    return names;
}

bool Contains(const std::vector<std::string>& names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct LinuxDirent64
{
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// One entry buffer per thread, reused; a nested listing on the same thread
// (a visitor that lists) gets its own.
struct CEntryBuffer
{
    std::unique_ptr<char[]> pData{new char[kEntryBuffer]};
    bool bInUse = false;
};

class CLinuxListingBackend final : public IListingBackend
{
public:
    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr) override
    {
        const std::optional<CDriveName> path = CDriveName::ParsePath(strDrivePath);
        if (!path)
            return Failed(EINVAL, pErr, kInvalidFolder);
        const std::optional<VolumeInfo> volume = FindVolume(path->Letter());
        if (!volume)
            return Failed(ENOENT, pErr, kInvalidFolder);
        RefreshMountPoints();
        const int fd = ::open(volume->strMountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return Failed(errno, pErr, kInvalidFolder);
        CPlace place;
        if (int nErr = 0; !PlaceOfOpened(fd, &place, &nErr))
            return Failed(nErr, pErr, kInvalidFolder);
        RememberPlace(fd, place);
        // Down one name at a time, so a path longer than PATH_MAX still opens
        // and no link and no other volume is entered on the way.
        FolderHandle h = fd;
        for (const std::string& strName : path->Names())
        {
            const FolderHandle hChild = OpenSubFolder(h, strName, pErr);
            CloseFolder(h);
            if (hChild == kInvalidFolder)
                return kInvalidFolder;
            h = hChild;
        }
        return h;
    }

    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr) override
    {
        if (strName.empty() || strName == "." || strName == ".." ||
            strName.find('/') != std::string_view::npos)
            return Failed(EINVAL, pErr, kInvalidFolder);
        CPlace parent;
        if (!KnownPlaceOf(hParent, &parent))
            return Failed(errno, pErr, kInvalidFolder);
        // openat needs a terminated name; names are short, so no allocation.
        char szName[256 + 1];
        std::string strLong;
        const char* pszName = szName;
        if (strName.size() < sizeof szName)
        {
            strName.copy(szName, strName.size());
            szName[strName.size()] = '\0';
        }
        else
        {
            strLong.assign(strName);
            pszName = strLong.c_str();
        }
        // Another file system's mount point is not entered, nor even asked.
        if (Contains(MountPointsIn(hParent, parent), strName))
            return Failed(EXDEV, pErr, kInvalidFolder);
        const int fd = ::openat(hParent, pszName, kOpenFlags);
        if (fd < 0)
            return Failed(errno, pErr, kInvalidFolder);
        CPlace place;
        if (int nErr = 0; !PlaceOfOpened(fd, &place, &nErr))
            return Failed(nErr, pErr, kInvalidFolder);
        if (place != parent)
        {
            ::close(fd);
            return Failed(EXDEV, pErr, kInvalidFolder);
        }
        RememberPlace(fd, place);
        return fd;
    }

    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr) override
    {
        thread_local CEntryBuffer tlsBuffer;
        std::unique_ptr<char[]> pOwn;
        char* pBuffer = nullptr;
        if (!tlsBuffer.bInUse)
        {
            tlsBuffer.bInUse = true;
            pBuffer = tlsBuffer.pData.get();
        }
        else
        {
            pOwn.reset(new char[kEntryBuffer]);
            pBuffer = pOwn.get();
        }
        const bool bOk = ListInto(h, visit, pErr, pBuffer);
        if (!pOwn)
            tlsBuffer.bInUse = false;
        return bOk;
    }

    void CloseFolder(FolderHandle h) override
    {
        if (h < 0)
            return;
        ForgetPlace(h);
        ::close(h);
    }

private:
    static bool ListInto(FolderHandle h, const EntryVisitor& visit, int* pErr, char* pBuffer)
    {
        CPlace place;
        const std::vector<std::string> mountPoints =
            KnownPlaceOf(h, &place) ? MountPointsIn(h, place) : std::vector<std::string>();
        for (;;)
        {
            const long n = ::syscall(SYS_getdents64, h, pBuffer, kEntryBuffer);
            if (n == 0)
                return true;
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                if (pErr)
                    *pErr = errno;
                return false;
            }
            for (long nPos = 0; nPos < n;)
            {
                const auto* pEntry = reinterpret_cast<const LinuxDirent64*>(pBuffer + nPos);
                nPos += pEntry->d_reclen;
                const char* pszName = pEntry->d_name;
                if (pszName[0] == '.' &&
                    (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0')))
                    continue;
                ListEntry entry;
                entry.name = std::string_view(pszName);
                struct stat st
                {
                };
                if (pEntry->d_type == DT_DIR ||
                    (!mountPoints.empty() && Contains(mountPoints, entry.name)))
                {
                    // A folder needs no stat: its size is not counted, and
                    // opening it finds it anyway. One on another volume must
                    // not be asked at all.
                    entry.bFolder = true;
                }
                else if (pEntry->d_type != DT_REG && pEntry->d_type != DT_UNKNOWN)
                {
                    // A link, FIFO, socket or device: what it is is all
                    // there is to know, no stat needed.
                    entry.bOther = true;
                }
                else if (::fstatat(h, pszName, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0)
                {
                    entry.bFolder = S_ISDIR(st.st_mode);
                    entry.bOther = !entry.bFolder && !S_ISREG(st.st_mode);
                    if (!entry.bOther)
                        entry.nSize = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
                }
                else if (errno != ENOENT && DriveStopped(errno))
                {
                    // The drive failed to say what the entry is: the listing
                    // cannot be trusted to its end.
                    if (pErr)
                        *pErr = errno;
                    return false;
                }
                else if (errno != ENOENT && pEntry->d_type == DT_DIR)
                {
                    // Listed but not stat-able (a folder without search
                    // permission): still a folder, which then fails to open.
                    entry.bFolder = true;
                }
                else
                {
                    continue; // vanished since the listing, or a file of unknown size
                }
                if (!visit(entry))
                    return true;
            }
        }
    }
};

} // namespace

IListingBackend& LinuxListingBackend()
{
    static CLinuxListingBackend backend;
    return backend;
}

} // namespace platform
