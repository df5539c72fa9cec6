// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/LoopVolume.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Volumes.h"
#include "support/core/CheckoutTag.h"
#include "support/core/OwnVolumes.h"

namespace fs = std::filesystem;

namespace testsupport
{
namespace
{

// Builds a disposable block device from a backing file and takes it down again. The CLoopVolume
// constructor goes through file, stamps, loop device, ext4 and mount in that order, and stops at
// the first failure with m_strError set. Each member is filled as soon as its resource exists, so
// the destructor can undo a half-finished set-up. UnmountAndDetach works in the opposite order,
// and mounts are entered in and taken out of the test's own table along the way.
constexpr char kStampMagic[8] = {'O', 'S', 'T', 'R', 'B', 'L', 'K', '#'};
constexpr std::uint64_t kStampBlock = 65536;

bool StampBlocks(const std::string& strFile, std::uint64_t nSize)
{
    const int fd = ::open(strFile.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool bOk = true;
    // Only whole blocks are stamped: 200,000 bytes give stamps 0, 1 and 2 (3 * 65,536 = 196,608),
    // and the tail stays unstamped.
    for (std::uint64_t i = 0; bOk && (i + 1) * kStampBlock <= nSize; ++i)
    {
        unsigned char stamp[16];
        std::memcpy(stamp, kStampMagic, 8);
        // The index is stored in the machine's own byte order, which BlockStamp() reads back the
        // same way.
        std::memcpy(stamp + 8, &i, 8);
        bOk = ::pwrite(fd, stamp, sizeof stamp, static_cast<off_t>(i * kStampBlock)) ==
              static_cast<ssize_t>(sizeof stamp);
    }
    ::close(fd);
    return bOk;
}

} // namespace

// Needs at least 16 readable bytes at pBlock: 8 of magic, then 8 of index.
std::int64_t BlockStamp(const unsigned char* pBlock)
{
    if (std::memcmp(pBlock, kStampMagic, 8) != 0)
        return -1;
    std::int64_t n = 0;
    std::memcpy(&n, pBlock + 8, 8);
    return n;
}

CLoopVolume::CLoopVolume(const LoopOptions& options) : m_options(options)
{
    m_strTempDir = MakeTaggedFolder(fs::temp_directory_path().string(), "loop");
    if (m_strTempDir.empty())
    {
        m_strError = "cannot create a temporary folder";
        return;
    }
    // Open to all, so a test that drops its rights can still reach the volume.
    ::chmod(m_strTempDir.c_str(), 0755);
    // Backing files live on the real disk, never on a memory file system.
    std::string file = "/var/tmp/" + TaggedPrefix("loop") + "XXXXXX.img";
    // The 4 is the length of the ".img" suffix, which mkstemps leaves alone while it replaces the
    // X's before it.
    const int fd = mkstemps(file.data(), 4);
    if (fd < 0)
    {
        m_strError = "cannot create the backing file";
        return;
    }
    m_strBackingFile = file;
    // Growing the file this way allocates no data blocks, so it stays sparse. The stamps must be
    // written before mkfs, which would otherwise have its own metadata overwritten by them.
    const bool bSized = ftruncate(fd, static_cast<off_t>(options.nSizeBytes)) == 0;
    ::close(fd);
    if (!bSized || (options.bPattern && !StampBlocks(m_strBackingFile, options.nSizeBytes)))
    {
        m_strError = "cannot fill the backing file";
        return;
    }

    std::string strOut;
    const std::string strAttach = "losetup --find --show --sector-size " +
                                  std::to_string(options.nSectorSize) +
                                  (options.bDirectIo ? " --direct-io=on " : " ") + m_strBackingFile;
    if (!RunShell(strAttach, &strOut) || strOut.empty())
    {
        m_strError = "losetup failed: " + strAttach;
        return;
    }
    // losetup prints the device name with a newline, which would break the shell commands and
    // paths built from it.
    while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == ' '))
        strOut.pop_back();
    m_strDevice = strOut;

    // Stopping here is a success: Device() can be used raw, and MountPoint() stays empty.
    if (!options.bExt4)
        return;
    // No discard (it would punch out the stamps), no journal (its commits and
    // superblock writes come at any time) and no background zeroing of inode
    // tables: the device's content holds still while a test reads it.
    if (!RunShell("mkfs.ext4 -q -F -b 4096 -O ^has_journal -E nodiscard,lazy_itable_init=1 " +
             m_strDevice))
    {
        m_strError = "mkfs.ext4 failed on " + m_strDevice;
        return;
    }
    if (!options.bMount)
        return;
    m_strMountPoint = m_strTempDir + "/mnt";
    std::error_code ec;
    fs::create_directory(m_strMountPoint, ec);
    // With lazy_itable_init=1, mkfs leaves inode tables unzeroed and the kernel would do it after
    // mounting; noinit_itable keeps it from doing so.
    std::string strOptions = "noinit_itable";
    if (!options.strMountOptions.empty())
        strOptions += "," + options.strMountOptions;
    if (::mount(m_strDevice.c_str(), m_strMountPoint.c_str(), "ext4", 0, strOptions.c_str()) != 0)
    {
        m_strError = "mount of " + m_strDevice + " failed: " + std::strerror(errno);
        // An empty mount point is how Letter() and callers of MountPoint() tell that nothing is
        // mounted.
        m_strMountPoint.clear();
        return;
    }
    m_bMounted = true;
    OwnMountAdded(m_strMountPoint);
    ::sync();
}

void UnmountAndDetach(const std::string& strMountPoint, const std::string& strDevice)
{
    if (!strMountPoint.empty())
    {
        OwnMountRemoved(strMountPoint);
        // Retries only while the volume is busy, for about 5 seconds (50 waits of 100 ms); success
        // or any other error ends the loop at once.
        for (int i = 0; i < 50 && ::umount(strMountPoint.c_str()) != 0 && errno == EBUSY; ++i)
            ::usleep(100000);
        ::umount2(strMountPoint.c_str(), MNT_DETACH); // harmless when already gone
    }
    if (!strDevice.empty())
    {
        // Comes after the unmount, because a mounted file system keeps the loop device in use.
        RunShell("losetup -d " + strDevice);
        // The loop device lets go of its file once nobody has it open.
        const std::string strBacking =
            "/sys/block/" + fs::path(strDevice).filename().string() + "/loop/backing_file";
        // The sysfs entry exists as long as a file is attached. The wait ends after about 5
        // seconds (100 * 50 ms) even if it is still there.
        for (int i = 0; i < 100 && ::access(strBacking.c_str(), F_OK) == 0; ++i)
            ::usleep(50000);
    }
}

CLoopVolume::~CLoopVolume()
{
    // Must come before remove_all(), which would otherwise descend into the mounted volume and
    // delete its files.
    UnmountAndDetach(m_bMounted ? m_strMountPoint : std::string(), m_strDevice);
    std::error_code ec;
    if (!m_strBackingFile.empty())
        fs::remove(m_strBackingFile, ec);
    if (!m_strTempDir.empty())
        fs::remove_all(m_strTempDir, ec);
}

char CLoopVolume::Letter() const
{
    return m_strMountPoint.empty() ? 0 : platform::LetterForMountPoint(m_strMountPoint);
}

bool RunShell(const std::string& strCommand, std::string* pOutput)
{
    // The redirection is appended as text, so in a list such as "a; b" it covers only the last
    // command. The "e" keeps the pipe from being inherited by other programs started meanwhile.
    FILE* p = ::popen((strCommand + " 2>/dev/null").c_str(), "re");
    if (!p)
        return false;
    char buf[256];
    std::string out;
    // Reads to the end before pclose(), so a command with much output cannot block on a full pipe.
    while (std::fgets(buf, sizeof buf, p))
        out += buf;
    const int nStatus = ::pclose(p);
    if (pOutput)
        *pOutput = out;
    return nStatus == 0;
}

CBindMount::CBindMount(const std::string& strSource, std::string strTarget)
    : m_strTarget(std::move(strTarget))
{
    // The target must already exist. errno is kept at once, and its being 0 is what Mounted()
    // tests.
    if (::mount(strSource.c_str(), m_strTarget.c_str(), nullptr, MS_BIND, nullptr) != 0)
        m_nErrno = errno;
    else
        OwnMountAdded(m_strTarget);
}

CBindMount::~CBindMount()
{
    // After a failed mount there is nothing of ours to detach, and the umount2 below could hit
    // another mount on the same target.
    if (!Mounted())
        return;
    OwnMountRemoved(m_strTarget);
    ::umount2(m_strTarget.c_str(), MNT_DETACH);
}

} // namespace testsupport
