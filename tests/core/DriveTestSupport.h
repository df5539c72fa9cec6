// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the drive tests on real volumes share: the skip, a fresh run, a volume
// table of their own, the reset of the catalogue, and reading a device on the
// side.

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/Drive.h"
#include "platform/Volumes.h"
#include "support/core/FaultyDevice.h"
#include "support/core/FreshRun.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"

class CRealVolumeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRun = testsupport::FreshRun();
        ASSERT_TRUE(m_pRun);
        SKIP_UNLESS_LOOP_DEVICES();
    }
    void TearDown() override { g_driveList.Clear(); }

    CRunContextPtr m_pRun; // the test's run: its buffer and flags
    testsupport::COwnVolumes m_ownVolumes;
};

// "X:" for a letter.
inline std::string DriveName(char c)
{
    return std::string(1, c) + ":";
}

inline std::string DevicePath(char c)
{
    return "\\\\.\\" + DriveName(c);
}

// A letter that names no volume now.
inline char UnusedLetter()
{
    for (char c = 'Z'; c >= 'C'; --c)
        if (platform::GetDriveType(DriveName(c)) == platform::kDriveNoRootDir)
            return c;
    return 0;
}

// Hashes of the device's 64 KB blocks [nFirst, nFirst + nCount), read on a
// descriptor of their own, beside the reads under test.
inline std::vector<std::uint64_t> ReferenceBlockHashes(const std::string& strDevice,
                                                       std::uint64_t nFirst, std::uint64_t nCount,
                                                       std::vector<std::int64_t>* pStamps = nullptr)
{
    std::vector<std::uint64_t> hashes;
    const int fd = ::open(strDevice.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    void* p = nullptr;
    if (fd < 0 || posix_memalign(&p, 4096, 65536) != 0)
    {
        if (fd >= 0)
            ::close(fd);
        return hashes;
    }
    unsigned char* buf = static_cast<unsigned char*>(p);
    for (std::uint64_t i = nFirst; i < nFirst + nCount; ++i)
    {
        const ssize_t n = ::pread(fd, buf, 65536, static_cast<off_t>(i * 65536));
        hashes.push_back(n > 0 ? testsupport::HashBytes(buf, static_cast<size_t>(n)) : 0);
        if (pStamps)
            pStamps->push_back(n >= 16 ? testsupport::BlockStamp(buf) : -1);
    }
    std::free(p);
    ::close(fd);
    return hashes;
}
