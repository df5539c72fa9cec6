// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The security attributes that the first open of a raw device passes: a
// descriptor whose DACL grants the built-in Administrators group read access.
// Opening an existing device on Linux creates no object, so nothing here
// decides access; the structure is built and released as the open expects.

#include <cstdint>
#include <string>

#include "platform/BackendSlot.h"

namespace platform
{

inline constexpr std::uint32_t kAdminReadAccess = 0x20019;
inline constexpr std::uint32_t kSetAccess = 2;
inline constexpr std::uint32_t kNoInheritance = 0;
inline constexpr std::uint32_t kNoMultipleTrustee = 0;
inline constexpr std::uint32_t kTrusteeIsSid = 0;
inline constexpr std::uint32_t kTrusteeIsWellKnownGroup = 5;
inline constexpr std::uint8_t kSecurityDescriptorRevision = 1;

struct Sid
{
    std::uint8_t nRevision = 1;
    std::uint8_t nSubAuthorityCount = 0;
    std::uint8_t identifierAuthority[6] = {};
    std::uint32_t subAuthority[8] = {};
};

// "S-1-5-32-544" for the Administrators group.
std::string SidToString(const Sid& sid);

struct Trustee
{
    std::uint32_t nMultipleTrusteeOperation = kNoMultipleTrustee;
    std::uint32_t nTrusteeForm = kTrusteeIsSid;
    std::uint32_t nTrusteeType = 0;
    const Sid* pSid = nullptr;
};

struct ExplicitAccess
{
    std::uint32_t nAccessPermissions = 0;
    std::uint32_t nAccessMode = 0;
    std::uint32_t nInheritance = 0;
    Trustee trustee;
};

struct Acl
{
    std::uint32_t nEntryCount = 0;
    ExplicitAccess* pEntries = nullptr;
};

struct SecurityDescriptor
{
    std::uint8_t nRevision = 0;
    bool bDaclPresent = false;
    bool bDaclDefaulted = false;
    Acl* pDacl = nullptr;
};

struct SecurityAttributes
{
    std::uint32_t nLength = sizeof(SecurityAttributes);
    SecurityDescriptor* pSecurityDescriptor = nullptr;
    bool bInheritHandle = false;
};

// Success: a new descriptor with the one-entry DACL, not inheritable. Failure:
// no descriptor, inheritable, and the failed step's message on standard output
// ("SetEntriesInAcl Error %u\n" and so on, with the OS error code).
SecurityAttributes BuildSecurityAttributes();
// Releases the descriptor, its DACL and the SID; the attributes keep no descriptor.
void FreeSecurityAttributes(SecurityAttributes* pAttributes);

// The steps BuildSecurityAttributes takes, each answering as the call it
// stands for: nullptr or false with errno set, SetEntriesInAcl an error code
// (0 for success). Replaceable, so that a test can make one of them fail.
class ISecuritySteps
{
public:
    virtual ~ISecuritySteps() = default;
    virtual Sid* AllocateAdministratorsSid() = 0;
    virtual int SetEntriesInAcl(const ExplicitAccess& entry, Acl** ppNewAcl) = 0;
    virtual SecurityDescriptor* AllocateDescriptor() = 0;
    virtual bool InitializeDescriptor(SecurityDescriptor* pDescriptor) = 0;
    virtual bool SetDescriptorDacl(SecurityDescriptor* pDescriptor, Acl* pAcl) = 0;
};

ISecuritySteps& SystemSecuritySteps();
template <>
inline constexpr BackendGetter<ISecuritySteps> kDefaultBackend<ISecuritySteps> =
    &SystemSecuritySteps;

// A stand-in whose step nStep (1 SID, 2 ACL, 3 descriptor allocation, 4
// descriptor initialisation, 5 DACL) fails with ENOMEM; the others are made.
// In place while it lives.
class CFailingSecurityStep final : public CForwarder<ISecuritySteps>
{
public:
    explicit CFailingSecurityStep(int nStep) : m_nStep(nStep) {}
    Sid* AllocateAdministratorsSid() override;
    int SetEntriesInAcl(const ExplicitAccess& entry, Acl** ppNewAcl) override;
    SecurityDescriptor* AllocateDescriptor() override;
    bool InitializeDescriptor(SecurityDescriptor* pDescriptor) override;
    bool SetDescriptorDacl(SecurityDescriptor* pDescriptor, Acl* pAcl) override;

private:
    bool Fails(int nStep) const;

    const int m_nStep;
    CScopedBackend<ISecuritySteps> m_installed{*this};
};

} // namespace platform
