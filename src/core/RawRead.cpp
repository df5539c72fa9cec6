// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RawRead.h"

#include "core/Compressibility.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "core/Drive.h"
#include "core/Units.h"
#include "platform/Random.h"
#include "platform/Volumes.h"

namespace
{

constexpr std::int64_t kFirstBlock = 63; // the blocks before it are never read
constexpr int kSequentialSteps = 100;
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
    else if (drive.m_refusal.nKind == platform::OpenRefusal::Cancelled)
        Report(pWhy, CReadFailure::kCancelled, 0, drive.m_strDevicePath);
    else
    {
        Report(pWhy, CReadFailure::kOpen, static_cast<int>(drive.m_dwLastError),
               drive.m_strDevicePath);
        if (pWhy)
            pWhy->refusal = drive.m_refusal;
    }
}

// The open of a test's reads may have the user authorize it, and gives up
// waiting for the answer when the run is cancelled.
platform::RawOpenPolicy AskingPolicy(const CRunContext& run)
{
    return {true, [&run] { return run.Cancelled(); }};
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
        {
            switch (why.refusal.nKind)
            {
            case platform::OpenRefusal::NeedsAuthorization:
                return "raw access to " + dev +
                       " needs authorization through udisks, and it cannot be asked for here "
                       "(no polkit agent to answer)";
            case platform::OpenRefusal::Refused:
                return "raw access to " + dev + ": authorization was refused";
            case platform::OpenRefusal::Dismissed:
                return "raw access to " + dev + ": authorization was dismissed";
            case platform::OpenRefusal::ServiceError:
                return "udisks could not open " + dev + ": " + why.refusal.strText;
            default:
                break;
            }
            return "raw access to " + dev + " needs root or membership of the disk group";
        }
        if (why.nErrno == ENOTBLK)
            return "raw access to " + dev + " is not possible: a network drive has no block device";
        return "cannot open " + dev + " for raw reading: " + strError;
    case CReadFailure::kRead:
        if (why.nErrno == EINVAL)
            return "raw read of " + dev + " at byte " + std::to_string(why.nOffset) +
                   " was refused (EINVAL): the device does not take direct reads of this size "
                   "or position; check its logical block size";
        if (why.nErrno == 0 && why.nAsked > 0)
            return "raw read of " + dev + " at byte " + std::to_string(why.nOffset) +
                   " delivered " + std::to_string(why.nDelivered) + " of " +
                   std::to_string(why.nAsked) + " bytes inside the volume";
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

// ---------------------------------------------------------------- raw reads

namespace
{

// Blocks kFirstBlock to nEnd of the open drive, one after the other, into the
// run's buffer; an end of the volume ends the read early.
bool ReadBlocks(CDrive& drive, const CRunContext& run, std::int64_t nEnd, IProgress* pProgress,
                CReadFailure* pWhy)
{
    const std::int64_t nBlock = run.BlockSize();
    // Below 3 MB the interval would be 0; every block then advances the bar.
    const std::int64_t nStep = std::max<std::int64_t>(nEnd / kSequentialSteps, 1);
    platform::IDeviceBackend& backend = platform::DeviceBackend();
    for (std::int64_t i = kFirstBlock; i < nEnd; ++i)
    {
        if (run.Cancelled())
        {
            Report(pWhy, CReadFailure::kCancelled, 0, drive.m_strDevicePath);
            return false;
        }
        if (i % nStep == 0 && pProgress)
            pProgress->DeltaPos(1);
        const std::uint64_t nOffset = static_cast<std::uint64_t>(i * nBlock);
        std::uint32_t nRead = 0;
        int nErr = 0;
        if (!backend.Read(drive.m_hDevice, run.Buffer(), static_cast<std::uint32_t>(nBlock),
                          nOffset, &nRead, &nErr))
        {
            ReportOnDrive(pWhy, drive, drive.m_bReadAccess, CReadFailure::kRead, nErr, nOffset);
            return false;
        }
        if (pWhy)
            pWhy->nBytesRead += nRead;
        if (nRead == 0)
            break; // the end of the volume
        SampleForCompression(run.Buffer(), nRead);
    }
    return true;
}

// The sector size and count of the open drive, which the samples are placed
// by; false (and why) when the volume does not tell them.
bool ReadGeometry(CLogicalDrive& drive, CReadFailure* pWhy)
{
    drive.m_sectorSize = platform::DeviceBackend().BytesPerSector(drive.m_strDevicePath);
    if (drive.m_sectorSize == 0)
    {
        // A network drive, or a device that does not say: no sector arithmetic.
        ReportOnDrive(pWhy, drive, drive.m_bReadAccess, CReadFailure::kNoSectorSize, 0);
        return false;
    }
    drive.m_sectorCount = drive.GetCapacity() / drive.m_sectorSize;
    if (drive.m_sectorCount == 0)
    {
        // Without a size every sample would read the first sector again and
        // the estimate would measure the cache.
        ReportOnDrive(pWhy, drive, drive.m_bReadAccess, CReadFailure::kNoCapacity, 0);
        return false;
    }
    return true;
}

// The samples of one random series on an open drive. The first read that
// fails, or delivers less than it asked inside the volume, ends the series: a
// series time that left out reads would predict a backup faster than the drive.
class CRandomSeries
{
public:
    enum EOutcome
    {
        kDone,      // the sample was read
        kFailed,    // a read failed or came back short: no more samples
        kCancelled, // the run was cancelled inside the sample
    };

    CRandomSeries(const CRunContext& run, CLogicalDrive& drive, std::uint64_t nRequest)
        : m_run(run), m_drive(drive), m_nRequest(nRequest),
          m_nBlock(static_cast<std::uint32_t>(run.BlockSize())),
          m_nVolumeEnd(drive.m_sectorCount * drive.m_sectorSize)
    {
    }

    EOutcome Sample()
    {
        const std::uint32_t nSectorSize = m_drive.m_sectorSize;
        const std::uint64_t nSectors = std::max<std::uint64_t>(m_nRequest / nSectorSize, 1);
        const int r = platform::Rand();
        // A request larger than the volume starts at its first sector rather
        // than wrapping around to positions far past its end.
        const std::uint64_t nCount = m_drive.m_sectorCount;
        const double dSpan = static_cast<double>(nCount > nSectors ? nCount - nSectors : 0);
        std::uint64_t nSector = static_cast<std::uint64_t>(dSpan * r * kOneOverRandMax);
        const std::uint64_t nSampleStart = m_nReadBytes;
        if (m_nRequest <= m_nBlock)
            return Read(nSector, static_cast<std::uint32_t>(nSectors) * nSectorSize) ? kDone
                                                                                     : kFailed;
        for (std::uint64_t n = m_nRequest / m_nBlock; n > 0; --n)
        {
            // A sample of a bucket of huge files reads gigabytes: a cancel
            // does not wait for its end.
            if (m_run.Cancelled())
                return kCancelled;
            // A request larger than the volume reads all of it.
            if (PastTheEnd(nSector))
                return CutAtTheEnd(nSampleStart);
            if (!Read(nSector, m_nBlock))
                return kFailed;
            nSector += m_nBlock / nSectorSize;
        }
        const std::uint32_t nRest = static_cast<std::uint32_t>(m_nRequest % m_nBlock) / nSectorSize;
        if (nRest > 0 && PastTheEnd(nSector))
            return CutAtTheEnd(nSampleStart);
        if (nRest > 0 && !Read(nSector, nRest * nSectorSize))
            return kFailed;
        return kDone;
    }

    // Bytes the samples delivered so far, and the bytes of their requests
    // that lay past the volume's end and so were never asked for.
    std::uint64_t ReadBytes() const { return m_nReadBytes; }
    std::uint64_t CutBytes() const { return m_nCutBytes; }

    // The failed read: its error (0 when it came back short), position and sizes.
    int FailedErr() const { return m_nErr; }
    std::uint64_t FailedOffset() const { return m_nOffset; }
    std::uint32_t FailedAsked() const { return m_nAsked; }
    std::uint32_t FailedDelivered() const { return m_nDelivered; }

private:
    // The sample ran into the volume's end: what its request asked beyond
    // what it delivered is counted, for the time the whole request would take.
    EOutcome CutAtTheEnd(std::uint64_t nSampleStart)
    {
        const std::uint32_t nSectorSize = m_drive.m_sectorSize;
        const std::uint64_t nWholeBlocks = m_nRequest / m_nBlock * m_nBlock;
        const std::uint64_t nRest = m_nRequest % m_nBlock / nSectorSize * nSectorSize;
        const std::uint64_t nAsked = nWholeBlocks + nRest;
        const std::uint64_t nDelivered = m_nReadBytes - nSampleStart;
        m_nCutBytes += nAsked > nDelivered ? nAsked - nDelivered : 0;
        return kDone;
    }

    bool PastTheEnd(std::uint64_t nSector) const
    {
        return nSector * m_drive.m_sectorSize >= m_nVolumeEnd;
    }

    // False when the read failed or delivered less than the volume holds there.
    bool Read(std::uint64_t nSector, std::uint32_t nBytes)
    {
        m_nOffset = nSector * m_drive.m_sectorSize;
        m_nAsked = nBytes;
        m_nDelivered = 0;
        m_nErr = 0;
        if (!platform::DeviceBackend().Read(m_drive.m_hDevice, m_run.Buffer(), nBytes, m_nOffset,
                                            &m_nDelivered, &m_nErr))
            return false;
        const std::uint64_t nInside =
            m_nOffset < m_nVolumeEnd ? std::min<std::uint64_t>(nBytes, m_nVolumeEnd - m_nOffset)
                                     : 0;
        m_nErr = 0;
        m_nReadBytes += m_nDelivered;
        return m_nDelivered >= nInside;
    }

    const CRunContext& m_run;
    CLogicalDrive& m_drive;
    const std::uint64_t m_nRequest;
    const std::uint32_t m_nBlock;
    const std::uint64_t m_nVolumeEnd;
    int m_nErr = 0;
    std::uint64_t m_nOffset = 0;
    std::uint32_t m_nAsked = 0;
    std::uint32_t m_nDelivered = 0;
    std::uint64_t m_nReadBytes = 0;
    std::uint64_t m_nCutBytes = 0;
};

} // namespace

int RandomReadSamples(std::int64_t nRequestBytes)
{
    return nRequestBytes > kReportMB ? kRandomLargeSamples : kRandomSamples;
}

std::uint64_t CDrive::GetCapacity() const
{
    return platform::DeviceBackend().Capacity(m_strDevicePath);
}

bool CDrive::ReadSequential(const CRunContext& run, int nAmountMB, IProgress* pProgress,
                            CReadFailure* pWhy)
{
    if (pWhy)
        *pWhy = CReadFailure{};
    const platform::CScopedRawOpenPolicy policy(AskingPolicy(run));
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
    const std::int64_t nVolumeMB = static_cast<std::int64_t>(nCapacity / kReportMB);
    std::int64_t nAmount = nAmountMB;
    if (nAmount >= nVolumeMB)
        nAmount = nVolumeMB - 1;

    if (pProgress)
    {
        pProgress->SetRange(0, kSequentialSteps);
        pProgress->SetPos(1);
    }
    const std::int64_t nBlocks = nAmount * kReportMB / run.BlockSize();
    const std::int64_t nEnd = nBlocks + kFirstBlock;
    const bool bResult = nEnd <= kFirstBlock || ReadBlocks(*this, run, nEnd, pProgress, pWhy);
    Close();
    return bResult;
}

bool CLogicalDrive::ReadRandom(const CRunContext& run, std::int64_t nRequestBytes,
                               IProgress* pProgress, CReadFailure* pWhy)
{
    if (pWhy)
        *pWhy = CReadFailure{};
    const platform::CScopedRawOpenPolicy policy(AskingPolicy(run));
    if (!Open())
    {
        ReportOnDrive(pWhy, *this, false, CReadFailure::kOpen, 0);
        return false;
    }
    if (!ReadGeometry(*this, pWhy))
    {
        Close();
        return false;
    }
    // A negative size is taken as 0: one sector per sample, no progress.
    const std::uint64_t nRequest =
        nRequestBytes > 0 ? static_cast<std::uint64_t>(nRequestBytes) : 0;
    const int nSamples = RandomReadSamples(nRequestBytes);
    const int nDelta = static_cast<int>(std::min<std::uint64_t>(nRequest / kReportKB, INT_MAX));
    CRandomSeries series(run, *this, nRequest);
    for (int nSample = 0; nSample < nSamples; ++nSample)
    {
        if (run.Aborted())
        {
            Close();
            return false;
        }
        const CRandomSeries::EOutcome nOutcome =
            run.Cancelled() ? CRandomSeries::kCancelled : series.Sample();
        if (nOutcome == CRandomSeries::kCancelled)
        {
            Report(pWhy, CReadFailure::kCancelled, 0, m_strDevicePath);
            Close();
            return false;
        }
        if (nOutcome == CRandomSeries::kFailed)
        {
            const bool bReadAccess = m_bReadAccess;
            Close();
            ReportOnDrive(pWhy, *this, bReadAccess, CReadFailure::kRead, series.FailedErr(),
                          series.FailedOffset());
            if (pWhy && pWhy->nStage == CReadFailure::kRead && series.FailedErr() == 0)
            {
                pWhy->nAsked = series.FailedAsked();
                pWhy->nDelivered = series.FailedDelivered();
            }
            return false;
        }
        if (pProgress)
            pProgress->DeltaPos(nDelta);
    }
    if (pWhy)
    {
        pWhy->nBytesRead = series.ReadBytes();
        pWhy->nBytesCut = series.CutBytes();
    }
    Close();
    return true;
}

// ---------------------------------------------------------------- by name

CFoundDrive FindDrive(const std::string& strDrive)
{
    return {FindDriveOfName(strDrive), strDrive};
}

namespace
{

// Whether the record is still one of the catalogue's (compared, never read).
bool InCatalogue(const CDrive* pDrive)
{
    for (const CDrive* q = g_driveList.m_pHead; q; q = q->m_pNext)
        if (q == pDrive)
            return true;
    return false;
}

} // namespace

CDriveHold::CDriveHold(const CRunContext& run, const CFoundDrive& drive) : m_pDrive(drive.pDrive)
{
    const platform::CScopedRawOpenPolicy policy(AskingPolicy(run));
    if (m_pDrive && !m_pDrive->Open())
        m_pDrive = nullptr;
}

CDriveHold::~CDriveHold()
{
    // The catalogue is not rebuilt during a run; should it be, a record
    // that went is not touched.
    if (m_pDrive && InCatalogue(m_pDrive))
        m_pDrive->Close();
}

bool SequentialRead(const CRunContext& run, const CFoundDrive& drive, int nAmountMB,
                    IProgress* pProgress, CReadFailure* pWhy)
{
    if (!drive.pDrive)
    {
        Report(pWhy, CReadFailure::kNoSuchDrive, 0, drive.strName);
        return false;
    }
    return drive.pDrive->ReadSequential(run, nAmountMB, pProgress, pWhy);
}

bool RandomRead(const CRunContext& run, const CFoundDrive& drive, std::int64_t nRequestBytes,
                IProgress* pProgress, CReadFailure* pWhy)
{
    if (!drive.pDrive)
    {
        Report(pWhy, CReadFailure::kNoSuchDrive, 0, drive.strName);
        return false;
    }
    // Every record of the catalogue is a drive-letter record.
    return static_cast<CLogicalDrive*>(drive.pDrive)
        ->ReadRandom(run, nRequestBytes, pProgress, pWhy);
}

bool SequentialRead(const CRunContext& run, const std::string& strDrive, int nAmountMB,
                    IProgress* pProgress, CReadFailure* pWhy)
{
    return SequentialRead(run, FindDrive(strDrive), nAmountMB, pProgress, pWhy);
}

bool RandomRead(const CRunContext& run, const std::string& strDrive, std::int64_t nRequestBytes,
                IProgress* pProgress, CReadFailure* pWhy)
{
    return RandomRead(run, FindDrive(strDrive), nRequestBytes, pProgress, pWhy);
}
