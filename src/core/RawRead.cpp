#include "core/Drive.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "core/SharedState.h"
#include "platform/Random.h"
#include "platform/Volumes.h"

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
