// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Drive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "core/NetworkCalls.h"
#include "platform/DeadlineCalls.h"
#include "platform/DriveName.h"
#include "platform/HelperProcess.h"
#include "platform/Random.h"
#include "platform/Security.h"
#include "platform/Volumes.h"

CDriveList g_driveList;

namespace
{

// The two attempts of an open: read access, then the no-access fallback. The
// attributes are freed as soon as the first attempt has returned; they decide
// nothing here, and whatever form they took the handle is close-on-exec: a raw
// disk handle never reaches a child process. *pLastError is written only when
// the read attempt failed.
platform::Handle OpenWithFallback(platform::IDeviceBackend& backend,
                                  const std::string& strDevicePath,
                                  platform::SecurityAttributes* pAttributes, bool* pReadAccess,
                                  std::uint32_t* pLastError,
                                  platform::OpenRefusalInfo* pRefusal = nullptr)
{
    int nErr = 0;
    platform::ClearOpenRefusal();
    platform::Handle h = backend.Open(strDevicePath, platform::Access::Read, &nErr);
    platform::FreeSecurityAttributes(pAttributes);
    *pReadAccess = h != platform::kInvalidHandle;
    if (pRefusal)
        *pRefusal = platform::LastOpenRefusal();
    if (*pReadAccess)
        return h;
    int nFallbackErr = 0;
    h = backend.Open(strDevicePath, platform::Access::None, &nFallbackErr);
    // The code left after the fallback: its own on failure, otherwise the
    // refusal of the read attempt, which a successful call leaves in place.
    *pLastError = static_cast<std::uint32_t>(h == platform::kInvalidHandle ? nFallbackErr : nErr);
    return h;
}

std::string DevicePathOf(char cLetter)
{
    const std::optional<platform::CDriveName> drive = platform::CDriveName::FromLetter(cLetter);
    return drive ? drive->DevicePath() : std::string();
}

} // namespace

// ---------------------------------------------------------------- records

CDrive::~CDrive()
{
    g_driveList.Remove(this);
    if (m_hDevice != platform::kInvalidHandle)
        platform::DeviceBackend().Close(m_hDevice);
}

std::uint8_t CDrive::Compare(const CDrive* pOther) const
{
    if (pOther->m_adapter > m_adapter)
        return 2;
    if (pOther->m_adapter < m_adapter)
        return 1;
    if (m_strName == "SCSI Adapter")
        return 2;
    const std::uint8_t mine[3] = {m_bus, m_target, m_lun};
    const std::uint8_t theirs[3] = {pOther->m_bus, pOther->m_target, pOther->m_lun};
    for (int i = 0; i < 3; ++i)
    {
        if (theirs[i] > mine[i])
            return 2;
        if (theirs[i] < mine[i])
            return 1;
    }
    return 0;
}

bool CDrive::MatchAddress(std::uint8_t adapter, std::uint8_t bus, std::uint8_t target,
                          std::uint8_t lun) const
{
    return adapter == m_adapter && bus == m_bus && target == m_target && lun == m_lun;
}

bool CDrive::MatchName(const std::string& strName) const
{
    return m_strDevicePath == strName;
}

bool CLogicalDrive::Probe(std::uint32_t)
{
    return false;
}

// ---------------------------------------------------------------- device access

bool CDrive::SetDriveLetter(char cLetter)
{
    m_strDevicePath = DevicePathOf(cLetter);
    return TestOpen();
}

bool CDrive::Open()
{
    platform::SecurityAttributes attributes = platform::BuildSecurityAttributes();
    if (m_hDevice != platform::kInvalidHandle)
    {
        platform::FreeSecurityAttributes(&attributes);
        ++m_nOpenCount;
        return true;
    }
    m_hDevice = OpenWithFallback(platform::DeviceBackend(), m_strDevicePath, &attributes,
                                 &m_bReadAccess, &m_dwLastError, &m_refusal);
    if (m_hDevice == platform::kInvalidHandle)
        return false;
    m_nOpenCount = 1;
    return true;
}

int CDrive::Close()
{
    if (m_nOpenCount == 0)
        return 0;
    if (--m_nOpenCount == 0 && m_hDevice != platform::kInvalidHandle)
    {
        platform::DeviceBackend().Close(m_hDevice);
        m_hDevice = platform::kInvalidHandle;
        m_bReadAccess = false;
    }
    return m_nOpenCount;
}

bool CDrive::TestOpen()
{
    m_bTestOpenRead = false;
    if (Open())
    {
        m_bTestOpenRead = m_bReadAccess;
        Close();
        return true;
    }
    // Open has already kept the code of its last attempt.
    return false;
}

// ---------------------------------------------------------------- catalogue

CDriveList::~CDriveList()
{
    Clear();
}

void CDriveList::Clear()
{
    while (m_pHead)
        delete Remove(m_pHead);
}

void CDriveList::Insert(CDrive* pDrive)
{
    if (!pDrive)
        return;
    if (!m_pHead)
    {
        pDrive->m_pNext = pDrive->m_pPrev = nullptr;
        m_pHead = m_pTail = pDrive;
        return;
    }
    for (CDrive* q = m_pHead; q; q = q->m_pNext)
    {
        if (pDrive->Compare(q) == 2)
        {
            pDrive->m_pNext = q;
            pDrive->m_pPrev = q->m_pPrev;
            if (q->m_pPrev)
                q->m_pPrev->m_pNext = pDrive;
            else
                m_pHead = pDrive;
            q->m_pPrev = pDrive;
            return;
        }
    }
    pDrive->m_pPrev = m_pTail;
    pDrive->m_pNext = nullptr;
    m_pTail->m_pNext = pDrive;
    m_pTail = pDrive;
}

CDrive* CDriveList::Remove(CDrive* pDrive)
{
    CDrive* q = m_pHead;
    while (q && q != pDrive)
        q = q->m_pNext;
    if (!q)
        return nullptr;
    if (q->m_pPrev)
        q->m_pPrev->m_pNext = q->m_pNext;
    else
        m_pHead = q->m_pNext;
    if (q->m_pNext)
        q->m_pNext->m_pPrev = q->m_pPrev;
    else
        m_pTail = q->m_pPrev;
    q->m_pNext = q->m_pPrev = nullptr;
    return q;
}

CDrive* CDriveList::FindByName(const std::string& strName) const
{
    for (CDrive* q = m_pHead; q; q = q->m_pNext)
        if (q->MatchName(strName))
            return q;
    return nullptr;
}

CDrive* CDriveList::FindByPosition(std::int32_t nPosition) const
{
    CDrive* q = m_pHead;
    for (std::int32_t i = 0; q && i < nPosition; ++i)
        q = q->m_pNext;
    return nPosition < 0 ? nullptr : q;
}

CDrive* FindDriveByName(const std::string& strName)
{
    return g_driveList.FindByName(strName);
}

CDrive* FindDriveOfName(const std::string& strDrive)
{
    const std::optional<platform::CDriveName> drive = platform::CDriveName::ParseName(strDrive);
    return drive ? FindDriveByName(drive->DevicePath()) : nullptr;
}

CDrive* FindDriveByPosition(std::int32_t nPosition)
{
    return g_driveList.FindByPosition(nPosition);
}

bool DriveNeedsAuthorization(const std::string& strDrive)
{
    const CDrive* pDrive = FindDriveOfName(strDrive);
    return pDrive && pDrive->m_refusal.nKind == platform::OpenRefusal::NeedsAuthorization;
}

std::string RawAccessNote(const std::string& strDrive)
{
    const CDrive* pDrive = FindDriveOfName(strDrive);
    if (!pDrive || pDrive->m_driveType == platform::kDriveRemote)
        return {};
    if (pDrive->m_refusal.nKind == platform::OpenRefusal::NeedsAuthorization)
        return "needs authorization";
    return pDrive->m_bTestOpenRead ? std::string() : std::string("no raw access");
}

namespace
{

// Never destroyed: an open stuck on a dead mount may still finish while the
// program exits. Keyed by mount point.
platform::CDeadlineCalls& RemoteOpens()
{
    static platform::CDeadlineCalls* pCalls = new platform::CDeadlineCalls;
    return *pCalls;
}

// What a network drive's test open left, as the record keeps it.
struct CRemoteOpen
{
    bool bOpened = false;
    std::uint32_t nLastError = 0;
};

CRemoteOpen TestOpenRemote(platform::IDeviceBackend& backend, const std::string& strDevicePath)
{
    platform::SecurityAttributes attributes = platform::BuildSecurityAttributes();
    bool bReadAccess = false;
    CRemoteOpen open;
    const platform::Handle h =
        OpenWithFallback(backend, strDevicePath, &attributes, &bReadAccess, &open.nLastError);
    open.bOpened = h != platform::kInvalidHandle;
    if (open.bOpened)
        backend.Close(h);
    return open;
}

// What names a share across enumerations: its letter may move, its mount
// point does not.
std::string RemoteKey(char cLetter)
{
    const std::optional<platform::VolumeInfo> v = platform::FindVolume(cLetter);
    return v ? v->strMountPoint : DevicePathOf(cLetter);
}

// A drive of the table that may be catalogued.
struct CCandidate
{
    char cLetter = 0;
    std::uint32_t nType = 0;
    std::unique_ptr<CLogicalDrive> pDrive; // a fixed drive that opened
    std::size_t nRemote = 0;               // its test open among the network drives'
};

std::vector<CCandidate> Candidates()
{
    std::vector<CCandidate> candidates;
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        char szRoot[4];
        std::snprintf(szRoot, sizeof szRoot, "%c:", c);
        const std::uint32_t nType = platform::GetDriveType(szRoot);
        if (nType == platform::kDriveFixed || nType == platform::kDriveRemote)
            candidates.push_back({c, nType, nullptr, 0});
    }
    return candidates;
}

// Replaces the catalogue with the drives that opened: a network drive whose
// open has not answered goes to *pUnanswered instead.
std::int32_t Catalogue(std::vector<CCandidate>& candidates,
                       const std::vector<std::optional<CRemoteOpen>>& opens,
                       std::vector<char>* pUnanswered)
{
    g_driveList.Clear();
    std::int32_t nCount = 0;
    for (CCandidate& cand : candidates)
    {
        if (cand.nType == platform::kDriveRemote)
        {
            if (!opens[cand.nRemote])
            {
                if (pUnanswered)
                    pUnanswered->push_back(cand.cLetter);
                continue;
            }
            const CRemoteOpen& open = *opens[cand.nRemote];
            if (!open.bOpened)
                continue;
            cand.pDrive = std::make_unique<CLogicalDrive>();
            cand.pDrive->m_strDevicePath = DevicePathOf(cand.cLetter);
            cand.pDrive->m_dwLastError = open.nLastError;
        }
        if (!cand.pDrive)
            continue;
        cand.pDrive->m_deviceType = 0;
        cand.pDrive->m_driveType = cand.nType;
        g_driveList.Insert(cand.pDrive.release());
        ++nCount;
    }
    return nCount;
}

} // namespace

std::int32_t EnumerateDrives()
{
    return EnumerateDrives(nullptr, {});
}

std::int32_t EnumerateDrives(std::vector<char>* pUnanswered, const std::function<void()>& waitStep,
                             std::chrono::milliseconds timeout, const std::function<bool()>& stop)
{
    if (pUnanswered)
        pUnanswered->clear();
    platform::RefreshVolumes();
    std::vector<CCandidate> candidates = Candidates();

    // A network drive's open can hang on a dead server: each runs in a helper
    // process of its own (a thread, for a share only a test's table holds or
    // a test's device backend), all at once, while the fixed drives open here
    // as always.
    platform::IDeviceBackend& backend = platform::DeviceBackend();
    const bool bOwnBackend = &backend == &platform::LinuxDeviceBackend();
    std::vector<CVolumeQuestion> questions;
    std::vector<std::size_t> asked; // the remote index of each question
    std::vector<platform::CDeadlineCalls::CCall<CRemoteOpen>> calls;
    std::vector<std::size_t> called;
    std::size_t nRemotes = 0;
    for (CCandidate& cand : candidates)
    {
        if (cand.nType != platform::kDriveRemote)
            continue;
        cand.nRemote = nRemotes++;
        const std::string strDevicePath = DevicePathOf(cand.cLetter);
        if (const auto volume = bOwnBackend ? HelperVolume(std::string(1, cand.cLetter) + ":")
                                            : std::nullopt)
        {
            questions.push_back({CVolumeQuestion::kOpen, *volume});
            asked.push_back(cand.nRemote);
            continue;
        }
        calls.push_back(RemoteOpens().Start<CRemoteOpen>(
            RemoteKey(cand.cLetter), [pBackend = &backend, strDevicePath]
            { return TestOpenRemote(*pBackend, strDevicePath); }));
        called.push_back(cand.nRemote);
    }
    if (timeout < std::chrono::milliseconds::zero())
        timeout = NetworkDeadlines().query;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (CCandidate& cand : candidates)
    {
        if (cand.nType == platform::kDriveRemote)
            continue;
        auto pDrive = std::make_unique<CLogicalDrive>();
        if (pDrive->SetDriveLetter(cand.cLetter))
            cand.pDrive = std::move(pDrive);
    }
    const std::vector<CVolumeAnswer> answers = AskVolumes(questions, deadline, waitStep, stop);
    RemoteOpens().Wait(calls, {deadline, stop, {}, waitStep});
    std::vector<std::optional<CRemoteOpen>> opens(nRemotes);
    for (std::size_t k = 0; k < called.size(); ++k)
        if (calls[k].Answered())
            opens[called[k]] = calls[k].Answer();
    for (std::size_t k = 0; k < asked.size(); ++k)
        if (answers[k].nEnd == ENetworkEnd::kAnswered)
            opens[asked[k]] = CRemoteOpen{answers[k].open.bOpened, answers[k].open.nLastError};
        else if (answers[k].nEnd == ENetworkEnd::kHelperFailed)
            // Not the drive's fault: it is listed as a share opens, and the
            // run on it says what became of its helper.
            opens[asked[k]] = CRemoteOpen{true, ENOTBLK};

    // The catalogue changes only now, so nothing that runs while we wait
    // finds it half built.
    return Catalogue(candidates, opens, pUnanswered);
}

int RemoteOpensStuck()
{
    return RemoteOpens().Stuck() + platform::HelpersStuck();
}
