// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Security.h"

#include <cerrno>
#include <cstdio>
#include <new>

namespace platform
{
namespace
{

// The default steps, built from plain heap objects. Allocation uses the non-throwing new, so a
// failure comes back as a null pointer or error code with errno set. What a step allocates passes
// to the caller, and FreeParts releases it with the matching form of delete.
class CSystemSecuritySteps final : public ISecuritySteps
{
public:
    Sid* AllocateAdministratorsSid() override
    {
        Sid* pSid = new (std::nothrow) Sid;
        if (!pSid)
        {
            errno = ENOMEM;
            return nullptr;
        }
        // Tells SidToString how many of the eight sub-authority slots to print. The authority is
        // stored with its highest byte first, so a value of 5 sits in the last of the six bytes.
        pSid->nSubAuthorityCount = 2;
        pSid->identifierAuthority[5] = 5; // NT authority
        pSid->subAuthority[0] = 32;       // built-in domain
        pSid->subAuthority[1] = 544;      // administrators
        return pSid;
    }

    int SetEntriesInAcl(const ExplicitAccess& entry, Acl** ppNewAcl) override
    {
        Acl* pAcl = new (std::nothrow) Acl;
        ExplicitAccess* pEntries = new (std::nothrow) ExplicitAccess[1];
        // Both allocations are tried before this check; deleting a null pointer does nothing, so
        // one branch covers either failing. *ppNewAcl is left as it was.
        if (!pAcl || !pEntries)
        {
            delete pAcl;
            delete[] pEntries;
            errno = ENOMEM;
            return ENOMEM;
        }
        // The copy is shallow: trustee.pSid still points to the caller's Sid, which must therefore
        // outlive the ACL.
        pEntries[0] = entry;
        pAcl->nEntryCount = 1;
        pAcl->pEntries = pEntries;
        *ppNewAcl = pAcl;
        return 0;
    }

    SecurityDescriptor* AllocateDescriptor() override
    {
        SecurityDescriptor* p = new (std::nothrow) SecurityDescriptor{};
        if (!p)
            errno = ENOMEM;
        return p;
    }

    bool InitializeDescriptor(SecurityDescriptor* p) override
    {
        *p = SecurityDescriptor{};
        // The reset above also wipes the DACL fields, so this step has to come before
        // SetDescriptorDacl.
        p->nRevision = kSecurityDescriptorRevision;
        return true;
    }

    bool SetDescriptorDacl(SecurityDescriptor* p, Acl* pAcl) override
    {
        p->bDaclPresent = true;
        // Only the pointer is stored, so the ACL must live as long as the descriptor.
        p->pDacl = pAcl;
        p->bDaclDefaulted = false;
        return true;
    }
};

// Takes null for any part, which lets a build that stopped halfway be released. The SID is passed
// separately because the ACL merely points to it.
void FreeParts(Sid* pSid, Acl* pAcl, SecurityDescriptor* pDescriptor)
{
    if (pAcl)
        delete[] pAcl->pEntries;
    delete pAcl;
    delete pDescriptor;
    delete pSid;
}

} // namespace

std::string SidToString(const Sid& sid)
{
    std::uint64_t nAuthority = 0;
    // Folds the six bytes into one number, highest first: 0, 0, 0, 0, 0, 5 gives 5.
    for (std::uint8_t b : sid.identifierAuthority)
        nAuthority = (nAuthority << 8) | b;
    std::string s = "S-" + std::to_string(sid.nRevision) + "-" + std::to_string(nAuthority);
    // The second bound keeps the loop inside the array when the count field exceeds 8.
    for (unsigned i = 0; i < sid.nSubAuthorityCount && i < 8; ++i)
        s += "-" + std::to_string(sid.subAuthority[i]);
    return s;
}

SecurityAttributes BuildSecurityAttributes()
{
    Sid* pSid = nullptr;
    Acl* pAcl = nullptr;
    SecurityDescriptor* pDescriptor = nullptr;
    // Doubles as the outcome: still null after the steps means that all of them succeeded. The
    // part pointers start as null so that cleanup can run after any step.
    const char* pszFormat = nullptr;
    unsigned nError = 0;

    ISecuritySteps& steps = Backend<ISecuritySteps>();
    if (!(pSid = steps.AllocateAdministratorsSid()))
    {
        pszFormat = "AllocateAndInitializeSid Error %u\n";
        // errno is saved at once, before a later library call can change it.
        nError = static_cast<unsigned>(errno);
    }
    else
    {
        ExplicitAccess entry;
        entry.nAccessPermissions = kAdminReadAccess;
        entry.nAccessMode = kSetAccess;
        entry.nInheritance = kNoInheritance;
        entry.trustee.nTrusteeForm = kTrusteeIsSid;
        entry.trustee.nTrusteeType = kTrusteeIsWellKnownGroup;
        entry.trustee.pSid = pSid;
        // This step reports through its return value, so nResult is kept instead of errno.
        if (const int nResult = steps.SetEntriesInAcl(entry, &pAcl); nResult != 0)
        {
            pszFormat = "SetEntriesInAcl Error %u\n";
            nError = static_cast<unsigned>(nResult);
        }
        else if (!(pDescriptor = steps.AllocateDescriptor()))
        {
            pszFormat = "LocalAlloc Error %u\n";
            nError = static_cast<unsigned>(errno);
        }
        else if (!steps.InitializeDescriptor(pDescriptor))
        {
            pszFormat = "InitializeSecurityDescriptor Error %u\n";
            nError = static_cast<unsigned>(errno);
        }
        else if (!steps.SetDescriptorDacl(pDescriptor, pAcl))
        {
            pszFormat = "SetSecurityDescriptorDacl Error %u\n";
            nError = static_cast<unsigned>(errno);
        }
    }

    SecurityAttributes attributes;
    if (!pszFormat)
    {
        // The SID and ACL are not handed out separately; they stay reachable through the
        // descriptor's DACL and its first entry, the path FreeSecurityAttributes follows.
        attributes.pSecurityDescriptor = pDescriptor;
        attributes.bInheritHandle = false;
        return attributes;
    }
    std::printf(pszFormat, nError);
    // Standard output may be buffered, as in a pipe; flushing makes the message appear now.
    std::fflush(stdout);
    FreeParts(pSid, pAcl, pDescriptor);
    attributes.pSecurityDescriptor = nullptr;
    attributes.bInheritHandle = true;
    return attributes;
}

void FreeSecurityAttributes(SecurityAttributes* pAttributes)
{
    if (!pAttributes || !pAttributes->pSecurityDescriptor)
        return;
    SecurityDescriptor* pDescriptor = pAttributes->pSecurityDescriptor;
    Acl* pAcl = pDescriptor->pDacl;
    Sid* pSid = nullptr;
    // The SID has to be fetched through the ACL before FreeParts deletes it. The cast removes a
    // const that only the Trustee field adds; the object was allocated as non-const.
    if (pAcl && pAcl->nEntryCount > 0)
        pSid = const_cast<Sid*>(pAcl->pEntries[0].trustee.pSid);
    FreeParts(pSid, pAcl, pDescriptor);
    // Makes a second call on the same attributes return early instead of freeing twice.
    pAttributes->pSecurityDescriptor = nullptr;
}

ISecuritySteps& SystemSecuritySteps()
{
    static CSystemSecuritySteps steps;
    return steps;
}

// Sets errno only for the chosen step, as BuildSecurityAttributes reads it right after a null or
// false answer.
bool CFailingSecurityStep::Fails(int nStep) const
{
    if (nStep != m_nStep)
        return false;
    errno = ENOMEM;
    return true;
}

Sid* CFailingSecurityStep::AllocateAdministratorsSid()
{
    return Fails(1) ? nullptr : Inner().AllocateAdministratorsSid();
}

int CFailingSecurityStep::SetEntriesInAcl(const ExplicitAccess& entry, Acl** ppNewAcl)
{
    // The error code itself is returned, since the caller does not look at errno for this step.
    return Fails(2) ? ENOMEM : Inner().SetEntriesInAcl(entry, ppNewAcl);
}

SecurityDescriptor* CFailingSecurityStep::AllocateDescriptor()
{
    return Fails(3) ? nullptr : Inner().AllocateDescriptor();
}

bool CFailingSecurityStep::InitializeDescriptor(SecurityDescriptor* pDescriptor)
{
    // When the step is to fail, the inner call is skipped. With nStep 4 the SID, ACL and
    // descriptor already exist, so BuildSecurityAttributes prints "InitializeSecurityDescriptor
    // Error 12" (ENOMEM on Linux) and frees all three.
    return !Fails(4) && Inner().InitializeDescriptor(pDescriptor);
}

bool CFailingSecurityStep::SetDescriptorDacl(SecurityDescriptor* pDescriptor, Acl* pAcl)
{
    return !Fails(5) && Inner().SetDescriptorDacl(pDescriptor, pAcl);
}

} // namespace platform
