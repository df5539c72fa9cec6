// SPDX-License-Identifier: GPL-3.0-or-later
// A FUSE file system for tests that serves one image file as /disk, whose
// reads can be made to fail with EIO and every request of which can be slowed.
// A loop device over /disk is then a block device with faults.
//
//   ostrevane_faultdisk IMAGE MOUNTPOINT [--blkdev DEVICE] [fuse options]
//
// With --blkdev the file system is mounted as a block device's (type fuseblk,
// DEVICE its source), the way a FUSE driver of a disk format mounts a disk, so
// the mount itself is a fixed drive; the device is only named, never read.
// It stays in the foreground; SIGTERM unmounts it and ends it. /control takes
// one command per write:
//   fail OFFSET LENGTH   reads that touch these bytes of the image fail
//   fail-all             every read fails from now on (SIGUSR1 does the same)
//   heal                 no read fails any more
//   latency MICROSECONDS every request of /disk and /endless waits so long first
//   rate BYTES_PER_SECOND  /disk delivers no faster: the requests' bytes pass
//                        one after another at this rate, each request's after
//                        its latency (0: as fast as the image file)
//   endless SIZE         /endless appears, listed at SIZE bytes; its reads
//                        deliver data at any offset and never reach an end
// A command is in force for every request answered after its write returned.
// Reading /control gives the counts, one "name value" pair per line.
// Writes never fail, so a volume on the disk can still be unmounted cleanly.
#define FUSE_USE_VERSION 31

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fuse.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace
{

constexpr const char* kDisk = "/disk";
constexpr const char* kControl = "/control";
constexpr const char* kEndless = "/endless";

struct CRange
{
    std::uint64_t nBegin;
    std::uint64_t nEnd;
};

int g_fdImage = -1;
std::uint64_t g_nImageSize = 0;
std::mutex g_rangesMutex;
std::vector<CRange> g_failRanges;
std::atomic<bool> g_bFailAll{false};
volatile std::sig_atomic_t g_bFailSignalled = 0;
std::atomic<unsigned> g_nLatencyUs{0};
std::atomic<std::uint64_t> g_nRate{0}; // bytes per second; 0: no limit
std::mutex g_rateMutex;
double g_dRateFree = 0; // when the transfer is free again, on CLOCK_MONOTONIC
std::atomic<std::uint64_t> g_nReads{0};
std::atomic<std::uint64_t> g_nFailed{0};
std::atomic<std::uint64_t> g_nWrites{0};
std::atomic<int> g_nInFlight{0};
std::atomic<int> g_nMaxInFlight{0};
std::atomic<long long> g_nEndlessSize{-1};     // -1: no /endless
std::atomic<std::uint64_t> g_nEndlessBytes{0}; // what its reads delivered

void OnFailSignal(int)
{
    g_bFailSignalled = 1;
}

// Counts the requests of /disk that are being answered at the same time.
class CInFlight
{
public:
    CInFlight()
    {
        const int n = g_nInFlight.fetch_add(1) + 1;
        int nMax = g_nMaxInFlight.load();
        while (n > nMax && !g_nMaxInFlight.compare_exchange_weak(nMax, n))
        {
        }
        if (const unsigned nUs = g_nLatencyUs.load())
            ::usleep(nUs);
    }
    ~CInFlight() { g_nInFlight.fetch_sub(1); }
};

double Monotonic()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The moment a transfer of nBytes that may begin now ends, at the rate: it
// follows whatever transfer was booked before it.
double BookTransfer(std::uint64_t nBytes)
{
    const std::uint64_t nRate = g_nRate.load();
    if (nRate == 0)
        return 0;
    std::lock_guard lock(g_rateMutex);
    g_dRateFree = std::max(g_dRateFree, Monotonic()) +
                  static_cast<double>(nBytes) / static_cast<double>(nRate);
    return g_dRateFree;
}

void WaitUntil(double dEnd)
{
    for (double dLeft = dEnd - Monotonic(); dLeft > 0; dLeft = dEnd - Monotonic())
        ::usleep(static_cast<useconds_t>(dLeft * 1e6) + 1);
}

bool ReadFails(std::uint64_t nOffset, std::uint64_t nSize)
{
    if (g_bFailAll.load() || g_bFailSignalled)
        return true;
    std::lock_guard lock(g_rangesMutex);
    for (const CRange& r : g_failRanges)
        if (nOffset < r.nEnd && r.nBegin < nOffset + nSize)
            return true;
    return false;
}

std::string Status()
{
    std::size_t nRanges;
    {
        std::lock_guard lock(g_rangesMutex);
        nRanges = g_failRanges.size();
    }
    char sz[512];
    std::snprintf(sz, sizeof sz,
                  "reads %llu\nfailed %llu\nwrites %llu\nmax-in-flight %d\nlatency %u\n"
                  "fail-all %d\nranges %zu\nendless-bytes %llu\n",
                  static_cast<unsigned long long>(g_nReads.load()),
                  static_cast<unsigned long long>(g_nFailed.load()),
                  static_cast<unsigned long long>(g_nWrites.load()), g_nMaxInFlight.load(),
                  g_nLatencyUs.load(), (g_bFailAll.load() || g_bFailSignalled) ? 1 : 0, nRanges,
                  static_cast<unsigned long long>(g_nEndlessBytes.load()));
    return sz;
}

int Command(const std::string& strLine)
{
    unsigned long long nOffset = 0;
    unsigned long long nLength = 0;
    unsigned nUs = 0;
    long long nSize = 0;
    if (std::sscanf(strLine.c_str(), "endless %lld", &nSize) == 1 && nSize >= 0)
    {
        g_nEndlessSize = nSize;
        return 0;
    }
    if (std::sscanf(strLine.c_str(), "fail %llu %llu", &nOffset, &nLength) == 2 && nLength > 0)
    {
        std::lock_guard lock(g_rangesMutex);
        g_failRanges.push_back(CRange{nOffset, nOffset + nLength});
        return 0;
    }
    if (strLine == "fail-all")
    {
        g_bFailAll = true;
        return 0;
    }
    if (strLine == "heal")
    {
        std::lock_guard lock(g_rangesMutex);
        g_failRanges.clear();
        g_bFailAll = false;
        g_bFailSignalled = 0;
        return 0;
    }
    if (std::sscanf(strLine.c_str(), "latency %u", &nUs) == 1)
    {
        g_nLatencyUs = nUs;
        return 0;
    }
    unsigned long long nRate = 0;
    if (std::sscanf(strLine.c_str(), "rate %llu", &nRate) == 1)
    {
        g_nRate = nRate;
        return 0;
    }
    return -EINVAL;
}

void* Init(fuse_conn_info* pConn, fuse_config* pConfig)
{
    // Every read reaches this process, none is answered from a cache.
    pConfig->direct_io = 1;
    pConfig->kernel_cache = 0;
    pConfig->attr_timeout = 0;
    pConfig->entry_timeout = 0;
    // Room for a dozen requests at once and more.
    pConn->max_background = 64;
    pConn->congestion_threshold = 48;
    return nullptr;
}

int GetAttr(const char* pszPath, struct stat* pSt, fuse_file_info*)
{
    std::memset(pSt, 0, sizeof *pSt);
    pSt->st_uid = ::getuid();
    pSt->st_gid = ::getgid();
    if (std::strcmp(pszPath, "/") == 0)
    {
        pSt->st_mode = S_IFDIR | 0755;
        pSt->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(pszPath, kDisk) == 0)
    {
        pSt->st_mode = S_IFREG | 0600;
        pSt->st_nlink = 1;
        pSt->st_size = static_cast<off_t>(g_nImageSize);
        return 0;
    }
    if (std::strcmp(pszPath, kControl) == 0)
    {
        pSt->st_mode = S_IFREG | 0600;
        pSt->st_nlink = 1;
        return 0;
    }
    if (std::strcmp(pszPath, kEndless) == 0 && g_nEndlessSize.load() >= 0)
    {
        pSt->st_mode = S_IFREG | 0644;
        pSt->st_nlink = 1;
        pSt->st_size = static_cast<off_t>(g_nEndlessSize.load());
        return 0;
    }
    return -ENOENT;
}

int ReadDir(const char* pszPath, void* pBuffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags)
{
    if (std::strcmp(pszPath, "/") != 0)
        return -ENOENT;
    fill(pBuffer, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(pBuffer, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(pBuffer, kDisk + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    fill(pBuffer, kControl + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    if (g_nEndlessSize.load() >= 0)
        fill(pBuffer, kEndless + 1, nullptr, 0, FUSE_FILL_DIR_PLUS);
    return 0;
}

int Open(const char* pszPath, fuse_file_info* pInfo)
{
    if (std::strcmp(pszPath, kDisk) != 0 && std::strcmp(pszPath, kControl) != 0 &&
        (std::strcmp(pszPath, kEndless) != 0 || g_nEndlessSize.load() < 0))
        return -ENOENT;
    pInfo->direct_io = 1;
    return 0;
}

int Truncate(const char* pszPath, off_t, fuse_file_info*)
{
    // Only "> control" from a shell truncates; the disk keeps its size.
    return std::strcmp(pszPath, kControl) == 0 ? 0 : -EPERM;
}

int Read(const char* pszPath, char* pBuffer, std::size_t nSize, off_t nOffset, fuse_file_info*)
{
    if (std::strcmp(pszPath, kControl) == 0)
    {
        const std::string s = Status();
        if (nOffset < 0 || static_cast<std::size_t>(nOffset) >= s.size())
            return 0;
        const std::size_t n = std::min(nSize, s.size() - static_cast<std::size_t>(nOffset));
        std::memcpy(pBuffer, s.data() + nOffset, n);
        return static_cast<int>(n);
    }
    if (std::strcmp(pszPath, kEndless) == 0)
    {
        // Whatever its listed size, there is always more.
        if (const unsigned nUs = g_nLatencyUs.load())
            ::usleep(nUs);
        std::memset(pBuffer, 'e', nSize);
        g_nEndlessBytes.fetch_add(nSize);
        return static_cast<int>(nSize);
    }
    if (std::strcmp(pszPath, kDisk) != 0)
        return -ENOENT;
    CInFlight inFlight;
    g_nReads.fetch_add(1);
    if (ReadFails(static_cast<std::uint64_t>(nOffset), nSize))
    {
        g_nFailed.fetch_add(1);
        return -EIO;
    }
    // Booked before the image is read, so reading it overlaps the transfer.
    const double dTransferEnd = BookTransfer(nSize);
    std::size_t nDone = 0;
    while (nDone < nSize)
    {
        const ssize_t n =
            ::pread(g_fdImage, pBuffer + nDone, nSize - nDone, nOffset + static_cast<off_t>(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        if (n == 0)
            break;
        nDone += static_cast<std::size_t>(n);
    }
    WaitUntil(dTransferEnd);
    return static_cast<int>(nDone);
}

int Write(const char* pszPath, const char* pBuffer, std::size_t nSize, off_t nOffset,
          fuse_file_info*)
{
    if (std::strcmp(pszPath, kControl) == 0)
    {
        std::string strLine(pBuffer, nSize);
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == ' '))
            strLine.pop_back();
        const int nErr = Command(strLine);
        return nErr ? nErr : static_cast<int>(nSize);
    }
    if (std::strcmp(pszPath, kDisk) != 0)
        return -ENOENT;
    CInFlight inFlight;
    g_nWrites.fetch_add(1);
    if (static_cast<std::uint64_t>(nOffset) + nSize > g_nImageSize)
        return -ENOSPC; // the disk keeps its size
    std::size_t nDone = 0;
    while (nDone < nSize)
    {
        const ssize_t n = ::pwrite(g_fdImage, pBuffer + nDone, nSize - nDone,
                                   nOffset + static_cast<off_t>(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        nDone += static_cast<std::size_t>(n);
    }
    return static_cast<int>(nDone);
}

int FSync(const char* pszPath, int, fuse_file_info*)
{
    if (std::strcmp(pszPath, kDisk) != 0)
        return 0;
    return ::fdatasync(g_fdImage) == 0 ? 0 : -errno;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s IMAGE MOUNTPOINT [--blkdev DEVICE] [fuse options]\n",
                     argv[0]);
        return 2;
    }
    g_fdImage = ::open(argv[1], O_RDWR | O_CLOEXEC);
    struct stat st = {};
    if (g_fdImage < 0 || ::fstat(g_fdImage, &st) != 0)
    {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[1], std::strerror(errno));
        return 1;
    }
    g_nImageSize = static_cast<std::uint64_t>(st.st_size);

    struct sigaction sa = {};
    sa.sa_handler = OnFailSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGUSR1, &sa, nullptr);

    fuse_operations ops = {};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.truncate = Truncate;
    ops.read = Read;
    ops.write = Write;
    ops.fsync = FSync;

    // Foreground, many threads, and a name that says what it is.
    int nFirst = 3;
    std::string strMountOptions =
        "max_threads=32,max_idle_threads=32,fsname=ostrevane-faultdisk,subtype=faultdisk";
    if (argc >= 5 && std::strcmp(argv[3], "--blkdev") == 0)
    {
        strMountOptions =
            "max_threads=32,max_idle_threads=32,blkdev,fsname=" + std::string(argv[4]) +
            ",subtype=faultdisk";
        nFirst = 5;
    }
    std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-o"),
                               strMountOptions.data()};
    for (int i = nFirst; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return fuse_main(static_cast<int>(args.size()) - 1, args.data(), &ops, nullptr);
}
