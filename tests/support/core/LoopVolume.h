// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real volume for tests: a sparse backing file on the real disk (/var/tmp),
// attached as a loop device, optionally with ext4 made and mounted under a
// fresh temporary folder. Everything is undone by the destructor, also when a
// test fails halfway. Needs root (see LoopDevicesUnavailable()).

#include <cstdint>
#include <memory>
#include <string>

#include "support/core/TempTree.h" // LoopDevicesUnavailable()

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

// Undoes what a test volume set up: unmounts strMountPoint (when not empty;
// waiting a while for a busy one, then detaching it), takes it out of the
// test's own tables, and detaches the loop device strDevice (when not
// empty), waiting until it has let go of its backing file.
void UnmountAndDetach(const std::string& strMountPoint, const std::string& strDevice);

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

// The preamble of a test on loop volumes: skipped unless loop devices can be
// made here (root; LoopDevicesUnavailable() says why not), then the volume,
// and the test fails when it could not be made. SKIP_UNLESS_LOOP_DEVICES()
// in a GoogleTest body or SetUp(), QSKIP_UNLESS_LOOP_DEVICES() in a Qt test;
// LOOP_VOLUME_OR_SKIP(name, options...) and QLOOP_VOLUME_OR_SKIP declare the
// CLoopVolume `name` as well (the options are CLoopVolume's, none for the
// default), MAKE_LOOP_VOLUME_OR_SKIP(ptr, options...) and
// QMAKE_LOOP_VOLUME_OR_SKIP make one into a std::unique_ptr.
#define SKIP_UNLESS_LOOP_DEVICES()                                                               \
    if (const std::string strLoopWhyNot = ::testsupport::LoopDevicesUnavailable();               \
        !strLoopWhyNot.empty())                                                                  \
    GTEST_SKIP() << strLoopWhyNot
#define QSKIP_UNLESS_LOOP_DEVICES()                                                              \
    if (const std::string strLoopWhyNot = ::testsupport::LoopDevicesUnavailable();               \
        !strLoopWhyNot.empty())                                                                  \
    QSKIP(strLoopWhyNot.c_str())
#define LOOP_VOLUME_OR_SKIP(name, ...)                                                           \
    SKIP_UNLESS_LOOP_DEVICES();                                                                  \
    const ::testsupport::CLoopVolume name{__VA_ARGS__};                                          \
    ASSERT_TRUE(name.Valid()) << name.Error()
#define QLOOP_VOLUME_OR_SKIP(name, ...)                                                          \
    QSKIP_UNLESS_LOOP_DEVICES();                                                                 \
    const ::testsupport::CLoopVolume name{__VA_ARGS__};                                          \
    QVERIFY2(name.Valid(), name.Error().c_str())
#define MAKE_LOOP_VOLUME_OR_SKIP(ptr, ...)                                                       \
    SKIP_UNLESS_LOOP_DEVICES();                                                                  \
    ptr = std::make_unique<::testsupport::CLoopVolume>(__VA_ARGS__);                             \
    ASSERT_TRUE(ptr->Valid()) << ptr->Error()
#define QMAKE_LOOP_VOLUME_OR_SKIP(ptr, ...)                                                      \
    QSKIP_UNLESS_LOOP_DEVICES();                                                                 \
    ptr = std::make_unique<::testsupport::CLoopVolume>(__VA_ARGS__);                             \
    QVERIFY2(ptr->Valid(), ptr->Error().c_str())

// The index stamped at the start of a 64 KB block by LoopOptions::bPattern, or
// -1 when the block carries no stamp.
std::int64_t BlockStamp(const unsigned char* pBlock);

} // namespace testsupport
