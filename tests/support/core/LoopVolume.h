#pragma once
// A real volume for tests: a sparse backing file on the real disk (/var/tmp),
// attached as a loop device, optionally with ext4 made and mounted under a
// fresh temporary folder. Everything is undone by the destructor, also when a
// test fails halfway. Needs root (see LoopDevicesUnavailable()).

#include <cstdint>
#include <string>

namespace testsupport
{

struct LoopOptions
{
    std::uint64_t nSizeBytes = 64ull << 20;
    unsigned nSectorSize = 512;  // logical sector size of the loop device
    bool bDirectIo = false;      // losetup --direct-io=on
    bool bPattern = false;       // stamp every 64 KB block with its index first
    bool bExt4 = true;           // make ext4 (block size 4,096)
    bool bMount = true;          // mount it (needs bExt4)
    std::string strMountOptions; // for mount -o, e.g. "minixdf"
};

// Runs a shell command line (its standard error dropped) and answers whether
// it exited with 0; *pOutput (may be null) gets its standard output.
bool RunShell(const std::string& strCommand, std::string* pOutput = nullptr);

class CLoopVolume
{
public:
    explicit CLoopVolume(const LoopOptions& options = LoopOptions());
    ~CLoopVolume();
    CLoopVolume(const CLoopVolume&) = delete;
    CLoopVolume& operator=(const CLoopVolume&) = delete;

    // False when any step failed; Error() then says which.
    bool Valid() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }

    const std::string& Device() const { return m_strDevice; }         // /dev/loopN
    const std::string& MountPoint() const { return m_strMountPoint; } // empty unless mounted
    const std::string& BackingFile() const { return m_strBackingFile; }
    std::uint64_t SizeBytes() const { return m_options.nSizeBytes; }

    // The volume's letter in the current table (call after EnumerateDrives or
    // RefreshVolumes: other volumes can move it), 0 when it has none.
    char Letter() const;

private:
    LoopOptions m_options;
    std::string m_strError;
    std::string m_strTempDir;
    std::string m_strBackingFile;
    std::string m_strDevice;
    std::string m_strMountPoint;
    bool m_bMounted = false;
};

// A bind mount of strSource on strTarget (root only), detached again when it
// ends. Mounted() is false with Errno() when the mount failed.
class CBindMount
{
public:
    CBindMount(const std::string& strSource, std::string strTarget);
    ~CBindMount();
    CBindMount(const CBindMount&) = delete;
    CBindMount& operator=(const CBindMount&) = delete;
    bool Mounted() const { return m_nErrno == 0; }
    int Errno() const { return m_nErrno; }

private:
    std::string m_strTarget;
    int m_nErrno = 0;
};

// The index stamped at the start of a 64 KB block by LoopOptions::bPattern, or
// -1 when the block carries no stamp.
std::int64_t BlockStamp(const unsigned char* pBlock);

} // namespace testsupport
