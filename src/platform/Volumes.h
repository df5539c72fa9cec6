#pragma once
// Drive letters for mounted volumes, read from /proc/self/mountinfo. The volume
// mounted at "/" is C:, the other disk, removable, optical and network volumes
// follow in order of mount point, D: to Z:. Memory and pseudo file systems get
// no letter.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the classification needs to know about the machine; the default asks
// the real one (stat on the source, /sys/dev/block).
class IDeviceProbe
{
public:
    virtual ~IDeviceProbe() = default;
    virtual bool IsBlockDevice(const std::string& strPath) const = 0;
    virtual bool IsRemovable(const std::string& strBlockDevice) const = 0;
};
const IDeviceProbe& SystemDeviceProbe();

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

// Reads /proc/self/mountinfo afresh and replaces the current letter table.
void RefreshVolumes();
// Test seam: read the table from strPath (a mountinfo-format file) and classify
// with pProbe (nullptr: the system's) at every refresh from now on. An empty
// path restores /proc/self/mountinfo. Takes effect at the next refresh.
void SetMountInfoSource(const std::string& strPath, const IDeviceProbe* pProbe = nullptr);
// The current table (as of the last refresh; refreshed once if never read).
std::vector<VolumeInfo> CurrentVolumes();
std::optional<VolumeInfo> FindVolume(char cLetter);
// The letter of the volume mounted at strMountPoint, or 0.
char LetterForMountPoint(const std::string& strMountPoint);

// GetDriveTypeA on "C:" or "C:\": kDriveNoRootDir for a letter without a volume.
std::uint32_t GetDriveType(const std::string& strRoot);

// GetDiskFreeSpaceExA on "C:\" (statvfs of the mount point).
bool GetDiskFreeSpaceEx(const std::string& strRoot, std::uint64_t* pFreeToCaller,
                        std::uint64_t* pTotal, std::uint64_t* pTotalFree);
// Bytes per sector of the volume's device (its logical block size); 0 when unknown.
std::uint32_t GetBytesPerSector(const std::string& strRoot);

} // namespace platform
