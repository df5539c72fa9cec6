#include "core/Drive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

#include "core/SharedState.h"
#include "core/StuckCalls.h"
#include "platform/Random.h"
#include "platform/Security.h"
#include "platform/Volumes.h"

CDriveList g_driveList;

namespace
{

constexpr std::int64_t kMegabyte = 1048576;
constexpr std::int64_t kFirstBlock = 63; // the blocks before it are never read
constexpr int kSequentialSteps = 100;
constexpr int kSamples = 210;
constexpr int kLargeSamples = 15; // requests above 1 MB
constexpr double kOneOverRandMax = 1.0 / 32767.0;

void Report(CReadFailure* pWhy, CReadFailure::Stage nStage, int nErrno,
            const std::string& strDevicePath, std::uint64_t nOffset = 0)
{
    if (!pWhy)
        return;
    pWhy->nStage = nStage;
    pWhy->nErrno = nErrno;
    pWhy->strDevice = platform::NativeDevicePath(strDevicePath);
    if (pWhy->strDevice.empty())
        pWhy->strDevice = strDevicePath;
    pWhy->nOffset = nOffset;
}

// A failure on a drive: where only the fallback handle opened, every read
// fails because the read open was refused, and that refusal is what the
// operator needs to hear; otherwise the failure itself.
void ReportOnDrive(CReadFailure* pWhy, const CDrive& drive, bool bReadAccess,
                   CReadFailure::Stage nStage, int nErrno, std::uint64_t nOffset = 0)
{
    if (bReadAccess)
        Report(pWhy, nStage, nErrno, drive.m_strDevicePath, nOffset);
    else
        Report(pWhy, CReadFailure::kOpen, static_cast<int>(drive.m_dwLastError),
               drive.m_strDevicePath);
}

// The two attempts of an open: read access, then the no-access fallback. The
// attributes are freed as soon as the first attempt has returned; they decide
// nothing here, and whatever form they took the handle is close-on-exec: a raw
// disk handle never reaches a child process. *pLastError is written only when
// the read attempt failed.
platform::Handle OpenWithFallback(platform::IDeviceBackend& backend,
                                  const std::string& strDevicePath,
                                  platform::SecurityAttributes* pAttributes, bool* pReadAccess,
                                  std::uint32_t* pLastError)
{
    int nErr = 0;
    platform::Handle h = backend.Open(strDevicePath, platform::Access::Read, &nErr);
    platform::FreeSecurityAttributes(pAttributes);
    *pReadAccess = h != platform::kInvalidHandle;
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
    std::string strPath = "\\\\.\\";
    strPath += cLetter;
    strPath += ":";
    return strPath;
}

} // namespace

std::string DescribeReadFailure(const CReadFailure& why)
{
    const std::string& dev = why.strDevice;
    const std::string strError = why.nErrno ? std::strerror(why.nErrno) : "unknown error";
    switch (why.nStage)
    {
    case CReadFailure::kNone:
        return {};
    case CReadFailure::kNoSuchDrive:
        return dev + " is not among the testable drives";
    case CReadFailure::kOpen:
        // Root passes the file's permissions: an EPERM left for it is the
        // kernel's own refusal, as a container's device rules give.
        if (why.nErrno == EPERM && ::geteuid() == 0)
            return "the kernel refused raw access to " + dev +
                   " even to root (a container without the device?)";
        if (why.nErrno == EACCES || why.nErrno == EPERM)
            return "raw access to " + dev + " needs root or membership of the disk group";
        if (why.nErrno == ENOTBLK)
            return "raw access to " + dev + " is not possible: a network drive has no block device";
        return "cannot open " + dev + " for raw reading: " + strError;
    case CReadFailure::kRead:
        if (why.nErrno == EINVAL)
            return "raw read of " + dev + " at byte " + std::to_string(why.nOffset) +
                   " was refused (EINVAL): the device does not take direct reads of this size "
                   "or position; check its logical block size";
        return "raw read of " + dev + " failed at byte " + std::to_string(why.nOffset) + ": " +
               strError;
    case CReadFailure::kCancelled:
        return "reading " + dev + " was cancelled";
    case CReadFailure::kNoSectorSize:
        return dev + " reports no sector size";
    case CReadFailure::kNoCapacity:
        return "the size of " + dev + " could not be read";
    }
    return {};
}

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
                                 &m_bReadAccess, &m_dwLastError);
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
    if (Open())
    {
        Close();
        return true;
    }
    // Open has already kept the code of its last attempt.
    return false;
}

// ---------------------------------------------------------------- raw reads

std::uint64_t CDrive::GetCapacity() const
{
    return platform::DeviceBackend().Capacity(m_strDevicePath);
}

bool CDrive::ReadSequential(int nAmountMB, IProgress* pProgress, CReadFailure* pWhy)
{
    if (pWhy)
        *pWhy = CReadFailure{};
    if (!Open())
    {
        ReportOnDrive(pWhy, *this, false, CReadFailure::kOpen, 0);
        return false;
    }
    const std::uint64_t nCapacity = GetCapacity();
    if (nCapacity == 0)
    {
        // Without the size there is no end to clamp to; reading nothing and
        // answering true would report a rate for data never read.
        ReportOnDrive(pWhy, *this, m_bReadAccess, CReadFailure::kNoCapacity, 0);
        Close();
        return false;
    }
    const std::int64_t nVolumeMB = static_cast<std::int64_t>(nCapacity / kMegabyte);
    std::int64_t nAmount = nAmountMB;
    if (nAmount >= nVolumeMB)
        nAmount = nVolumeMB - 1;

    if (pProgress)
    {
        pProgress->SetRange(0, kSequentialSteps);
        pProgress->SetPos(1);
    }
    const std::int64_t nBlock = g_nBlockSize;
    const std::int64_t nBlocks = nAmount * kMegabyte / nBlock;
    const std::int64_t nEnd = nBlocks + kFirstBlock;
    bool bResult = true;
    if (nEnd > kFirstBlock)
    {
        // Below 3 MB the interval would be 0; every block then advances the bar.
        std::int64_t nStep = nEnd / kSequentialSteps;
        if (nStep < 1)
            nStep = 1;
        platform::IDeviceBackend& backend = platform::DeviceBackend();
        for (std::int64_t i = kFirstBlock; i < nEnd; ++i)
        {
            if (g_bCancel.load())
            {
                Report(pWhy, CReadFailure::kCancelled, 0, m_strDevicePath);
                bResult = false;
                break;
            }
            if (i % nStep == 0 && pProgress)
                pProgress->DeltaPos(1);
            const std::uint64_t nOffset = static_cast<std::uint64_t>(i * nBlock);
            std::uint32_t nRead = 0;
            int nErr = 0;
            if (!backend.Read(m_hDevice, g_pReadBuffer, static_cast<std::uint32_t>(nBlock), nOffset,
                              &nRead, &nErr))
            {
                ReportOnDrive(pWhy, *this, m_bReadAccess, CReadFailure::kRead, nErr, nOffset);
                bResult = false;
                break;
            }
            if (pWhy)
                pWhy->nBytesRead += nRead;
            if (nRead == 0)
                break; // the end of the volume
        }
    }
    Close();
    return bResult;
}

bool CLogicalDrive::ReadRandom(std::int64_t nRequestBytes, IProgress* pProgress, CReadFailure* pWhy)
{
    if (pWhy)
        *pWhy = CReadFailure{};
    if (!Open())
    {
        ReportOnDrive(pWhy, *this, false, CReadFailure::kOpen, 0);
        return false;
    }
    platform::IDeviceBackend& backend = platform::DeviceBackend();
    platform::SRand(static_cast<unsigned int>(std::time(nullptr)));
    m_sectorSize = backend.BytesPerSector(m_strDevicePath);
    if (m_sectorSize == 0)
    {
        // A network drive, or a device that does not say: no sector arithmetic.
        ReportOnDrive(pWhy, *this, m_bReadAccess, CReadFailure::kNoSectorSize, 0);
        Close();
        return false;
    }
    m_sectorCount = GetCapacity() / m_sectorSize;
    if (m_sectorCount == 0)
    {
        // Without a size every sample would read the first sector again and
        // the estimate would measure the cache.
        ReportOnDrive(pWhy, *this, m_bReadAccess, CReadFailure::kNoCapacity, 0);
        Close();
        return false;
    }

    // A negative size is taken as 0: one sector per sample, no progress.
    const std::uint64_t nRequest =
        nRequestBytes > 0 ? static_cast<std::uint64_t>(nRequestBytes) : 0;
    const std::uint32_t nBlock = static_cast<std::uint32_t>(g_nBlockSize);
    const int nSamples = nRequestBytes > kMegabyte ? kLargeSamples : kSamples;
    const int nDelta = static_cast<int>(std::min<std::uint64_t>(nRequest / 1024, INT_MAX));

    bool bLastOk = true;
    int nLastErr = 0;
    std::uint64_t nLastOffset = 0;
    auto read = [&](std::uint64_t nSector, std::uint32_t nBytes, std::uint32_t* pRead)
    {
        nLastOffset = nSector * m_sectorSize;
        bLastOk = backend.Read(m_hDevice, g_pReadBuffer, nBytes, nLastOffset, pRead, &nLastErr);
        return bLastOk;
    };

    for (int nSample = 0; nSample < nSamples; ++nSample)
    {
        if (g_bAbort.load() == 1)
        {
            Close();
            return false;
        }
        if (g_bCancel.load())
        {
            Report(pWhy, CReadFailure::kCancelled, 0, m_strDevicePath);
            Close();
            return false;
        }
        std::uint64_t nSectors = nRequest / m_sectorSize;
        if (nSectors == 0)
            nSectors = 1;
        const int r = platform::Rand();
        // A request larger than the volume starts at its first sector rather
        // than wrapping around to positions far past its end.
        const double dSpan =
            static_cast<double>(m_sectorCount > nSectors ? m_sectorCount - nSectors : 0);
        std::uint64_t nSector = static_cast<std::uint64_t>(dSpan * r * kOneOverRandMax);

        std::uint32_t nRead = 0;
        if (nRequest > nBlock)
        {
            for (std::uint64_t n = nRequest / nBlock; n > 0; --n)
            {
                // A sample of a bucket of huge files reads gigabytes: a cancel
                // does not wait for its end.
                if (g_bCancel.load(std::memory_order_relaxed))
                    break;
                if (!read(nSector, nBlock, &nRead) || nRead == 0)
                    break; // a failed block does not end the sample
                nSector += nBlock / m_sectorSize;
            }
            if (g_bCancel.load())
            {
                Report(pWhy, CReadFailure::kCancelled, 0, m_strDevicePath);
                Close();
                return false;
            }
            const std::uint32_t nRest =
                static_cast<std::uint32_t>(nRequest % nBlock) / m_sectorSize;
            if (nRest > 0 && (!read(nSector, nRest * m_sectorSize, &nRead) || nRead == 0))
                break;
        }
        else if (!read(nSector, static_cast<std::uint32_t>(nSectors) * m_sectorSize, &nRead) ||
                 nRead == 0)
            break;

        if (pProgress)
            pProgress->DeltaPos(nDelta);
    }
    const bool bReadAccess = m_bReadAccess;
    Close();
    if (!bLastOk)
    {
        ReportOnDrive(pWhy, *this, bReadAccess, CReadFailure::kRead, nLastErr, nLastOffset);
    }
    return bLastOk;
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

CDrive* FindDriveByPosition(std::int32_t nPosition)
{
    return g_driveList.FindByPosition(nPosition);
}

namespace
{

// Never destroyed: an open stuck on a dead mount may still finish while the
// program exits. Keyed by mount point.
CStuckCalls& RemoteOpens()
{
    static CStuckCalls* pCalls = new CStuckCalls;
    return *pCalls;
}

// What a network drive's test open left, as the record keeps it.
struct CRemoteOpen
{
    bool bOpened = false;
    std::uint32_t nLastError = 0;
};

// What names a share across enumerations: its letter may move, its mount
// point does not.
std::string RemoteKey(char cLetter)
{
    const std::optional<platform::VolumeInfo> v = platform::FindVolume(cLetter);
    return v ? v->strMountPoint : DevicePathOf(cLetter);
}

} // namespace

std::int32_t EnumerateDrives()
{
    return EnumerateDrives(nullptr, {});
}

std::int32_t EnumerateDrives(std::vector<char>* pUnanswered, const std::function<void()>& waitStep,
                             std::chrono::milliseconds timeout)
{
    if (pUnanswered)
        pUnanswered->clear();
    platform::RefreshVolumes();

    struct CCandidate
    {
        char cLetter = 0;
        std::uint32_t nType = 0;
        std::unique_ptr<CLogicalDrive> pDrive; // a fixed drive that opened
        std::size_t nRemote = 0;               // slot among the network drives
    };
    std::vector<CCandidate> candidates;
    for (char c = 'C'; c <= 'Z'; ++c)
    {
        char szRoot[4];
        std::snprintf(szRoot, sizeof szRoot, "%c:", c);
        const std::uint32_t nType = platform::GetDriveType(szRoot);
        if (nType == platform::kDriveFixed || nType == platform::kDriveRemote)
            candidates.push_back({c, nType, nullptr, 0});
    }

    // A network drive's open can hang on a dead server: each runs on a thread
    // of its own, all at once, while the fixed drives open here as always.
    std::vector<std::string> keys;
    std::vector<char> remoteLetters;
    for (CCandidate& cand : candidates)
    {
        if (cand.nType != platform::kDriveRemote)
            continue;
        cand.nRemote = keys.size();
        keys.push_back(RemoteKey(cand.cLetter));
        remoteLetters.push_back(cand.cLetter);
    }
    // Written by the threads, which may outlive the enumeration.
    auto pOpens = std::make_shared<std::vector<CRemoteOpen>>(keys.size());
    platform::IDeviceBackend& backend = platform::DeviceBackend();
    const std::vector<bool> answered = RemoteOpens().Run(
        keys,
        [&](std::size_t i) -> std::function<void()>
        {
            return [pOpens, pBackend = &backend, i, strPath = DevicePathOf(remoteLetters[i])]
            {
                platform::SecurityAttributes attributes = platform::BuildSecurityAttributes();
                bool bReadAccess = false;
                CRemoteOpen open;
                const platform::Handle h = OpenWithFallback(*pBackend, strPath, &attributes,
                                                            &bReadAccess, &open.nLastError);
                open.bOpened = h != platform::kInvalidHandle;
                if (open.bOpened)
                    pBackend->Close(h);
                (*pOpens)[i] = open;
            };
        },
        timeout, waitStep,
        [&]
        {
            for (CCandidate& cand : candidates)
            {
                if (cand.nType == platform::kDriveRemote)
                    continue;
                auto pDrive = std::make_unique<CLogicalDrive>();
                if (pDrive->SetDriveLetter(cand.cLetter))
                    cand.pDrive = std::move(pDrive);
            }
        });

    // The catalogue changes only now, so nothing that runs while we wait
    // finds it half built.
    g_driveList.Clear();
    std::int32_t nCount = 0;
    for (CCandidate& cand : candidates)
    {
        if (cand.nType == platform::kDriveRemote)
        {
            if (!answered[cand.nRemote])
            {
                if (pUnanswered)
                    pUnanswered->push_back(cand.cLetter);
                continue;
            }
            const CRemoteOpen& open = (*pOpens)[cand.nRemote];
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

int RemoteOpensStuck()
{
    return RemoteOpens().Count();
}

// ---------------------------------------------------------------- by name

bool SequentialRead(const std::string& strDrive, int nAmountMB, IProgress* pProgress,
                    CReadFailure* pWhy)
{
    CDrive* pDrive = FindDriveByName("\\\\.\\" + strDrive);
    if (!pDrive)
    {
        Report(pWhy, CReadFailure::kNoSuchDrive, 0, strDrive);
        return false;
    }
    return pDrive->ReadSequential(nAmountMB, pProgress, pWhy);
}

bool RandomRead(const std::string& strDrive, std::int64_t nRequestBytes, IProgress* pProgress,
                CReadFailure* pWhy)
{
    CDrive* pDrive = FindDriveByName("\\\\.\\" + strDrive);
    if (!pDrive)
    {
        Report(pWhy, CReadFailure::kNoSuchDrive, 0, strDrive);
        return false;
    }
    // Every record of the catalogue is a drive-letter record.
    return static_cast<CLogicalDrive*>(pDrive)->ReadRandom(nRequestBytes, pProgress, pWhy);
}
