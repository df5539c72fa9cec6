// SPDX-License-Identifier: GPL-3.0-or-later
// The open's security attributes: the built structure and each failure's message.
#include <gtest/gtest.h>

#include "platform/Security.h"

using namespace platform;

// Checks both outcomes of BuildSecurityAttributes. On success it prints nothing and returns a
// descriptor whose access list has one entry, which FreeSecurityAttributes releases and sets to
// null; when one of five steps fails, it prints that step's message and returns a structure with
// no descriptor and the inherit flag set. The capture of standard output starts before each build
// and is read right after it, so the comparison covers the build's output alone.
TEST(SecurityAttributes, SuccessFormHoldsOneAdministratorsReadEntry)
{
    testing::internal::CaptureStdout();
    SecurityAttributes sa = BuildSecurityAttributes();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(sa.nLength, sizeof(SecurityAttributes));
    EXPECT_FALSE(sa.bInheritHandle);
    ASSERT_NE(sa.pSecurityDescriptor, nullptr);
    const SecurityDescriptor& sd = *sa.pSecurityDescriptor;
    EXPECT_EQ(sd.nRevision, kSecurityDescriptorRevision);
    EXPECT_TRUE(sd.bDaclPresent);
    EXPECT_FALSE(sd.bDaclDefaulted);
    ASSERT_NE(sd.pDacl, nullptr);
    ASSERT_EQ(sd.pDacl->nEntryCount, 1u);
    const ExplicitAccess& e = sd.pDacl->pEntries[0];
    EXPECT_EQ(e.nAccessPermissions, 0x20019u);
    EXPECT_EQ(e.nAccessMode, 2u);
    EXPECT_EQ(e.nInheritance, 0u);
    EXPECT_EQ(e.trustee.nTrusteeForm, kTrusteeIsSid);
    EXPECT_EQ(e.trustee.nTrusteeType, 5u);
    EXPECT_EQ(e.trustee.nMultipleTrusteeOperation, kNoMultipleTrustee);
    ASSERT_NE(e.trustee.pSid, nullptr);
    EXPECT_EQ(SidToString(*e.trustee.pSid), "S-1-5-32-544");
    FreeSecurityAttributes(&sa);
    EXPECT_EQ(sa.pSecurityDescriptor, nullptr);
}

// The pair holds the number of the step that is made to fail and the exact text it must print,
// newline included.
class SecurityFailure : public ::testing::TestWithParam<std::pair<int, const char*>>
{
};

TEST_P(SecurityFailure, PrintsTheStepAndAnswersTheInheritableFormWithoutDescriptor)
{
    // Must exist before the build, because it selects the step at which BuildSecurityAttributes
    // fails.
    const CFailingSecurityStep fault(GetParam().first);
    testing::internal::CaptureStdout();
    SecurityAttributes sa = BuildSecurityAttributes();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().second);
    EXPECT_EQ(sa.nLength, sizeof(SecurityAttributes));
    EXPECT_EQ(sa.pSecurityDescriptor, nullptr);
    EXPECT_TRUE(sa.bInheritHandle);
    FreeSecurityAttributes(&sa); // nothing left to free
}

INSTANTIATE_TEST_SUITE_P(Steps, SecurityFailure,
                         ::testing::Values(std::pair{1, "AllocateAndInitializeSid Error 12\n"},
                                           std::pair{2, "SetEntriesInAcl Error 12\n"},
                                           std::pair{3, "LocalAlloc Error 12\n"},
                                           std::pair{4, "InitializeSecurityDescriptor Error 12\n"},
                                           std::pair{5, "SetSecurityDescriptorDacl Error 12\n"}));
