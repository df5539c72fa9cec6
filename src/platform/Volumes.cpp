// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Volumes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

#include "platform/DriveName.h"

namespace platform
{
namespace
{

// Network file systems: they get letters as remote drives.
constexpr std::array<std::string_view, 21> kRemoteTypes = {
    "nfs",  "nfs4",      "cifs",      "smb3",           "smbfs",       "fuse.sshfs", "sshfs",
    "ceph", "fuse.ceph", "glusterfs", "fuse.glusterfs", "9p",          "afs",        "ncpfs",
    "coda", "lustre",    "beegfs",    "gpfs",           "fuse.rclone", "davfs",      "fuse.s3fs",
};

// Read-only images that distributions mount by the dozen (snap packages): they
// sit on loop block devices but are not volumes an operator backs up.
constexpr std::array<std::string_view, 2> kImageTypes = {"squashfs", "erofs"};

// ClassifyMount looks at these only after the block device test, so an ISO image mounted through a
// loop device counts as a CD-ROM.
constexpr std::array<std::string_view, 2> kOpticalTypes = {"iso9660", "udf"};

// Exact, case-sensitive match and no prefixes, which is why "nfs" and "nfs4" both have to be
// listed.
template <std::size_t N>
bool IsOneOf(std::string_view s, const std::array<std::string_view, N>& set)
{
    return std::find(set.begin(), set.end(), s) != set.end();
}

// mountinfo writes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        // An escape needs three characters after the backslash. The first digit stops at 3 so that
        // the value fits a byte: \040 gives 0*64 + 4*8 + 0 = 32, a blank, and \377 gives 255. A
        // backslash that starts no such escape is copied as it stands.
        if (s[i] == '\\' && i + 3 < s.size())
        {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7')
            {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The fields are views into line and live no longer than its text. Runs of blanks give no empty
// fields. Split before Unescape: a blank inside a name is still \040 here and does not cut the
// name in two.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool ParseMajorMinor(std::string_view s, unsigned* pMajor, unsigned* pMinor)
{
    const std::string text(s);
    unsigned a = 0, b = 0;
    char tail = 0;
    // The %c catches anything after the second number: "8:1" converts two items and passes, "8:1x"
    // converts three and fails. The outputs are written only on success.
    if (std::sscanf(text.c_str(), "%u:%u%c", &a, &b, &tail) != 2)
        return false;
    *pMajor = a;
    *pMinor = b;
    return true;
}

// A file that cannot be opened and an empty one both give "". The stream is read to its end
// because files under /proc and /sys do not report their real length.
std::string ReadSmallFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// /sys/dev/block/M:m names a disk or a partition; a partition's queue and
// removable flag are its disk's.
std::string SysfsAttribute(dev_t dev, const char* pszAttribute)
{
    const std::string strBase =
        "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::string text = ReadSmallFile(strBase + "/" + pszAttribute);
    // The M:m entry is a link into the device tree, and the kernel resolves ".." after following
    // it. For partition 8:1 of sda, "8:1/../removable" is therefore the file in sda's own
    // directory.
    if (text.empty())
        text = ReadSmallFile(strBase + "/../" + pszAttribute);
    return text;
}

bool BlockDeviceNumber(const std::string& strPath, dev_t* pDev)
{
    struct stat st
    {
    };
    // Sources such as "tmpfs" or "proc" are not absolute and must not be looked up in the working
    // directory. stat follows links, so a link to a device node passes too.
    if (strPath.empty() || strPath[0] != '/' || stat(strPath.c_str(), &st) != 0 ||
        !S_ISBLK(st.st_mode))
        return false;
    *pDev = st.st_rdev;
    return true;
}

bool IsOpticalDevice(const std::string& strDevice)
{
    const std::size_t slash = strDevice.rfind('/');
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    // "/dev/sr0" gives "sr0". Links are not resolved here.
    const std::string_view name = std::string_view(strDevice).substr(slash + 1);
    return name.size() > 2 && name.substr(0, 2) == "sr" &&
           std::isdigit(static_cast<unsigned char>(name[2]));
}

} // namespace

std::string KernelMountInfoText()
{
    return ReadSmallFile("/proc/self/mountinfo");
}

namespace
{

// Holds no state: each call asks the kernel again. What is remembered between calls lives in
// CVolumeTable.
class CLinuxVolumeBackend final : public IVolumeBackend
{
public:
    std::vector<MountEntry> MountTable() override
    {
        return ParseMountInfo(KernelMountInfoText());
    }
    bool IsBlockDevice(const std::string& strPath) const override
    {
        dev_t dev{};
        return BlockDeviceNumber(strPath, &dev);
    }
    bool IsRemovable(const std::string& strBlockDevice) const override
    {
        dev_t dev{};
        if (!BlockDeviceNumber(strBlockDevice, &dev))
            return false;
        // The attribute's text ends in a newline, so only its first character is compared. An
        // attribute that cannot be read is empty and counts as not removable.
        return SysfsAttribute(dev, "removable").rfind('1', 0) == 0;
    }
    bool Space(const VolumeInfo& volume, VolumeSpace* pSpace) override
    {
        struct statvfs st
        {
        };
        if (statvfs(volume.strMountPoint.c_str(), &st) != 0)
            return false;
        // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0. The counts
        // are widened to 64 bits before multiplying, so a large volume does not overflow a
        // narrower type.
        const std::uint64_t nUnit = st.f_frsize ? st.f_frsize : st.f_bsize;
        // f_bavail leaves out the blocks reserved for privileged users, so this can be smaller
        // than nTotalFree, which comes from f_bfree.
        pSpace->nFreeToCaller = static_cast<std::uint64_t>(st.f_bavail) * nUnit;
        pSpace->nTotal = static_cast<std::uint64_t>(st.f_blocks) * nUnit;
        pSpace->nTotalFree = static_cast<std::uint64_t>(st.f_bfree) * nUnit;
        return true;
    }
    std::uint32_t BytesPerSector(const VolumeInfo& volume) override
    {
        dev_t dev{};
        if (!BlockDeviceNumber(volume.strDevice, &dev))
            return 0;
        unsigned long n = 0;
        // An empty attribute makes sscanf return EOF, which is not 1 either. The temporary string
        // lives until the whole condition is evaluated, so its c_str() stays valid for the call. A
        // remote volume has an empty strDevice and has already left above.
        if (std::sscanf(SysfsAttribute(dev, "queue/logical_block_size").c_str(), "%lu", &n) != 1)
            return 0;
        return static_cast<std::uint32_t>(n);
    }
};

// The letter table as of the last refresh. The UI thread refreshes it while a
// measurement worker may look a letter up.
struct CVolumeTable
{
    // Guards all the other members. It is held while the backend is called during a refresh and is
    // not recursive, so a backend's MountTable, IsBlockDevice and IsRemovable must not call
    // CurrentVolumes or anything built on it.
    std::mutex mutex;
    bool bRead = false;
    std::uint64_t nReadUnder = 0; // the backend installations it was read under
    std::vector<VolumeInfo> volumes;
};

CVolumeTable& Table()
{
    static CVolumeTable table;
    return table;
}

// The caller holds table.mutex. The installation count is stored with the table so that
// CurrentVolumes can tell when another backend has been put in place since.
void RefreshLocked(CVolumeTable& table)
{
    IVolumeBackend& backend = VolumeBackend();
    table.nReadUnder = BackendInstallations<IVolumeBackend>();
    table.volumes = AssignDriveLetters(backend.MountTable(), backend);
    table.bRead = true;
}

// The volume of a root "C:", "C:\" or "C:/" (either case).
std::optional<VolumeInfo> VolumeOfRoot(const std::string& strRoot)
{
    // Text that is no root and a letter without a volume both end as nothing, so the callers below
    // cannot tell them apart.
    const std::optional<CDriveName> drive = CDriveName::ParseRoot(strRoot);
    return drive ? FindVolume(drive->Letter()) : std::nullopt;
}

} // namespace

// A line that does not parse is skipped and the rest still counts. The order of the lines is kept,
// because later steps depend on it: the last mount at one point is the one in view, and the first
// mount of a file system is the one that gets the letter.
std::vector<MountEntry> ParseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    while (!text.empty())
    {
        const std::size_t eol = text.find('\n');
        // With no newline left, eol is npos and substr takes all the rest, so a last line without
        // a newline is parsed as well.
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);

        // id parent major:minor root mount-point options [optional...] - type source super
        const std::vector<std::string_view> f = SplitFields(line);
        if (f.size() < 7)
            continue;
        // The number of optional fields varies, so the type and source are found from the "-". In
        // "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" the dash is field 7, the type field 8 and
        // the source field 9.
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // Also true when no "-" was found, since dash then equals f.size().
        if (dash + 2 >= f.size())
            continue;
        MountEntry e;
        if (!ParseMajorMinor(f[2], &e.nMajor, &e.nMinor))
            continue;
        e.strRoot = Unescape(f[3]);
        e.strMountPoint = Unescape(f[4]);
        e.strFsType = Unescape(f[dash + 1]);
        e.strSource = Unescape(f[dash + 2]);
        entries.push_back(std::move(e));
    }
    return entries;
}

IVolumeBackend& LinuxVolumeBackend()
{
    static CLinuxVolumeBackend backend;
    return backend;
}

// The order of the tests decides. Remote types come first: a source like "server:/share" is no
// block device and would otherwise get no letter, and this way the probe is not asked about a
// share.
std::uint32_t ClassifyMount(const MountEntry& entry, const IDeviceProbe& probe)
{
    if (IsOneOf(entry.strFsType, kRemoteTypes))
        return kDriveRemote;
    if (IsOneOf(entry.strFsType, kImageTypes) || !probe.IsBlockDevice(entry.strSource))
        return kDriveUnknown;
    // Tested before IsRemovable, as an optical drive usually reports itself removable too.
    if (IsOneOf(entry.strFsType, kOpticalTypes) || IsOpticalDevice(entry.strSource))
        return kDriveCdRom;
    if (probe.IsRemovable(entry.strSource))
        return kDriveRemovable;
    return kDriveFixed;
}

std::vector<VolumeInfo> AssignDriveLetters(const std::vector<MountEntry>& entries,
                                           const IDeviceProbe& probe)
{
    // One volume per file system (major:minor): the first mount, or the root
    // mount when the file system is also mounted at "/", which is always C:.
    std::vector<std::pair<const MountEntry*, std::uint32_t>> kept;
    std::set<std::pair<unsigned, unsigned>> seen;
    const MountEntry* pRoot = nullptr;
    std::uint32_t nRootType = kDriveUnknown;
    for (const MountEntry& e : entries)
        if (e.strMountPoint == "/")
        {
            // A mount at "/" that would get no letter does not displace an earlier one that does.
            // If none qualifies there is no C:, and the other volumes still start at D:.
            const std::uint32_t t = ClassifyMount(e, probe);
            if (t != kDriveUnknown)
            {
                pRoot = &e; // the last mount at "/" is the one in view
                nRootType = t;
            }
        }
    if (pRoot)
        seen.insert({pRoot->nMajor, pRoot->nMinor});
    // The root's number is already in seen, wherever it stood in the table. With 8:2 at /home, 8:2
    // at / and 8:1 at /boot, / becomes C:, /boot becomes D: and /home gets no letter.
    for (const MountEntry& e : entries)
    {
        if (&e == pRoot || e.strMountPoint == "/")
            continue;
        const std::uint32_t t = ClassifyMount(e, probe);
        // The type is tested first, so a mount without a letter does not use up its file system's
        // number in seen.
        if (t == kDriveUnknown || !seen.insert({e.nMajor, e.nMinor}).second)
            continue;
        kept.emplace_back(&e, t);
    }
    // Letters follow the bytes of the mount points, not the order of mounting; mounts at the same
    // point keep their table order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b)
                     { return a.first->strMountPoint < b.first->strMountPoint; });

    auto make = [](char cLetter, const MountEntry& e, std::uint32_t nType)
    {
        VolumeInfo v;
        v.cLetter = cLetter;
        v.nDriveType = nType;
        v.strMountPoint = e.strMountPoint;
        v.strFsType = e.strFsType;
        v.strSource = e.strSource;
        // strDevice stays empty for a share; SameDevice and BytesPerSector rely on that to leave
        // remote volumes out.
        if (nType != kDriveRemote)
            v.strDevice = e.strSource;
        return v;
    };
    std::vector<VolumeInfo> volumes;
    if (pRoot)
        volumes.push_back(make('C', *pRoot, nRootType));
    char cNext = 'D';
    for (const auto& [pEntry, nType] : kept)
    {
        // D: to Z: is room for 23 volumes. Those sorted after them are dropped without a sign to
        // the caller.
        if (cNext > 'Z')
            break;
        volumes.push_back(make(cNext++, *pEntry, nType));
    }
    return volumes;
}

void RefreshVolumes()
{
    CVolumeTable& table = Table();
    std::lock_guard lock(table.mutex);
    RefreshLocked(table);
}

// Gives a copy, so the caller can go on using it after the lock is released, whatever another
// thread refreshes. A mount made since the last refresh does not show up until RefreshVolumes is
// called.
std::vector<VolumeInfo> CurrentVolumes()
{
    CVolumeTable& table = Table();
    std::lock_guard lock(table.mutex);
    if (!table.bRead || table.nReadUnder != BackendInstallations<IVolumeBackend>())
        RefreshLocked(table);
    return table.volumes;
}

std::optional<VolumeInfo> FindVolume(char cLetter)
{
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cLetter)));
    for (VolumeInfo& v : CurrentVolumes())
        if (v.cLetter == c)
            return std::move(v);
    return std::nullopt;
}

char LetterForMountPoint(const std::string& strMountPoint)
{
    for (const VolumeInfo& v : CurrentVolumes())
        if (v.strMountPoint == strMountPoint)
            return v.cLetter;
    return 0;
}

namespace
{

// The rest of strPath below strMountPoint ("" for the mount point itself), or
// nothing when it does not lie below it.
std::optional<std::string> Below(const std::string& strPath, const std::string& strMountPoint)
{
    // The rest keeps its leading '/', so a drive letter and colon can be put straight before it.
    // Below "/" that is the whole path.
    if (strMountPoint == "/")
        return strPath;
    if (strPath == strMountPoint)
        return std::string();
    // The '/' test keeps "/mnt/usb2" from passing as below "/mnt/usb"; "/mnt/usb/a" gives "/a".
    if (strPath.compare(0, strMountPoint.size(), strMountPoint) == 0 &&
        strPath[strMountPoint.size()] == '/')
        return strPath.substr(strMountPoint.size());
    return std::nullopt;
}

} // namespace

// Wider than the remote drives of ClassifyMount: a "fuse." type outside kRemoteTypes may hang
// without being kDriveRemote.
bool MountMayHang(std::string_view strFsType)
{
    // fuseblk is a local disk's file system served through FUSE.
    return IsOneOf(strFsType, kRemoteTypes) || strFsType == "fuse" ||
           strFsType.rfind("fuse.", 0) == 0;
}

std::optional<CDriveName> DrivePathBelow(const std::string& strNativePath, const VolumeInfo& volume)
{
    if (strNativePath.empty() || strNativePath[0] != '/')
        return std::nullopt;
    // ".." is taken before the test, so "/mnt/usb/../x" becomes "/mnt/x" and is not below
    // "/mnt/usb", while "/mnt/usb/a/../b" on D: becomes "D:/b".
    const std::string strPath = std::filesystem::path(strNativePath).lexically_normal().string();
    const std::optional<std::string> rest = Below(strPath, volume.strMountPoint);
    if (!rest)
        return std::nullopt;
    return CDriveName::ParsePath(std::string{volume.cLetter, ':'} + *rest);
}

std::optional<CDriveName> DrivePathOf(const std::string& strNativePath, VolumeInfo* pVolume)
{
    if (strNativePath.empty() || strNativePath[0] != '/')
        return std::nullopt;
    const std::string strPath = std::filesystem::path(strNativePath).lexically_normal().string();
    std::optional<VolumeInfo> best;
    // Only lettered volumes compete. "/mnt/usb/a" lies below both "/" and "/mnt/usb", and the
    // longer one wins. Moving v is fine because the loop runs over a copy of the table.
    for (VolumeInfo& v : CurrentVolumes())
        if (Below(strPath, v.strMountPoint) &&
            (!best || v.strMountPoint.size() > best->strMountPoint.size()))
            best = std::move(v);
    if (!best)
        return std::nullopt;
    if (pVolume)
        *pVolume = *best;
    return DrivePathBelow(strPath, *best);
}

namespace
{

// "." and ".." taken, and no '/' at the end but the root's.
std::string NormalPath(const std::string& strPath)
{
    std::string s = std::filesystem::path(strPath).lexically_normal().string();
    // Mount points are compared as whole strings, so "/mnt/usb/" has to become "/mnt/usb" to be
    // found.
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// The mount that holds strPath: the longest mount point above it.
const MountEntry* MountHolding(const std::vector<MountEntry>& table, const std::string& strPath);

// The path with its links followed, one name at a time as the kernel would,
// but never into a mount whose calls may hang (MountMayHang): from there on
// the rest is taken as written, and *pOnHanging (may be null) is set.
// Nothing when it does not exist, or for a loop of links.
std::optional<std::string> LinksFollowed(const std::string& strPath,
                                         const std::vector<MountEntry>& table,
                                         bool* pOnHanging = nullptr)
{
    if (pOnHanging)
        *pOnHanging = false;
    if (strPath.empty() || strPath[0] != '/')
        return std::nullopt;
    auto split = [](const std::string& s)
    {
        std::vector<std::string> names;
        // Iterating a path yields "/" for the root and an empty part after a trailing slash;
        // neither is a name to walk.
        for (const auto& part : std::filesystem::path(s))
            if (const std::string str = part.string(); !str.empty() && str != "/")
                names.push_back(str);
        return names;
    };
    std::vector<std::string> todo = split(strPath);
    std::reverse(todo.begin(), todo.end()); // the next name at the back
    std::string strDone = "/";
    int nLinks = 0;
    while (!todo.empty())
    {
        const std::string strName = todo.back();
        todo.pop_back();
        if (strName == ".")
            continue;
        if (strName == "..")
        {
            // strDone has its links resolved already, so ".." leads to the parent of a link's
            // target, as it does in the kernel. At "/" it stays at "/".
            strDone = std::filesystem::path(strDone).parent_path().string();
            continue;
        }
        const std::string strNext = (strDone == "/" ? "" : strDone) + "/" + strName;
        // This must come before lstat, since lstat on a dead share is itself a call that may not
        // return. Only the mount table is consulted.
        const MountEntry* pMount = MountHolding(table, strNext);
        if (pMount && MountMayHang(pMount->strFsType))
        {
            if (pOnHanging)
                *pOnHanging = true;
            std::string strRest = strNext;
            for (auto it = todo.rbegin(); it != todo.rend(); ++it)
                strRest += "/" + *it;
            return NormalPath(strRest);
        }
        struct stat st;
        // lstat, not stat, so that a link is seen as a link. Any failure ends the walk, not just a
        // missing name.
        if (::lstat(strNext.c_str(), &st) != 0)
            return std::nullopt;
        if (!S_ISLNK(st.st_mode))
        {
            strDone = strNext;
            continue;
        }
        // Counted over the whole path, including links met inside other links. Forty are followed
        // and the next one gives up, which ends a loop such as a to b to a.
        if (++nLinks > 40)
            return std::nullopt;
        char szTarget[PATH_MAX];
        const ssize_t n = ::readlink(strNext.c_str(), szTarget, sizeof szTarget - 1);
        // readlink adds no NUL, so the string is built from n. Refusing 0 also makes strTarget[0]
        // below valid.
        if (n <= 0)
            return std::nullopt;
        const std::string strTarget(szTarget, static_cast<std::size_t>(n));
        // A relative target goes on from strDone, still the directory that holds the link. From
        // /dev/disk/by-label, "../../sda1" climbs to /dev and gives /dev/sda1.
        if (strTarget[0] == '/')
            strDone = "/";
        std::vector<std::string> names = split(strTarget);
        // Pushed in reverse, so the target's first name is at the back and its names are all
        // walked before what was left of the path.
        todo.insert(todo.end(), names.rbegin(), names.rend());
    }
    return strDone;
}

// The path as written, then, when it differs, with its links followed.
std::vector<std::string> Readings(const std::string& strPath, const std::vector<MountEntry>& table,
                                  bool* pOnHanging)
{
    // The written form comes first, so a match on it wins over one through links. When links
    // cannot be followed it is the only reading.
    std::vector<std::string> readings{strPath};
    if (const std::optional<std::string> linked = LinksFollowed(strPath, table, pOnHanging))
        if (*linked != strPath)
            readings.push_back(*linked);
    return readings;
}

// The mount in view at strMountPoint (the last of several), or null.
const MountEntry* MountAt(const std::vector<MountEntry>& table, const std::string& strMountPoint)
{
    const MountEntry* pFound = nullptr;
    for (const MountEntry& e : table)
        if (e.strMountPoint == strMountPoint)
            pFound = &e;
    return pFound;
}

// The mount that holds strPath: the longest mount point above it.
const MountEntry* MountHolding(const std::vector<MountEntry>& table, const std::string& strPath)
{
    const MountEntry* pFound = nullptr;
    // ">=" lets the last of several mounts at one point win. Mounts without a letter count here,
    // unlike in DrivePathOf. The result points into table and is valid only as long as that is.
    for (const MountEntry& e : table)
        if (Below(strPath, e.strMountPoint) &&
            (!pFound || e.strMountPoint.size() >= pFound->strMountPoint.size()))
            pFound = &e;
    return pFound;
}

// Looks for the mount point, not the device: a second mount of a lettered file system has no
// volume here.
std::optional<VolumeInfo> LetteredAt(const std::vector<VolumeInfo>& volumes,
                                     const std::string& strMountPoint)
{
    for (const VolumeInfo& v : volumes)
        if (v.strMountPoint == strMountPoint)
            return v;
    return std::nullopt;
}

// Sets only what follows from the mount; nBy and strPath are left to the caller.
void TakeMount(const MountEntry& mount, const std::vector<VolumeInfo>& volumes, VolumeOfName* p)
{
    p->strMountPoint = mount.strMountPoint;
    p->strFsType = mount.strFsType;
    p->volume = LetteredAt(volumes, mount.strMountPoint);
}

// Whether a mount's source is the device strPath, either read through links.
bool SameDevice(const std::string& strSource, const std::string& strPath,
                const std::vector<MountEntry>& table)
{
    if (strSource.empty())
        return false;
    // Two links to one node match, as /dev/mapper/vg-root and /dev/vg/root do when both lead to
    // /dev/dm-0. A name that cannot be resolved is compared as written.
    return strSource == strPath || LinksFollowed(strSource, table).value_or(strSource) ==
                                       LinksFollowed(strPath, table).value_or(strPath);
}

} // namespace

// The first reading that fits wins: letter, mount point, device, path below a mount. A device has
// to be tried before the last, since /dev/sdb1 also lies below a mount point.
VolumeOfName FindVolumeOfName(const std::string& strName)
{
    VolumeOfName r;
    if (const std::optional<CDriveName> drive = CDriveName::ParseTypedName(strName))
    {
        r.nBy = EVolumeNaming::kLetter;
        r.strPath = drive->Name();
        r.volume = FindVolume(drive->Letter());
        if (r.volume)
        {
            r.strMountPoint = r.volume->strMountPoint;
            r.strFsType = r.volume->strFsType;
        }
        return r;
    }
    if (strName.empty() || strName[0] != '/')
        return r;
    const std::string strPath = NormalPath(strName);
    const std::vector<VolumeInfo> volumes = CurrentVolumes();
    IVolumeBackend& backend = VolumeBackend();
    // Read afresh, while volumes may date from an earlier refresh. A mount made in between is
    // found here but has no letter yet.
    const std::vector<MountEntry> table = backend.MountTable();
    // Nothing here may call into a share: its links are not followed, and
    // what lies on it is no device.
    bool bOnHanging = false;
    const std::vector<std::string> readings = Readings(strPath, table, &bOnHanging);

    for (const std::string& strReading : readings)
        if (const MountEntry* pMount = MountAt(table, strReading))
        {
            r.nBy = EVolumeNaming::kMountPoint;
            r.strPath = strReading;
            TakeMount(*pMount, volumes, &r);
            return r;
        }
    // bOnHanging is tested first because IsBlockDevice may have to stat the path, which could wait
    // on the server.
    if (!bOnHanging && backend.IsBlockDevice(strPath))
    {
        r.nBy = EVolumeNaming::kDevice;
        r.strPath = strPath;
        // Lettered volumes are searched first, so a device mounted in several places is reported
        // where it has its letter.
        for (const VolumeInfo& v : volumes)
            if (SameDevice(v.strDevice, strPath, table))
            {
                r.volume = v;
                r.strMountPoint = v.strMountPoint;
                r.strFsType = v.strFsType;
                return r;
            }
        // Mounted where it gets no letter, or not mounted at all.
        for (const MountEntry& e : table)
            if (SameDevice(e.strSource, strPath, table))
                TakeMount(e, volumes, &r);
        // If neither loop matched, nBy is still kDevice and the mount fields stay empty: a device
        // that is not mounted.
        return r;
    }
    // Uses the path as written, not its linked reading, and does not check that the path exists.
    if (const MountEntry* pMount = MountHolding(table, strPath))
    {
        r.nBy = EVolumeNaming::kBelowMountPoint;
        r.strPath = strPath;
        TakeMount(*pMount, volumes, &r);
    }
    return r;
}

std::uint32_t GetDriveType(const std::string& strRoot)
{
    const std::optional<VolumeInfo> v = VolumeOfRoot(strRoot);
    // Text that is not a root also gives kDriveNoRootDir.
    return v ? v->nDriveType : kDriveNoRootDir;
}

bool GetDiskFreeSpaceEx(const std::string& strRoot, std::uint64_t* pFreeToCaller,
                        std::uint64_t* pTotal, std::uint64_t* pTotalFree)
{
    const std::optional<VolumeInfo> v = VolumeOfRoot(strRoot);
    VolumeSpace space;
    // The outputs are written only once the query has succeeded; on false they keep what they
    // held. Each of the three pointers may be null.
    if (!v || !VolumeBackend().Space(*v, &space))
        return false;
    if (pFreeToCaller)
        *pFreeToCaller = space.nFreeToCaller;
    if (pTotal)
        *pTotal = space.nTotal;
    if (pTotalFree)
        *pTotalFree = space.nTotalFree;
    return true;
}

std::uint32_t GetBytesPerSector(const std::string& strRoot)
{
    const std::optional<VolumeInfo> v = VolumeOfRoot(strRoot);
    // 0 stands for no such volume as well as for a share or a device whose block size cannot be
    // read.
    return v ? VolumeBackend().BytesPerSector(*v) : 0;
}

} // namespace platform
