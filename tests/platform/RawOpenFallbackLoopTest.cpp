// SPDX-License-Identifier: GPL-3.0-or-later
// What the device layer takes from the fallback opener: only a read-only
// descriptor of the very device, with O_DIRECT and close-on-exec in force,
// whatever the opener handed over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/RawOpenFallback.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"

namespace
{

// Hands over a descriptor of strPath opened with nFlags, and records how it was asked.
class CHandingOpener final : public platform::IRawOpenFallback
{
public:
    CHandingOpener(std::string strPath, int nFlags) : m_strPath(std::move(strPath)), m_nFlags(nFlags) {}
    platform::Handle OpenForReading(const std::string&, const platform::RawOpenPolicy& policy,
                                    platform::OpenRefusalInfo*) override
    {
        // The policy comes in as an argument, so the record shows what OpenThroughFallback passed
        // on for the calling thread.
        m_bAsked = policy.bMayAsk;
        // Opened without O_CLOEXEC unless nFlags holds it, and no case below does, so a
        // close-on-exec flag found later was set by the code under test.
        m_nHanded = ::open(m_strPath.c_str(), m_nFlags);
        return m_nHanded;
    }
    std::string m_strPath;
    int m_nFlags;
    int m_nHanded = -1;
    bool m_bAsked = false;
};

TEST(RawOpenFallback, OnlyAReadOnlyDirectDescriptorOfTheDeviceIsTaken)
{
    SKIP_UNLESS_LOOP_DEVICES();
    testsupport::LoopOptions options;
    // The test opens only the device nodes and the backing file, so it asks for neither a file
    // system nor a mount.
    options.bExt4 = options.bMount = false;
    // The second volume supplies a working block device that is not the requested one, so a
    // refusal there must rest on the device's identity.
    const testsupport::CLoopVolume volume(options), other(options);
    ASSERT_TRUE(volume.Valid()) << volume.Error();
    ASSERT_TRUE(other.Valid()) << other.Error();
    const struct
    {
        const char* pszCase;
        std::string strPath;
        int nFlags;
        const char* pszRefusal; // empty: taken
    } cases[] = {
        {"read-only, direct", volume.Device(), O_RDONLY | O_DIRECT, ""},
        {"read-only, buffered: made direct", volume.Device(), O_RDONLY, ""},
        {"read-write", volume.Device(), O_RDWR | O_DIRECT,
         "the disk service handed out a descriptor that is not read-only"},
        {"write-only", volume.Device(), O_WRONLY,
         "the disk service handed out a descriptor that is not read-only"},
        {"another device", other.Device(), O_RDONLY | O_DIRECT,
         "the disk service handed out a descriptor of another device"},
        {"not a device", volume.BackingFile(), O_RDONLY,
         "the disk service handed out a descriptor of another device"},
    };
    for (const auto& c : cases)
    {
        CHandingOpener opener(c.strPath, c.nFlags);
        platform::IRawOpenFallback* pBefore = platform::InstallRawOpenFallback(&opener);
        const platform::Handle h = platform::OpenThroughFallback(volume.Device());
        // The installed pointer refers to a local of this loop pass, so the previous opener goes
        // back before an ASSERT below can leave the function and end that local's life.
        platform::InstallRawOpenFallback(pBefore);
        ASSERT_GE(opener.m_nHanded, 0) << c.pszCase;
        EXPECT_FALSE(opener.m_bAsked) << c.pszCase << ": no policy, no asking";
        if (*c.pszRefusal)
        {
            EXPECT_EQ(h, platform::kInvalidHandle) << c.pszCase;
            EXPECT_EQ(platform::LastOpenRefusal().nKind, platform::OpenRefusal::ServiceError);
            EXPECT_EQ(platform::LastOpenRefusal().strText, c.pszRefusal) << c.pszCase;
            // What was refused is closed.
            EXPECT_EQ(::fcntl(opener.m_nHanded, F_GETFD), -1) << c.pszCase;
            continue;
        }
        // The same descriptor number must come back, so the flags read below belong to the
        // descriptor handed over and not to a second open.
        ASSERT_EQ(h, opener.m_nHanded) << c.pszCase;
        EXPECT_EQ(platform::LastOpenRefusal().nKind, platform::OpenRefusal::None);
        const int nFlags = ::fcntl(h, F_GETFL);
        // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out
        // and compared.
        EXPECT_EQ(nFlags & O_ACCMODE, O_RDONLY) << c.pszCase;
        // In the buffered case the opener did not pass O_DIRECT, so finding it here proves that it
        // was added to the open descriptor.
        EXPECT_NE(nFlags & O_DIRECT, 0) << c.pszCase;
        EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0) << c.pszCase;
        ::close(h);
    }
}

TEST(RawOpenFallback, ThePolicyOfTheThreadReachesTheOpenerAndNests)
{
    // Only the recorded policy matters in this test, so /dev/null will do and no loop device is
    // needed.
    CHandingOpener opener("/dev/null", O_RDONLY);
    platform::IRawOpenFallback* pBefore = platform::InstallRawOpenFallback(&opener);
    {
        // The recorded flag follows the innermost live scope: true under asking, false under
        // quiet, and true again once the inner block ends.
        const platform::CScopedRawOpenPolicy asking({true, {}});
        platform::OpenThroughFallback("/dev/null");
        EXPECT_TRUE(opener.m_bAsked);
        {
            const platform::CScopedRawOpenPolicy quiet({false, {}});
            platform::OpenThroughFallback("/dev/null");
            EXPECT_FALSE(opener.m_bAsked);
        }
        platform::OpenThroughFallback("/dev/null");
        EXPECT_TRUE(opener.m_bAsked);
    }
    // With both scopes gone the thread is back to having no policy, which does not permit asking.
    platform::OpenThroughFallback("/dev/null");
    EXPECT_FALSE(opener.m_bAsked);
    platform::InstallRawOpenFallback(pBefore);
}

} // namespace
