// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A volume on a disk that fails on demand, for tests: an image file served by
// our FUSE program (support/faultdisk), a loop device over it, ext4 made and
// mounted on it. Reads of the disk can be made to fail with EIO over chosen
// byte ranges, or all of them from a chosen moment, and every request can be
// slowed (the reads of /endless too). Everything lives in a temporary folder
// named after the test and is undone by the destructor: the volume, the loop
// device, then the FUSE program by its pid. The program also ends when the thread that made the
// disk does, so make it on a thread that outlives it. Needs root and
// /dev/fuse (see FaultDiskUnavailable()).

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace testsupport
{

// Why a fault disk cannot be made here; empty when it can.
std::string FaultDiskUnavailable();

struct FaultDiskOptions
{
    std::uint64_t nSizeBytes = 64ull << 20;
    // losetup --direct-io=on: the loop device then hands the disk many
    // requests at once; without it, one after the other.
    bool bDirectIo = false;
    bool bExt4 = true;  // make ext4 on the loop device (block size 4,096)
    bool bMount = true; // and mount it (needs bExt4)
    // Instead: the FUSE file system itself is the volume, mounted as a block
    // device's (type fuseblk over a loop device of the image, as a FUSE disk
    // driver mounts a disk), so it is a fixed drive. It holds /disk (the
    // image), /control and, on SetEndless, /endless; MountPoint() is its root
    // and Device() the loop device it names.
    bool bFuseVolume = false;
    unsigned nLatencyUs = 0; // every request waits so long, once the volume is made
    std::string strName;     // of the temporary folder; empty: the running test's name
};

struct FaultDiskCounts
{
    std::uint64_t nReads = 0;  // read requests that reached the disk
    std::uint64_t nFailed = 0; // of them, failed with EIO
    std::uint64_t nWrites = 0;
    int nMaxInFlight = 0;            // most requests answered at the same time
    std::uint64_t nEndlessBytes = 0; // what reads of /endless were given
};

class CFaultDisk
{
public:
    explicit CFaultDisk(const FaultDiskOptions& options = FaultDiskOptions());
    ~CFaultDisk();
    CFaultDisk(const CFaultDisk&) = delete;
    CFaultDisk& operator=(const CFaultDisk&) = delete;

    // False when any step failed; Error() then says which.
    bool Valid() const { return m_strError.empty(); }
    const std::string& Error() const { return m_strError; }

    const std::string& Folder() const { return m_strDir; }            // the temporary folder
    const std::string& Image() const { return m_strImage; }           // the image on the real disk
    const std::string& DiskFile() const { return m_strDiskFile; }     // the image as served
    const std::string& Device() const { return m_strDevice; }         // /dev/loopN
    const std::string& MountPoint() const { return m_strMountPoint; } // empty unless mounted
    pid_t Pid() const { return m_pid; }                               // the FUSE program
    // The volume's letter in the current table (after RefreshVolumes), 0 when none.
    char Letter() const;

    // Each holds for every request answered after it returned. False when
    // the program did not take it.
    bool FailRange(std::uint64_t nOffset, std::uint64_t nLength) const;
    bool FailAll() const;
    bool Heal() const;
    bool SetLatency(unsigned nMicroseconds) const;
    // /endless appears in the FUSE file system's root, listed at nListed
    // bytes; its reads deliver data at any offset and never reach an end.
    bool SetEndless(std::uint64_t nListed) const;
    // Fails the disk's bytes under [nOffset, nOffset + nLength) of a file of
    // the mounted volume, found by FIEMAP after the file is synced.
    bool FailFileRange(const std::string& strPath, std::uint64_t nOffset,
                       std::uint64_t nLength) const;
    bool Counts(FaultDiskCounts* pCounts) const;

private:
    bool Start(const std::string& strBlockDevice = {});
    bool MakeFuseVolume();
    bool MakeVolume(const FaultDiskOptions& options);
    bool Command(const std::string& strLine) const;
    void StopProgram();

    std::string m_strError;
    std::string m_strDir;
    std::string m_strImage;
    std::string m_strFusePoint;
    std::string m_strDiskFile;
    std::string m_strDevice;
    std::string m_strMountPoint;
    bool m_bMounted = false;
    bool m_bFuseVolume = false;
    pid_t m_pid = -1;
};

} // namespace testsupport
