// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drive letters for mounted volumes, read from /proc/self/mountinfo. The volume
// mounted at "/" is C:, the other disk, removable, optical and network volumes
// follow in order of mount point, D: to Z:. Memory and pseudo file systems get
// no letter. The mount table, the space of a volume and its sector size come
// from a replaceable backend: the Linux one, or a table a test holds in memory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/BackendSlot.h"
#include "platform/DriveName.h"

namespace platform
{

// Drive types as the system reports them.
enum : std::uint32_t
{
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdRom = 5,
};

// One line of mountinfo, escapes decoded.
struct MountEntry
{
    unsigned nMajor = 0;
    unsigned nMinor = 0;
    std::string strRoot; // root of the mount inside its file system
    std::string strMountPoint;
    std::string strFsType;
    std::string strSource; // device or remote share
};

std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The kernel's own mount table of this process (/proc/self/mountinfo) as text,
// whatever volume backend is installed; empty if it cannot be read.
std::string KernelMountInfoText();

// What the classification needs to know about the machine.
class IDeviceProbe
{
public:
    virtual ~IDeviceProbe() = default;
    virtual bool IsBlockDevice(const std::string& strPath) const = 0;
    virtual bool IsRemovable(const std::string& strBlockDevice) const = 0;
};

// kDriveFixed/Removable/Remote/CdRom, or kDriveUnknown for what gets no letter.
std::uint32_t ClassifyMount(const MountEntry& entry, const IDeviceProbe& probe);

struct VolumeInfo
{
    char cLetter = 0;
    std::uint32_t nDriveType = kDriveUnknown;
    std::string strMountPoint;
    std::string strDevice; // block device; empty for a remote volume
    std::string strFsType;
    std::string strSource; // as mounted: the device, or the remote share
};

// Letters for a parsed table (pure; the fixture tests call it).
std::vector<VolumeInfo> AssignDriveLetters(const std::vector<MountEntry>& entries,
                                           const IDeviceProbe& probe);

// Bytes of a volume, as statvfs gives them.
struct VolumeSpace
{
    std::uint64_t nFreeToCaller = 0;
    std::uint64_t nTotal = 0;
    std::uint64_t nTotalFree = 0;
};

// What the letter table, the space queries and the sector size ask of the
// machine. The Linux backend reads /proc/self/mountinfo, stats the sources,
// asks /sys/dev/block and statvfs.
class IVolumeBackend : public IDeviceProbe
{
public:
    // The mount table, read afresh, in the order mountinfo lists it.
    virtual std::vector<MountEntry> MountTable() = 0;
    // The space of a volume of the table; false when it cannot be had.
    virtual bool Space(const VolumeInfo& volume, VolumeSpace* pSpace) = 0;
    // The logical block size of the volume's device; 0 when unknown.
    virtual std::uint32_t BytesPerSector(const VolumeInfo& volume) = 0;
};

IVolumeBackend& LinuxVolumeBackend();
template <>
inline constexpr BackendGetter<IVolumeBackend> kDefaultBackend<IVolumeBackend> =
    &LinuxVolumeBackend;
inline constexpr auto VolumeBackend = &Backend<IVolumeBackend>;
using CScopedVolumeBackend = CScopedBackend<IVolumeBackend>;

// The base of a stand-in that changes some of the calls (see CForwarder).
class CVolumeForwarder : public CForwarder<IVolumeBackend>
{
public:
    using CForwarder::CForwarder;
    bool IsBlockDevice(const std::string& strPath) const override
    {
        return Inner().IsBlockDevice(strPath);
    }
    bool IsRemovable(const std::string& strBlockDevice) const override
    {
        return Inner().IsRemovable(strBlockDevice);
    }
    std::vector<MountEntry> MountTable() override { return Inner().MountTable(); }
    bool Space(const VolumeInfo& volume, VolumeSpace* pSpace) override
    {
        return Inner().Space(volume, pSpace);
    }
    std::uint32_t BytesPerSector(const VolumeInfo& volume) override
    {
        return Inner().BytesPerSector(volume);
    }
};

// Reads the mount table afresh and replaces the current letter table.
void RefreshVolumes();
// The current table (as of the last refresh; read once if never read, or
// when another volume backend has been put in place since).
std::vector<VolumeInfo> CurrentVolumes();
std::optional<VolumeInfo> FindVolume(char cLetter);
// The letter of the volume mounted at strMountPoint, or 0.
char LetterForMountPoint(const std::string& strMountPoint);
// The drive path of an absolute native path below the mount point of volume,
// read as it is written ("." and ".." taken lexically, links not followed);
// nothing when it does not lie there.
std::optional<CDriveName> DrivePathBelow(const std::string& strNativePath,
                                         const VolumeInfo& volume);
// The same on the volume of the current table with the longest mount point
// that holds the path; *pVolume, when given, gets that volume.
std::optional<CDriveName> DrivePathOf(const std::string& strNativePath,
                                      VolumeInfo* pVolume = nullptr);

// How an operator named a volume: by its drive letter ("D:", "d:"), by a
// mount point, by a device path (a block device, or a link to one), or by a
// path below a mount point.
enum class EVolumeNaming
{
    kNone, // none of these
    kLetter,
    kMountPoint,
    kDevice,
    kBelowMountPoint,
};

// What a name of a volume names on this machine.
struct VolumeOfName
{
    EVolumeNaming nBy = EVolumeNaming::kNone;
    // The lettered volume it names or lies on; none for a mount that gets no
    // letter (a memory file system), a device that is not mounted, or a
    // letter without a volume.
    std::optional<VolumeInfo> volume;
    // The mount it names or lies on, and that mount's file system: also for
    // a mount without a letter. Empty for a device that is not mounted.
    std::string strMountPoint;
    std::string strFsType;
    // The name resolved: the path, "." and ".." taken, or the device.
    std::string strPath;
};

// Paths are read as written ("." and ".." taken lexically); a mount point or
// a device is also found through links. Of several mounts at one point, the
// last one is in view. Only the mount table is read for a name on a mount
// whose calls may hang (MountMayHang): its links are not followed there, and
// nothing on it is taken for a device.
VolumeOfName FindVolumeOfName(const std::string& strName);

// Whether a call on a mount of this file system type may wait on a server
// that does not answer: a network file system, or one served through FUSE.
bool MountMayHang(std::string_view strFsType);

// GetDriveTypeA on "C:" or "C:\": kDriveNoRootDir for a letter without a volume.
std::uint32_t GetDriveType(const std::string& strRoot);

// GetDiskFreeSpaceExA on "C:\" (statvfs of the mount point).
bool GetDiskFreeSpaceEx(const std::string& strRoot, std::uint64_t* pFreeToCaller,
                        std::uint64_t* pTotal, std::uint64_t* pTotalFree);
// Bytes per sector of the volume's device (its logical block size); 0 when unknown.
std::uint32_t GetBytesPerSector(const std::string& strRoot);

} // namespace platform
