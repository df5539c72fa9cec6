#include "platform/Security.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

namespace platform
{
namespace
{

std::atomic<int> g_nFaultStep{0};

// Each step answers false with errno set, as the call it stands for would.
bool Injected(int nStep)
{
    if (g_nFaultStep.load() != nStep)
        return false;
    errno = ENOMEM;
    return true;
}

Sid* AllocateAdministratorsSid()
{
    if (Injected(1))
        return nullptr;
    Sid* pSid = new (std::nothrow) Sid;
    if (!pSid)
    {
        errno = ENOMEM;
        return nullptr;
    }
    pSid->nSubAuthorityCount = 2;
    pSid->identifierAuthority[5] = 5; // NT authority
    pSid->subAuthority[0] = 32;       // built-in domain
    pSid->subAuthority[1] = 544;      // administrators
    return pSid;
}

// Answers 0 on success, an error code otherwise.
int SetEntriesInAcl(const ExplicitAccess& entry, Acl** ppNewAcl)
{
    if (Injected(2))
        return ENOMEM;
    Acl* pAcl = new (std::nothrow) Acl;
    ExplicitAccess* pEntries = new (std::nothrow) ExplicitAccess[1];
    if (!pAcl || !pEntries)
    {
        delete pAcl;
        delete[] pEntries;
        errno = ENOMEM;
        return ENOMEM;
    }
    pEntries[0] = entry;
    pAcl->nEntryCount = 1;
    pAcl->pEntries = pEntries;
    *ppNewAcl = pAcl;
    return 0;
}

SecurityDescriptor* AllocateDescriptor()
{
    if (Injected(3))
        return nullptr;
    SecurityDescriptor* p = new (std::nothrow) SecurityDescriptor{};
    if (!p)
        errno = ENOMEM;
    return p;
}

bool InitializeDescriptor(SecurityDescriptor* p)
{
    if (Injected(4))
        return false;
    *p = SecurityDescriptor{};
    p->nRevision = kSecurityDescriptorRevision;
    return true;
}

bool SetDescriptorDacl(SecurityDescriptor* p, Acl* pAcl)
{
    if (Injected(5))
        return false;
    p->bDaclPresent = true;
    p->pDacl = pAcl;
    p->bDaclDefaulted = false;
    return true;
}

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
    for (std::uint8_t b : sid.identifierAuthority)
        nAuthority = (nAuthority << 8) | b;
    std::string s = "S-" + std::to_string(sid.nRevision) + "-" + std::to_string(nAuthority);
    for (unsigned i = 0; i < sid.nSubAuthorityCount && i < 8; ++i)
        s += "-" + std::to_string(sid.subAuthority[i]);
    return s;
}

SecurityAttributes BuildSecurityAttributes()
{
    Sid* pSid = nullptr;
    Acl* pAcl = nullptr;
    SecurityDescriptor* pDescriptor = nullptr;
    const char* pszFormat = nullptr;
    unsigned nError = 0;

    if (!(pSid = AllocateAdministratorsSid()))
    {
        pszFormat = "AllocateAndInitializeSid Error %u\n";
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
        if (const int nResult = SetEntriesInAcl(entry, &pAcl); nResult != 0)
        {
            pszFormat = "SetEntriesInAcl Error %u\n";
            nError = static_cast<unsigned>(nResult);
        }
        else if (!(pDescriptor = AllocateDescriptor()))
        {
            pszFormat = "LocalAlloc Error %u\n";
            nError = static_cast<unsigned>(errno);
        }
        else if (!InitializeDescriptor(pDescriptor))
        {
            pszFormat = "InitializeSecurityDescriptor Error %u\n";
            nError = static_cast<unsigned>(errno);
        }
        else if (!SetDescriptorDacl(pDescriptor, pAcl))
        {
            pszFormat = "SetSecurityDescriptorDacl Error %u\n";
            nError = static_cast<unsigned>(errno);
        }
    }

    SecurityAttributes attributes;
    if (!pszFormat)
    {
        attributes.pSecurityDescriptor = pDescriptor;
        attributes.bInheritHandle = false;
        return attributes;
    }
    std::printf(pszFormat, nError);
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
    if (pAcl && pAcl->nEntryCount > 0)
        pSid = const_cast<Sid*>(pAcl->pEntries[0].trustee.pSid);
    FreeParts(pSid, pAcl, pDescriptor);
    pAttributes->pSecurityDescriptor = nullptr;
}

void SetSecurityFaultStep(int nStep)
{
    g_nFaultStep.store(nStep);
}

} // namespace platform
