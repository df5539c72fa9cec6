// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drive records, the catalogue of testable drives and device access; the raw
// reads of a record are in RawRead.h.
// A record is named by its device path "\\.\C:"; the platform layer maps it to
// the volume's block device when the record is opened.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Progress.h"
#include "core/RawRead.h"
#include "core/RunContext.h"
#include "platform/RawDevice.h"
#include "platform/RawOpenFallback.h"

class CDrive
{
public:
    CDrive() = default;
    virtual ~CDrive();
    CDrive(const CDrive&) = delete;
    CDrive& operator=(const CDrive&) = delete;

    // 0 equal in order, 1 this sorts after other, 2 this sorts before other.
    virtual std::uint8_t Compare(const CDrive* pOther) const;
    virtual bool MatchAddress(std::uint8_t adapter, std::uint8_t bus, std::uint8_t target,
                              std::uint8_t lun) const;
    virtual bool MatchName(const std::string& strName) const;
    virtual bool Probe(std::uint32_t nArg) = 0;

    bool SetDriveLetter(char cLetter);
    bool Open();
    int Close();
    bool TestOpen();

    // Reads into the run's buffer and stops at its cancel flag (RawRead.h).
    bool ReadSequential(const CRunContext& run, int nAmountMB, IProgress* pProgress,
                        CReadFailure* pWhy = nullptr);
    // The volume's size in bytes, as the device backend reports it; 0 when unknown.
    std::uint64_t GetCapacity() const;

    CDrive* m_pNext = nullptr;
    CDrive* m_pPrev = nullptr;
    std::string m_strDevicePath;
    std::string m_strName;
    platform::Handle m_hDevice = platform::kInvalidHandle;
    std::uint32_t m_dwLastError = 0;
    std::uint8_t m_adapter = 255;
    std::uint8_t m_bus = 255;
    std::uint8_t m_target = 255;
    std::uint8_t m_lun = 255;
    std::uint8_t m_deviceType = 31;
    std::uint32_t m_driveType = 0;
    std::int32_t m_nOpenCount = 0;
    bool m_bReadAccess = false; // the open handle permits reading (not the fallback)
    bool m_bTestOpenRead = false; // the last test open could read the device
    // Why the disk service gave no descriptor when the read open was refused.
    platform::OpenRefusalInfo m_refusal;
};

class CLogicalDrive : public CDrive
{
public:
    bool Probe(std::uint32_t nArg) override;
    // nRequestBytes is 64-bit: a bucket of a few huge files averages 2 GiB and more.
    bool ReadRandom(const CRunContext& run, std::int64_t nRequestBytes, IProgress* pProgress,
                    CReadFailure* pWhy = nullptr);

    // 64-bit: a 32-bit count would wrap on volumes of 2 TiB and more (512-byte
    // sectors) and leave most of them unsampled.
    std::uint64_t m_sectorCount = 0;
    std::uint32_t m_sectorSize = 0;
};

class CDriveList
{
public:
    CDriveList() = default;
    ~CDriveList();
    CDriveList(const CDriveList&) = delete;
    CDriveList& operator=(const CDriveList&) = delete;

    void Clear();
    void Insert(CDrive* pDrive);
    CDrive* Remove(CDrive* pDrive);
    CDrive* FindByName(const std::string& strName) const;
    CDrive* FindByPosition(std::int32_t nPosition) const;

    CDrive* m_pHead = nullptr;
    CDrive* m_pTail = nullptr;
};

extern CDriveList g_driveList;

CDrive* FindDriveByName(const std::string& strName);
// The record of the drive named "C:" (as the program writes the name).
CDrive* FindDriveOfName(const std::string& strDrive);
CDrive* FindDriveByPosition(std::int32_t nPosition);
// Whether the raw reads of the drive named "C:" were refused to this user
// where udisks could have them authorized: a test's open would ask.
bool DriveNeedsAuthorization(const std::string& strDrive);
// What the drive page says beside a local drive that the raw tests (Image test,
// Estimation) cannot simply read, from its last test open: "needs
// authorization" (udisks would ask), "no raw access" (no route at all), or
// empty (readable, a network drive, or not in the catalogue).
std::string RawAccessNote(const std::string& strDrive);
std::int32_t EnumerateDrives();

// The longest wait for the test opens of one enumeration's network drives:
// the query deadline of NetworkDeadlines() (core/NetworkCalls.h).
inline constexpr std::chrono::milliseconds kRemoteOpenTimeout{-1};

// EnumerateDrives, with the test open of each network drive in a helper of its
// own, since a dead server can hang it. A network drive whose open has not
// answered by the deadline gets no record and its letter goes to *pUnanswered;
// while that open is still stuck, later enumerations leave the drive out at
// once. waitStep, when given, runs between short waits (the drive page
// repaints there); once stop answers true, opens not yet answered count as
// unanswered at once. Fixed drives open on the calling thread, as ever.
std::int32_t EnumerateDrives(std::vector<char>* pUnanswered, const std::function<void()>& waitStep,
                             std::chrono::milliseconds timeout = kRemoteOpenTimeout,
                             const std::function<bool()>& stop = {});
// Test opens of network drives still running after their deadline, and the
// the helper processes given up on a share that have not ended yet.
int RemoteOpensStuck();
