// SPDX-License-Identifier: GPL-3.0-or-later
// The file reader: the Linux backend on real files (what it opens, what it
// refuses, that it drops the cache), and the memory backend's injected faults.
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

#include "platform/FileReader.h"
#include "platform/MemoryDevice.h"
#include "platform/MemoryFileReader.h"
#include "platform/MemoryListing.h"
#include "support/core/TempTree.h"

namespace
{

using platform::FileHandle;
using platform::kInvalidFile;

// Where the reads go; their bytes are not looked at.
alignas(4096) unsigned char g_readBuffer[65536];

// The sizes of the read requests it takes to reach the end of h (the final 0 included).
std::vector<std::uint32_t> ReadToEnd(platform::IFileReaderBackend& reader, FileHandle h,
                                     int* pErr = nullptr)
{
    std::vector<std::uint32_t> sizes;
    for (;;)
    {
        std::uint32_t nRead = 0;
        int nErr = 0;
        if (!reader.Read(h, g_readBuffer, 32768, &nRead, &nErr))
        {
            if (pErr)
                *pErr = nErr;
            break;
        }
        sizes.push_back(nRead);
        if (nRead == 0)
            break;
    }
    return sizes;
}

class LinuxFileReader : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.Valid());
        ASSERT_TRUE(m_tree.AddFile("d/big.bin", 100000));
        ASSERT_TRUE(m_tree.AddFile("d/empty", 0));
        ASSERT_TRUE(m_tree.AddFolder("d/sub"));
        ASSERT_EQ(::symlink("big.bin", m_tree.Path("d/link").c_str()), 0);
        ASSERT_EQ(::mkfifo(m_tree.Path("d/fifo").c_str(), 0600), 0);
        m_hFolder = ::open(m_tree.Path("d").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_hFolder, 0);
    }
    void TearDown() override
    {
        if (m_hFolder >= 0)
            ::close(m_hFolder);
    }

    testsupport::CTempTree m_tree;
    int m_hFolder = -1;
    platform::IFileReaderBackend& m_reader = platform::LinuxFileReaderBackend();
};

TEST_F(LinuxFileReader, ReadsAFileOfAFolderHandleToItsEndIn32KRequests)
{
    int nErr = 0;
    const FileHandle h = m_reader.OpenFile(m_hFolder, "big.bin", &nErr);
    ASSERT_NE(h, kInvalidFile) << nErr;
    EXPECT_EQ(ReadToEnd(m_reader, h), (std::vector<std::uint32_t>{32768, 32768, 32768, 1696, 0}));
    EXPECT_FALSE(::fcntl(h, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(h, F_GETFD) & FD_CLOEXEC);
    m_reader.Close(h);

    const FileHandle hEmpty = m_reader.OpenPath(m_tree.Path("d/empty"), &nErr);
    ASSERT_NE(hEmpty, kInvalidFile) << nErr;
    EXPECT_EQ(ReadToEnd(m_reader, hEmpty), (std::vector<std::uint32_t>{0}));
    m_reader.Close(hEmpty);
}

TEST_F(LinuxFileReader, RefusesWhatIsNoRegularFileWithoutBlocking)
{
    struct Case
    {
        const char* pszName;
        int nErr;
    };
    // A FIFO without a writer would block a plain open for ever.
    for (const Case& c : {Case{"link", ELOOP}, Case{"fifo", EINVAL}, Case{"sub", EISDIR},
                          Case{"missing", ENOENT}, Case{"sub/x", EINVAL}, Case{"", EINVAL}})
    {
        int nErr = 0;
        EXPECT_EQ(m_reader.OpenFile(m_hFolder, c.pszName, &nErr), kInvalidFile) << c.pszName;
        EXPECT_EQ(nErr, c.nErr) << c.pszName;
    }
    int nErr = 0;
    EXPECT_EQ(m_reader.OpenFile(platform::kInvalidFolder, "big.bin", &nErr), kInvalidFile);
    EXPECT_EQ(m_reader.OpenPath(m_tree.Path("d/link"), &nErr), kInvalidFile);
    EXPECT_EQ(nErr, ELOOP);
}

// Pages of the file at strPath that the page cache holds.
std::size_t ResidentPages(const std::string& strPath, std::size_t nBytes)
{
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return SIZE_MAX;
    void* p = ::mmap(nullptr, nBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
        return SIZE_MAX;
    const std::size_t nPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> vec((nBytes + nPage - 1) / nPage);
    std::size_t nResident = SIZE_MAX;
    if (::mincore(p, nBytes, vec.data()) == 0)
    {
        nResident = 0;
        for (unsigned char c : vec)
            nResident += c & 1;
    }
    ::munmap(p, nBytes);
    return nResident;
}

TEST_F(LinuxFileReader, OpeningDropsTheFilesCachedPages)
{
    struct statfs fs = {};
    ASSERT_EQ(::statfs(m_tree.Root().c_str(), &fs), 0);
    if (fs.f_type == 0x01021994) // tmpfs keeps its pages: nothing to drop
        GTEST_SKIP() << "the temporary folder is on tmpfs";
    const std::size_t nBytes = 4u << 20;
    ASSERT_TRUE(m_tree.AddFile("d/cached.bin", nBytes));
    const std::string strPath = m_tree.Path("d/cached.bin");
    {
        // Written back and read once, so the cache holds it clean.
        const int fd = ::open(strPath.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fsync(fd), 0);
        while (::read(fd, g_readBuffer, 65536) > 0)
        {
        }
        ::close(fd);
    }
    ASSERT_GT(ResidentPages(strPath, nBytes), 0u);
    int nErr = 0;
    const FileHandle h = m_reader.OpenFile(m_hFolder, "cached.bin", &nErr);
    ASSERT_NE(h, kInvalidFile) << nErr;
    EXPECT_EQ(ResidentPages(strPath, nBytes), 0u);
    m_reader.Close(h);
}

TEST(MemoryFileReader, ContentsFaultsAndRecord)
{
    platform::CMemoryFileReader reader([](platform::FolderHandle h)
                                       { return h == 7 ? std::string("C:/a") : std::string(); });
    reader.AddFile("C:/a/x", 70000);
    reader.AddFile("C:/a/bad", 100000);
    reader.FailReadAt("C:/a/bad", 40000, EIO);
    reader.AddFile("C:/a/locked", 10);
    reader.FailOpen("C:/a/locked", EACCES);
    std::uint64_t nHooked = 0;
    reader.SetReadHook([&](std::uint64_t n) { nHooked = n + 1; });

    int nErr = 0;
    EXPECT_EQ(reader.OpenFile(7, "locked", &nErr), kInvalidFile);
    EXPECT_EQ(nErr, EACCES);
    EXPECT_EQ(reader.OpenFile(7, "none", &nErr), kInvalidFile);
    EXPECT_EQ(nErr, ENOENT);
    EXPECT_EQ(reader.OpenFile(8, "x", &nErr), kInvalidFile);
    EXPECT_EQ(nErr, EBADF);

    const FileHandle hX = reader.OpenFile(7, "x", &nErr);
    ASSERT_NE(hX, kInvalidFile);
    EXPECT_EQ(ReadToEnd(reader, hX), (std::vector<std::uint32_t>{32768, 32768, 4464, 0}));
    const FileHandle hBad = reader.OpenPath("C:/a/bad", &nErr);
    ASSERT_NE(hBad, kInvalidFile);
    EXPECT_EQ(reader.OpenHandles(), 2);
    nErr = 0;
    // The bytes before the bad spot arrive, then the error.
    EXPECT_EQ(ReadToEnd(reader, hBad, &nErr), (std::vector<std::uint32_t>{32768, 7232}));
    EXPECT_EQ(nErr, EIO);
    reader.Close(hX);
    reader.Close(hBad);

    EXPECT_EQ(reader.OpenHandles(), 0);
    EXPECT_EQ(reader.Opened(), (std::vector<std::string>{"C:/a/x", "C:/a/bad"}));
    EXPECT_EQ(reader.BytesRead("C:/a/x"), 70000u);
    EXPECT_EQ(reader.BytesRead("C:/a/bad"), 40000u);
    EXPECT_EQ(nHooked, 7u);
}

} // namespace

namespace
{

// Stand-ins nest: each puts back what was in place before it, so a wrapper
// over a test's stand-in (a counter over a memory device) leaves the test's
// stand-in in place when it ends, and the Linux backends are back at the end.
TEST(BackendScope, StandInsNestAndPutBackWhatWasThere)
{
    ASSERT_EQ(&platform::DeviceBackend(), &platform::LinuxDeviceBackend());
    {
        platform::CMemoryDevice device("\\\\.\\M:", 1 << 20, 512);
        EXPECT_EQ(&platform::DeviceBackend(), &device);
        {
            platform::CDeviceForwarder counter;
            const platform::CScopedDeviceBackend scope(counter);
            EXPECT_EQ(&platform::DeviceBackend(), &counter);
            // The forwarder passes to the memory device that was in place.
            EXPECT_EQ(counter.Capacity("\\\\.\\M:"), 1u << 20);
            EXPECT_EQ(counter.BytesPerSector("\\\\.\\M:"), 512u);
        }
        EXPECT_EQ(&platform::DeviceBackend(), &device);
    }
    EXPECT_EQ(&platform::DeviceBackend(), &platform::LinuxDeviceBackend());

    platform::CMemoryListing listing;
    platform::CMemoryFileReader reader(listing);
    {
        const platform::CScopedListingBackend outerListing(listing);
        const platform::CScopedFileReaderBackend outerReader(reader);
        platform::CListingForwarder innerListing;
        platform::CFileReaderForwarder innerReader;
        {
            const platform::CScopedListingBackend l(innerListing);
            const platform::CScopedFileReaderBackend r(innerReader);
            EXPECT_EQ(&platform::ListingBackend(), &innerListing);
            EXPECT_EQ(&platform::FileReaderBackend(), &innerReader);
        }
        EXPECT_EQ(&platform::ListingBackend(), &listing);
        EXPECT_EQ(&platform::FileReaderBackend(), &reader);
    }
    EXPECT_EQ(&platform::ListingBackend(), &platform::LinuxListingBackend());
    EXPECT_EQ(&platform::FileReaderBackend(), &platform::LinuxFileReaderBackend());
}

} // namespace
