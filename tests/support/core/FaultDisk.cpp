// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/FaultDisk.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <QtTest>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Volumes.h"
#include "support/core/CheckoutTag.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"

namespace fs = std::filesystem;

namespace testsupport
{
namespace
{

// Starts a FUSE program over an image file and steers it with text lines written to its control
// file. Normally the program serves a disk file, a loop device sits on that, and ext4 may be made
// and mounted on top. For a FUSE volume the loop device sits on the image and the FUSE mount is
// itself the volume. The constructor stops at the first failure and leaves the reason in
// m_strError; the destructor uses the process id, device name and mount flags to undo what was
// reached.
constexpr long kFuseMagic = 0x65735546;

// The running test's name, fit for a file name.
std::string TestName()
{
    std::string s;
    if (const ::testing::TestInfo* p = ::testing::UnitTest::GetInstance()->current_test_info())
        s = std::string(p->test_suite_name()) + "." + p->name();
    else if (const char* psz = QTest::currentTestFunction())
        s = psz;
    // A parameterized name holds a slash, which would split the path: "Disk/0.Read" becomes
    // "Disk_0.Read".
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            c = '_';
    return s.empty() ? "faultdisk" : s.substr(0, 80);
}

// Asks without waiting, and a true answer also reaps the child. The id may then be reused, so
// callers must forget it.
bool Exited(pid_t pid)
{
    int nStatus = 0;
    return ::waitpid(pid, &nStatus, WNOHANG) == pid;
}

} // namespace

std::string FaultDiskUnavailable()
{
    // An empty answer means the disk can be used; otherwise the text says why not.
    if (::geteuid() != 0)
        return "loop devices and FUSE mounts need root";
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse here";
    if (::access(OSTREVANE_FAULTDISK, X_OK) != 0)
        return std::string(OSTREVANE_FAULTDISK) + " is not built";
    return {};
}

CFaultDisk::CFaultDisk(const FaultDiskOptions& options)
{
    // On the real disk, like the loop volumes' backing files.
    // Named after the checkout, so scripts/clean-test-volumes finds what a
    // stopped run left behind, and after the test, for whoever looks.
    m_strDir = MakeTaggedFolder("/var/tmp", "faultdisk-" +
                                                (options.strName.empty() ? TestName() : options.strName));
    if (m_strDir.empty())
    {
        m_strError = "cannot create a temporary folder";
        return;
    }
    // Open to all, so a test that drops its rights can still reach the volume.
    ::chmod(m_strDir.c_str(), 0755);
    m_strImage = m_strDir + "/image";
    m_strFusePoint = m_strDir + "/fuse";
    m_strDiskFile = m_strFusePoint + "/disk";
    const int fd = ::open(m_strImage.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Growing the empty file leaves it sparse: it reads as zeros and takes up space only as blocks
    // are written.
    const bool bSized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(options.nSizeBytes)) == 0;
    if (fd >= 0)
        ::close(fd);
    std::error_code ec;
    fs::create_directory(m_strFusePoint, ec);
    if (!bSized || ec)
    {
        m_strError = "cannot make the image";
        return;
    }
    // The two layouts start in opposite order: a FUSE volume needs its loop device first, to name
    // it to the program, while the other kind needs the program first, since its loop device sits
    // on the file the program serves.
    if (options.bFuseVolume)
    {
        if (!MakeFuseVolume())
            return;
    }
    else if (!Start() || !MakeVolume(options))
        return;
    // Set last, so making and mounting the file system is not slowed.
    if (options.nLatencyUs && !SetLatency(options.nLatencyUs))
        m_strError = "the disk took no latency";
}

bool CFaultDisk::Start(const std::string& strBlockDevice)
{
    const std::string strProgram = OSTREVANE_FAULTDISK;
    // Built before the fork, so the child has no memory to allocate; the pointers stay good
    // because the strings outlive the execv.
    std::vector<char*> argv = {const_cast<char*>(strProgram.c_str()),
                               const_cast<char*>(m_strImage.c_str()),
                               const_cast<char*>(m_strFusePoint.c_str())};
    if (!strBlockDevice.empty())
    {
        argv.push_back(const_cast<char*>("--blkdev"));
        argv.push_back(const_cast<char*>(strBlockDevice.c_str()));
    }
    argv.push_back(nullptr);
    // Taken before the fork, so the child can tell whether its parent is still the same.
    const pid_t pidParent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0)
    {
        m_strError = "fork failed";
        return false;
    }
    if (m_pid == 0)
    {
        // It goes when the test does, whatever ends the test.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A parent that died before prctl took effect would send no signal, so the child checks
        // for itself.
        if (::getppid() != pidParent)
            ::_exit(1);
        // Standard error is left alone, so the program's complaints still show in the test's
        // output.
        const int fdNull = ::open("/dev/null", O_RDWR);
        if (fdNull >= 0)
        {
            ::dup2(fdNull, STDIN_FILENO);
            ::dup2(fdNull, STDOUT_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Mounted once the disk answers from a FUSE file system.
    for (int i = 0; i < 2000; ++i)
    {
        if (Exited(m_pid))
        {
            // Already reaped; the destructor must not signal this id.
            m_pid = -1;
            m_strError = "the FUSE program ended before it mounted";
            return false;
        }
        struct statfs sfs = {};
        struct stat st = {};
        // Before the mount, statfs describes the file system underneath, so the type is compared.
        // The stat then shows that the program answers requests.
        if (::statfs(m_strFusePoint.c_str(), &sfs) == 0 && sfs.f_type == kFuseMagic &&
            ::stat(m_strDiskFile.c_str(), &st) == 0)
        {
            // How scripts/clean-test-volumes ends a server that a stopped run left.
            std::ofstream(m_strDir + "/faultdisk.pid") << m_pid << "\n";
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Reached after 2000 waits of 10 ms, about 20 seconds. m_pid stays set, so the destructor
    // still ends the program.
    m_strError = "the FUSE program did not mount";
    return false;
}

bool CFaultDisk::MakeVolume(const FaultDiskOptions& options)
{
    std::string strOut;
    const std::string strAttach = std::string("losetup --find --show ") +
                                  (options.bDirectIo ? "--direct-io=on " : "") + m_strDiskFile;
    if (!RunShell(strAttach, &strOut) || strOut.empty())
    {
        m_strError = "losetup failed on " + m_strDiskFile;
        return false;
    }
    // losetup ends the device name with a newline, which would spoil the mount call and the
    // commands built from it.
    while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == ' '))
        strOut.pop_back();
    m_strDevice = strOut;
    if (!options.bExt4)
        return true;
    // As the loop volumes: no discard, no journal, no background zeroing, so
    // nothing reaches the disk but what the test does.
    if (!RunShell("mkfs.ext4 -q -F -b 4096 -O ^has_journal -E nodiscard,lazy_itable_init=1 " +
             m_strDevice))
    {
        m_strError = "mkfs.ext4 failed on " + m_strDevice;
        return false;
    }
    if (!options.bMount)
        return true;
    m_strMountPoint = m_strDir + "/mnt";
    std::error_code ec;
    fs::create_directory(m_strMountPoint, ec);
    // mkfs left the inode tables unzeroed; noinit_itable keeps the kernel from zeroing them in the
    // background after the mount.
    if (::mount(m_strDevice.c_str(), m_strMountPoint.c_str(), "ext4", 0, "noinit_itable") != 0)
    {
        m_strError = "mount of " + m_strDevice + " failed: " + std::strerror(errno);
        // Without a mount there is no mount point to give a letter for.
        m_strMountPoint.clear();
        return false;
    }
    m_bMounted = true;
    OwnMountAdded(m_strMountPoint);
    return true;
}

bool CFaultDisk::MakeFuseVolume()
{
    // The loop device is the image's own; the FUSE program only names it.
    std::string strOut;
    if (!RunShell("losetup --find --show " + m_strImage, &strOut) || strOut.empty())
    {
        m_strError = "losetup failed on " + m_strImage;
        return false;
    }
    while (!strOut.empty() && (strOut.back() == '\n' || strOut.back() == ' '))
        strOut.pop_back();
    m_strDevice = strOut;
    if (!Start(m_strDevice))
        return false;
    // Set only once the program has mounted, since the destructor reads it to choose the order of
    // teardown.
    m_bFuseVolume = true;
    m_strMountPoint = m_strFusePoint;
    OwnMountAdded(m_strMountPoint);
    return true;
}

CFaultDisk::~CFaultDisk()
{
    if (m_bFuseVolume)
        OwnMountRemoved(m_strMountPoint);
    // Writes never fail; a healed disk also reads what the unmount needs.
    if (m_pid > 0)
        Heal();
    // From the top down: the file system goes while the disk beneath still answers, then the loop
    // device, then the program. A FUSE volume has no separate mount, so an empty path is passed
    // here.
    UnmountAndDetach(m_bMounted ? m_strMountPoint : std::string(), {});
    if (m_bFuseVolume)
        StopProgram(); // unmounts the volume, which holds the loop device
    UnmountAndDetach({}, m_strDevice);
    // Does nothing when the program was already stopped above.
    StopProgram();
    std::error_code ec;
    // Comes last, when the mounts inside the folder have been taken down.
    if (!m_strDir.empty())
        fs::remove_all(m_strDir, ec);
}

void CFaultDisk::StopProgram()
{
    if (m_pid <= 0)
        return;
    // SIGTERM: the program unmounts its file system and ends.
    ::kill(m_pid, SIGTERM);
    bool bEnded = false;
    // Up to 200 waits of 50 ms, so ten seconds for a clean end.
    for (int i = 0; i < 200 && !bEnded; ++i)
    {
        bEnded = Exited(m_pid);
        if (!bEnded)
            ::usleep(50000);
    }
    // SIGKILL cannot be caught, so the blocking wait ends; the program has then had no chance to
    // unmount, which the detach below makes up for.
    if (!bEnded)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
    ::umount2(m_strFusePoint.c_str(), MNT_DETACH); // harmless when already gone
}

char CFaultDisk::Letter() const
{
    return m_strMountPoint.empty() ? 0 : platform::LetterForMountPoint(m_strMountPoint);
}

bool CFaultDisk::Command(const std::string& strLine) const
{
    if (m_pid <= 0)
        return false;
    // Opened anew for each command, so no descriptor is left open on the mount to keep it busy at
    // teardown.
    const int fd = ::open((m_strFusePoint + "/control").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A command goes out in a single write, and a partial one counts as failure.
    const bool bOk =
        ::write(fd, strLine.data(), strLine.size()) == static_cast<ssize_t>(strLine.size());
    ::close(fd);
    return bOk;
}

bool CFaultDisk::FailRange(std::uint64_t nOffset, std::uint64_t nLength) const
{
    return Command("fail " + std::to_string(nOffset) + " " + std::to_string(nLength));
}

bool CFaultDisk::FailAll() const
{
    return Command("fail-all");
}

bool CFaultDisk::Heal() const
{
    return Command("heal");
}

bool CFaultDisk::SetLatency(unsigned nMicroseconds) const
{
    return Command("latency " + std::to_string(nMicroseconds));
}

bool CFaultDisk::SetEndless(std::uint64_t nListed) const
{
    return Command("endless " + std::to_string(nListed));
}

bool CFaultDisk::FailFileRange(const std::string& strPath, std::uint64_t nOffset,
                               std::uint64_t nLength) const
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr unsigned kExtents = 64;
    // The kernel writes its extent records straight after the header, so one block holds the
    // header and room for 64 of them.
    std::vector<unsigned char> buffer(sizeof(fiemap) + kExtents * sizeof(fiemap_extent));
    auto* pMap = reinterpret_cast<fiemap*>(buffer.data());
    pMap->fm_start = nOffset;
    pMap->fm_length = nLength;
    // Has the file written out first, so that blocks whose place on disk was still undecided get
    // one.
    pMap->fm_flags = FIEMAP_FLAG_SYNC;
    pMap->fm_extent_count = kExtents;
    const bool bMapped = ::ioctl(fd, FS_IOC_FIEMAP, pMap) == 0;
    ::close(fd);
    // A range that lies wholly in a hole has no blocks to fail.
    if (!bMapped || pMap->fm_mapped_extents == 0)
        return false;
    const std::uint64_t nEnd = nOffset + nLength;
    for (unsigned i = 0; i < pMap->fm_mapped_extents; ++i)
    {
        const fiemap_extent& e = pMap->fm_extents[i];
        // Extents may reach past the range, so each is clipped. With an extent at logical 0,
        // physical 1048576, length 8192, and a request for 1024 bytes at 4096, nBegin is 4096 and
        // nStop 5120, so 1024 bytes fail from disk offset 1052672.
        const std::uint64_t nBegin = std::max<std::uint64_t>(e.fe_logical, nOffset);
        const std::uint64_t nStop = std::min<std::uint64_t>(e.fe_logical + e.fe_length, nEnd);
        // Ranges already sent stay failing when a later one is refused; Heal clears them.
        if (nBegin < nStop && !FailRange(e.fe_physical + (nBegin - e.fe_logical), nStop - nBegin))
            return false;
    }
    return true;
}

bool CFaultDisk::Counts(FaultDiskCounts* pCounts) const
{
    if (m_pid <= 0)
        return false;
    std::FILE* f = std::fopen((m_strFusePoint + "/control").c_str(), "re");
    if (!f)
        return false;
    char szName[64];
    unsigned long long n = 0;
    int nFound = 0;
    // The control file reads as pairs of a name and a number; the width of 63 leaves room for the
    // closing null in szName.
    while (std::fscanf(f, "%63s %llu", szName, &n) == 2)
    {
        const std::string s = szName;
        if (s == "reads")
            pCounts->nReads = n;
        else if (s == "failed")
            pCounts->nFailed = n;
        else if (s == "writes")
            pCounts->nWrites = n;
        else if (s == "max-in-flight")
            pCounts->nMaxInFlight = static_cast<int>(n);
        else if (s == "endless-bytes")
        {
            // Not counted towards the four required values, so a program that does not report it
            // still passes.
            pCounts->nEndlessBytes = n;
            continue;
        }
        else
            continue;
        ++nFound;
    }
    std::fclose(f);
    // On false, some of the caller's fields may already have been overwritten.
    return nFound == 4;
}

} // namespace testsupport
