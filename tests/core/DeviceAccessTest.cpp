// SPDX-License-Identifier: GPL-3.0-or-later
// Reference-counted open and close of a drive's device, its fallback and the
// open test, on real loop-device volumes.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>

#include "DriveTestSupport.h"
#include "platform/Security.h"
#include "support/core/AsNobody.h"

using testsupport::CFaultyDevice;
using testsupport::CLoopVolume;

namespace
{

// Exercises opening and closing a drive record against a real volume on a loop device, with full
// rights, with injected refusals and as an unprivileged user. SetUp creates the volume, enumerates
// the drives and looks up the record by letter, and the tests then drive that record or start raw
// reads by drive name. Open and Close share one handle and a count, which has to return to zero
// with the handle invalid. A refused read open still yields a handle, but one without read access,
// so raw reads report the refusal instead of returning data.
class DeviceAccess : public CRealVolumeTest
{
protected:
    void SetUp() override
    {
        CRealVolumeTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be looked for
        // here before a loop volume is made.
        if (IsSkipped())
            return;
        m_pVolume = std::make_unique<CLoopVolume>();
        ASSERT_TRUE(m_pVolume->Valid()) << m_pVolume->Error();
        // Has to follow the creation of the volume, or the catalogue would have no record for its
        // letter.
        EnumerateDrives();
        m_cLetter = m_pVolume->Letter();
        ASSERT_NE(m_cLetter, 0);
        m_pDrive = FindDriveByName(DevicePath(m_cLetter));
        ASSERT_NE(m_pDrive, nullptr);
    }
    void TearDown() override
    {
        // The base clears the catalogue first, so the records go before the volume they describe.
        // After a skip m_pVolume is still null, and resetting it does nothing.
        CRealVolumeTest::TearDown();
        m_pVolume.reset();
    }
    std::unique_ptr<CLoopVolume> m_pVolume;
    char m_cLetter = 0;
    CDrive* m_pDrive = nullptr;
};

// Needs an open descriptor: on a closed one fcntl returns -1, whose bits include FD_CLOEXEC.
bool CloseOnExec(int fd)
{
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

} // namespace

TEST_F(DeviceAccess, OpenCloseAndTestOpenKeepTheCount)
{
    CDrive& d = *m_pDrive;
    EXPECT_EQ(d.m_nOpenCount, 0);
    EXPECT_EQ(d.m_hDevice, platform::kInvalidHandle);
    ASSERT_TRUE(d.Open());
    // Kept in a local because Close resets the member, and the kernel is asked about this
    // descriptor afterwards.
    const platform::Handle h = d.m_hDevice;
    EXPECT_NE(h, platform::kInvalidHandle);
    EXPECT_TRUE(d.m_bReadAccess);
    EXPECT_TRUE(CloseOnExec(h));
    EXPECT_TRUE(fcntl(h, F_GETFL) & O_DIRECT);
    ASSERT_TRUE(d.Open());
    EXPECT_EQ(d.m_nOpenCount, 2);
    EXPECT_EQ(d.m_hDevice, h);
    // On an open drive the test open must leave the count at 2; on a closed one, further down, it
    // must leave it at 0 with no handle.
    EXPECT_TRUE(d.TestOpen());
    EXPECT_EQ(d.m_nOpenCount, 2);
    EXPECT_EQ(d.Close(), 1);
    EXPECT_EQ(d.m_hDevice, h);
    EXPECT_EQ(d.Close(), 0);
    EXPECT_EQ(d.m_hDevice, platform::kInvalidHandle);
    EXPECT_EQ(fcntl(h, F_GETFD), -1) << "the descriptor is closed";
    // One Close too many stays at 0; a negative count would upset the next Open.
    EXPECT_EQ(d.Close(), 0);
    EXPECT_EQ(d.m_nOpenCount, 0);
    EXPECT_TRUE(d.TestOpen());
    EXPECT_EQ(d.m_nOpenCount, 0);
    EXPECT_EQ(d.m_hDevice, platform::kInvalidHandle);
}

TEST_F(DeviceAccess, SetDriveLetterNamesTheDeviceAndTestsIt)
{
    CLogicalDrive d;
    EXPECT_TRUE(d.SetDriveLetter(m_cLetter));
    EXPECT_EQ(d.m_strDevicePath, std::string("\\\\.\\") + m_cLetter + ":");
    EXPECT_EQ(d.m_nOpenCount, 0);
    EXPECT_EQ(d.m_hDevice, platform::kInvalidHandle);

    const char cUnused = UnusedLetter();
    ASSERT_NE(cUnused, 0);
    // A failed test keeps the new path and the error, but no handle and no count.
    EXPECT_FALSE(d.SetDriveLetter(cUnused));
    EXPECT_EQ(d.m_strDevicePath, std::string("\\\\.\\") + cUnused + ":");
    EXPECT_EQ(d.m_dwLastError, static_cast<std::uint32_t>(ENOENT));
    EXPECT_EQ(d.m_hDevice, platform::kInvalidHandle);
    EXPECT_EQ(d.m_nOpenCount, 0);
    // None of these has the exact form of backslash, backslash, dot, backslash, letter, colon.
    // Even an ordinary Linux device path is refused.
    for (const char* path : {"", "C:", "\\\\.\\C:\\", "/dev/null"})
    {
        d.m_strDevicePath = path;
        EXPECT_FALSE(d.Open()) << path;
        EXPECT_EQ(d.m_hDevice, platform::kInvalidHandle);
        EXPECT_EQ(d.m_nOpenCount, 0);
    }
}

TEST_F(DeviceAccess, RefusedReadAccessFallsBackToAHandleThatReadsNothing)
{
    CFaultyDevice dev;
    dev.RefuseReadOpen(EACCES);
    CDrive& d = *m_pDrive;
    ASSERT_TRUE(d.Open());
    EXPECT_EQ(d.m_nOpenCount, 1);
    EXPECT_FALSE(d.m_bReadAccess);
    // Open succeeded through the fallback, yet the error of the refused first attempt is kept for
    // the caller.
    EXPECT_EQ(d.m_dwLastError, static_cast<std::uint32_t>(EACCES));
    // An O_PATH descriptor names the file without opening it for input, so the kernel rejects
    // reads on it.
    EXPECT_TRUE(fcntl(d.m_hDevice, F_GETFL) & O_PATH);
    EXPECT_TRUE(CloseOnExec(d.m_hDevice));
    EXPECT_EQ(d.Close(), 0);

    CReadFailure why;
    EXPECT_FALSE(SequentialRead(*m_pRun, DriveName(m_cLetter), 8, nullptr, &why));
    EXPECT_EQ(why.nStage, CReadFailure::kOpen);
    EXPECT_EQ(DescribeReadFailure(why), "raw access to " + m_pVolume->Device() +
                                            " needs root or membership of the disk group");
    EXPECT_FALSE(RandomRead(*m_pRun, DriveName(m_cLetter), 4096, nullptr, &why));
    EXPECT_EQ(why.nStage, CReadFailure::kOpen);
    // The failed reads must leave no descriptor open and no count on the record.
    EXPECT_EQ(dev.OpenHandles(), 0);
    EXPECT_EQ(d.m_nOpenCount, 0);
}

// The kernel's own refusal: an unprivileged process opens the device only by
// the zero-access fallback, and both raw reads fail.
TEST_F(DeviceAccess, UnprivilegedProcessGetsTheRecordButNoReads)
{
    // Runs in a child process, where a failed EXPECT would not reach the parent's results. The
    // findings are therefore packed into a string, and "no record" stays if the look-up fails.
    const auto asNobody = [&]
    {
        const int nCount = EnumerateDrives();
        CDrive* p = FindDriveByName(DevicePath(m_cLetter));
        char out[512] = "no record";
        if (p)
        {
            const bool bOpen = p->Open();
            // Count, error and access flag are copied before Close and the two reads, which work
            // on the same drive and could change them.
            const int nOpenCount = p->m_nOpenCount;
            const unsigned nErr = p->m_dwLastError;
            const bool bRead = p->m_bReadAccess;
            p->Close();
            CReadFailure why;
            const bool bSeq = SequentialRead(*m_pRun, DriveName(m_cLetter), 8, nullptr, &why);
            const std::string strSeq = DescribeReadFailure(why);
            const bool bRand = RandomRead(*m_pRun, DriveName(m_cLetter), 4096, nullptr, &why);
            std::snprintf(out, sizeof out, "%d %d %d %u %d %d %d %d|%s", nCount > 0, bOpen,
                          nOpenCount, nErr, bRead, bSeq, bRand, p->m_nOpenCount, strSeq.c_str());
        }
        return std::string(out);
    };
    const auto [status, result] = testsupport::RunAsNobody(asNobody);
    // The string means something only if the child ended normally with code 0.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // enumerated, opened, count 1, EACCES kept, no read access, both reads false, closed
    EXPECT_EQ(result, "1 1 1 13 0 0 0 0|raw access to " + m_pVolume->Device() +
                          " needs root or membership of the disk group");
}

// The reason of a refused raw open, for root and for a user without rights:
// root passes the device's permissions, so an EPERM it meets is the kernel's
// own refusal (a container without the device), not missing rights.
TEST_F(DeviceAccess, RefusedOpenSaysWhoRefused)
{
    const std::string strDevice = m_pVolume->Device();
    const std::string strRights =
        "raw access to " + strDevice + " needs root or membership of the disk group";
    const std::string strKernel = "the kernel refused raw access to " + strDevice +
                                  " even to root (a container without the device?)";
    const struct
    {
        int nErrno;
        bool bAsNobody;
        // A reference, so strRights and strKernel have to outlive the table.
        const std::string& strReason;
    } kCases[] = {
        {EPERM, false, strKernel},
        {EACCES, false, strRights},
        {EPERM, true, strRights},
        {EACCES, true, strRights},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(std::strerror(c.nErrno)) +
                     (c.bAsNobody ? " as nobody" : " as root"));
        CFaultyDevice dev;
        // Set before the child starts, so that the refusal is in force there too.
        dev.RefuseReadOpen(c.nErrno);
        // Returns one string so that the direct call and the child process are compared in the
        // same way. EPERM as root gives "0", the open stage and 1, then the kernel's refusal after
        // the bar; the same errno as nobody ends in the missing rights.
        const auto reason = [&]
        {
            CReadFailure why;
            const bool bRead = SequentialRead(*m_pRun, DriveName(m_cLetter), 8, nullptr, &why);
            return std::to_string(bRead) + " " + std::to_string(why.nStage) + " " +
                   std::to_string(why.nErrno) + "|" + DescribeReadFailure(why);
        };
        std::string strGot;
        if (c.bAsNobody)
        {
            const auto [status, out] = testsupport::RunAsNobody(reason);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            strGot = out;
        }
        else
            strGot = reason();
        EXPECT_EQ(strGot, "0 " + std::to_string(CReadFailure::kOpen) + " " +
                              std::to_string(c.nErrno) + "|" + c.strReason);
    }
}

TEST_F(DeviceAccess, FailedSecurityAttributesStillOpenForReadingAndNeverInheritably)
{
    // Each pass hands another step number to the fault object, which lives for that pass only.
    for (int nStep = 1; nStep <= 5; ++nStep)
    {
        SCOPED_TRACE(nStep);
        const platform::CFailingSecurityStep fault(nStep);
        // Capturing starts before Open because the message is printed while it runs.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(m_pDrive->Open());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(" Error 12\n"), std::string::npos) << out;
        EXPECT_TRUE(m_pDrive->m_bReadAccess);
        // The descriptor must stay closed to child programs even when the security attributes
        // could not be built.
        EXPECT_TRUE(CloseOnExec(m_pDrive->m_hDevice));
        // Back to 0, so the next pass opens the device afresh instead of sharing this handle.
        EXPECT_EQ(m_pDrive->Close(), 0);
    }
}
