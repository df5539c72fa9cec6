// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Listing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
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

thread_local IListingHelp* tls_pHelp = nullptr;

// A buffer with this many files to stat is stat'ed in pieces of kStatPiece,
// offered to the thread's help; a folder of a few dozen files, nearly every
// one, is stat'ed entry by entry as it is delivered.
constexpr std::size_t kStatPiecesFrom = 256;
constexpr std::size_t kStatPiece = 64;
constexpr std::size_t kMostOffers = 32;

// What the stat of one entry answered. kNotAsked: not stat'ed yet (the
// delivery asks it then).
struct CStatted
{
    static constexpr int kNotAsked = -1;
    int nErr = kNotAsked; // 0: asked, the mode and size hold
    mode_t mode = 0;
    off_t nSize = 0;
};

int StatEntry(int h, const char* pszName, CStatted* pOut)
{
    struct stat st
    {
    };
    if (::fstatat(h, pszName, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0)
    {
        pOut->nErr = 0;
        pOut->mode = st.st_mode;
        pOut->nSize = st.st_size;
    }
    else
    {
        pOut->nErr = errno;
    }
    return pOut->nErr;
}

// The stats of one buffer, shared by the listing and its helpers. A piece is
// taken by one thread; the listing waits until every piece taken is done,
// so the buffer outlives every use of it, and work that starts later finds
// no piece left. After a failure that says the drive stopped, pieces not
// yet stat'ed are left as not asked, for the delivery to ask in its order.
struct CStatWork
{
    int h = -1;
    const char* pBuffer = nullptr;
    const std::uint32_t* pOffsets = nullptr; // of the entries to stat, into pBuffer
    CStatted* pOut = nullptr;
    std::size_t nEntries = 0;
    std::size_t nPieces = 0;
    std::atomic<std::size_t> nNext{0};
    std::atomic<bool> bStopped{false};
    std::mutex mutex;
    std::condition_variable allDone;
    std::size_t nDone = 0;

    void RunPieces()
    {
        for (;;)
        {
            const std::size_t nPiece = nNext.fetch_add(1, std::memory_order_relaxed);
            if (nPiece >= nPieces)
                return;
            const std::size_t nEnd = std::min(nEntries, (nPiece + 1) * kStatPiece);
            for (std::size_t i = nPiece * kStatPiece;
                 i < nEnd && !bStopped.load(std::memory_order_relaxed); ++i)
            {
                const int nErr = StatEntry(
                    h, reinterpret_cast<const LinuxDirent64*>(pBuffer + pOffsets[i])->d_name,
                    &pOut[i]);
                if (nErr != 0 && nErr != ENOENT && DriveStopped(nErr))
                {
                    pOut[i].nErr = CStatted::kNotAsked; // asked again, in order
                    bStopped.store(true, std::memory_order_relaxed);
                }
            }
            std::lock_guard lock(mutex);
            if (++nDone == nPieces)
                allDone.notify_all();
        }
    }

    void WaitForAll()
    {
        std::unique_lock lock(mutex);
        allDone.wait(lock, [this] { return nDone == nPieces; });
    }
};

// One entry buffer per thread, reused; a nested listing on the same thread
// (a visitor that lists) gets its own.
struct CEntryBuffer
{
    std::unique_ptr<char[]> pData{new char[kEntryBuffer]};
    bool bInUse = false;
    // A buffer stat'ed in pieces: its entries to stat and their answers, and
    // the next buffer, read meanwhile.
    std::unique_ptr<char[]> pAhead;
    std::vector<std::uint32_t> offsets;
    std::vector<CStatted> statted;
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
        if (tlsBuffer.bInUse)
        {
            CEntryBuffer own;
            return ListInto(h, visit, pErr, own);
        }
        tlsBuffer.bInUse = true;
        const bool bOk = ListInto(h, visit, pErr, tlsBuffer);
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
    // The entries of the buffer that the delivery would stat, when there are
    // many: their offsets in buffer.offsets, their answers to come in
    // buffer.statted, the pieces offered to the thread's help. Null when
    // there are few (each is then stat'ed as it is delivered).
    static std::shared_ptr<CStatWork> StartPieces(FolderHandle h, long n,
                                                  const std::vector<std::string>& mountPoints,
                                                  CEntryBuffer& buffer)
    {
        const char* pBuffer = buffer.pData.get();
        std::vector<std::uint32_t>& offsets = buffer.offsets;
        offsets.clear();
        for (long nPos = 0; nPos < n;)
        {
            const auto* pEntry = reinterpret_cast<const LinuxDirent64*>(pBuffer + nPos);
            const char* pszName = pEntry->d_name;
            const bool bDot = pszName[0] == '.' &&
                              (pszName[1] == '\0' || (pszName[1] == '.' && pszName[2] == '\0'));
            if (!bDot && (pEntry->d_type == DT_REG || pEntry->d_type == DT_UNKNOWN) &&
                (mountPoints.empty() || !Contains(mountPoints, pszName)))
                offsets.push_back(static_cast<std::uint32_t>(nPos));
            nPos += pEntry->d_reclen;
        }
        if (offsets.size() < kStatPiecesFrom)
            return nullptr;
        buffer.statted.assign(offsets.size(), CStatted());
        const auto pWork = std::make_shared<CStatWork>();
        pWork->h = h;
        pWork->pBuffer = pBuffer;
        pWork->pOffsets = offsets.data();
        pWork->pOut = buffer.statted.data();
        pWork->nEntries = offsets.size();
        pWork->nPieces = (offsets.size() + kStatPiece - 1) / kStatPiece;
        for (std::size_t i = 1; i < pWork->nPieces && i <= kMostOffers; ++i)
            tls_pHelp->Offer([pWork] { pWork->RunPieces(); });
        return pWork;
    }

    // One getdents64 into pBuffer: its bytes, 0 at the end, -1 with *pErr.
    static long ReadEntries(FolderHandle h, char* pBuffer, int* pErr)
    {
        for (;;)
        {
            const long n = ::syscall(SYS_getdents64, h, pBuffer, kEntryBuffer);
            if (n >= 0)
                return n;
            if (errno != EINTR)
            {
                *pErr = errno;
                return -1;
            }
        }
    }

    // The answer for an entry stat'ed already, or the stat of it now.
    static int AnswerOf(FolderHandle h, const char* pszName, const CStatted* pAnswered,
                        CStatted* pSt)
    {
        if (pAnswered && pAnswered->nErr != CStatted::kNotAsked)
        {
            *pSt = *pAnswered;
            return pSt->nErr;
        }
        return StatEntry(h, pszName, pSt);
    }

    static bool ListInto(FolderHandle h, const EntryVisitor& visit, int* pErr, CEntryBuffer& buffer)
    {
        CPlace place;
        const std::vector<std::string> mountPoints =
            KnownPlaceOf(h, &place) ? MountPointsIn(h, place) : std::vector<std::string>();
        int nReadErr = 0;
        long nNext = ReadEntries(h, buffer.pData.get(), &nReadErr);
        for (;;)
        {
            const long n = nNext;
            if (n == 0)
                return true;
            if (n < 0)
            {
                if (pErr)
                    *pErr = nReadErr;
                return false;
            }
            const char* pBuffer = buffer.pData.get();
            const std::shared_ptr<CStatWork> pWork =
                tls_pHelp ? StartPieces(h, n, mountPoints, buffer) : nullptr;
            if (pWork)
            {
                // The next entries are read while the help stats these; a
                // failure of that read comes after these are delivered.
                if (!buffer.pAhead)
                    buffer.pAhead.reset(new char[kEntryBuffer]);
                nNext = ReadEntries(h, buffer.pAhead.get(), &nReadErr);
                pWork->RunPieces();
                pWork->WaitForAll();
            }
            const std::size_t nToStat = pWork ? buffer.offsets.size() : 0;
            std::size_t nStatted = 0;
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
                CStatted st;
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
                else if (AnswerOf(h, pszName,
                                  nStatted < nToStat ? &buffer.statted[nStatted++] : nullptr,
                                  &st) == 0)
                {
                    entry.bFolder = S_ISDIR(st.mode);
                    entry.bOther = !entry.bFolder && !S_ISREG(st.mode);
                    if (!entry.bOther)
                        entry.nSize = st.nSize > 0 ? static_cast<std::uint64_t>(st.nSize) : 0;
                }
                else if (st.nErr != ENOENT && DriveStopped(st.nErr))
                {
                    // The drive failed to say what the entry is: the listing
                    // cannot be trusted to its end.
                    if (pErr)
                        *pErr = st.nErr;
                    return false;
                }
                else if (st.nErr != ENOENT && pEntry->d_type == DT_DIR)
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
            if (pWork)
                std::swap(buffer.pData, buffer.pAhead);
            else
                nNext = ReadEntries(h, buffer.pData.get(), &nReadErr);
        }
    }
};

} // namespace

CScopedListingHelp::CScopedListingHelp(IListingHelp& help) : m_pPrevious(tls_pHelp)
{
    tls_pHelp = &help;
}

CScopedListingHelp::~CScopedListingHelp()
{
    tls_pHelp = m_pPrevious;
}

IListingBackend& LinuxListingBackend()
{
    static CLinuxListingBackend backend;
    return backend;
}

} // namespace platform
