// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw reads of a drive of the catalogue into the run's buffer: sequential, as
// an image backup reads a volume, and random samples, as a file-by-file backup
// lands on it; and why a read answered false.

#include <cstdint>
#include <string>

#include "core/Progress.h"
#include "core/RunContext.h"
#include "platform/RawOpenFallback.h"

// Why a raw read answered false, for the message the operator sees; and how
// far a sequential read got, whatever it answered.
struct CReadFailure
{
    enum Stage
    {
        kNone,
        kNoSuchDrive,  // not in the catalogue
        kOpen,         // the device did not open for reading
        kRead,         // a read failed, or delivered less than asked inside the volume
        kCancelled,    // the run was cancelled while reading
        kNoSectorSize, // the volume reports no sector size (random reads only)
        kNoCapacity,   // the volume's size could not be read (sequential reads)
    };
    Stage nStage = kNone;
    int nErrno = 0;            // OS error code of the failed step
    std::string strDevice;     // native device path, as shown to the operator
    std::uint64_t nOffset = 0; // byte position of a failed read
    // A read that succeeded short of the volume's end (nErrno 0): what it asked
    // and what it delivered.
    std::uint32_t nAsked = 0;
    std::uint32_t nDelivered = 0;
    // The bytes a read delivered, also when it answered true.
    std::uint64_t nBytesRead = 0;
    // A random series whose requests are larger than the volume: the bytes of
    // them past the volume's end, which no sample could read.
    std::uint64_t nBytesCut = 0;
    // A refused open (kOpen): what the desktop's disk service answered.
    platform::OpenRefusalInfo refusal = {};
};

// One short line that says why, such as "raw access to /dev/sda2 needs root or
// membership of the disk group". Empty when nothing failed.
std::string DescribeReadFailure(const CReadFailure& why);

class CDrive;

// The drive named "C:" as a run found it in the catalogue, once, at its start:
// its record (nullptr: none) and the name it was asked by. What the run does
// on the drive takes this rather than the name.
struct CFoundDrive
{
    CDrive* pDrive = nullptr;
    std::string strName;
};
CFoundDrive FindDrive(const std::string& strDrive);

// Keeps the drive open while it lives, so that all reads of one test share
// one open: at most one authorization, asked for before the test's clock
// starts. A failed open is met again, and reported, by the reads.
class CDriveHold
{
public:
    CDriveHold(const CRunContext& run, const CFoundDrive& drive);
    ~CDriveHold();
    CDriveHold(const CDriveHold&) = delete;
    CDriveHold& operator=(const CDriveHold&) = delete;

private:
    CDrive* m_pDrive; // held open; nullptr when there is none or its open failed
};

// Samples of one random-read series: 210, or 15 when the request exceeds
// 1,048,576 bytes.
inline constexpr int kRandomSamples = 210;
inline constexpr int kRandomLargeSamples = 15;
int RandomReadSamples(std::int64_t nRequestBytes);

// Raw reads on the drive named "C:" (looked up as "\\.\C:"), into run's
// buffer, in blocks of its block size. A cancel of the run ends either within
// one block; an abort ends the random series before its next sample (the
// sequential read does not look at it). A random series answers true only when
// every read of it delivered every byte it asked inside the volume: the first
// read that fails or comes back short ends it with false. Its positions come
// from the calling thread's platform::Rand() as it stands: the caller seeds it
// (the Estimation once per run), so series after one another go on with one
// sequence instead of starting it again.
bool SequentialRead(const CRunContext& run, const std::string& strDrive, int nAmountMB,
                    IProgress* pProgress, CReadFailure* pWhy = nullptr);
bool RandomRead(const CRunContext& run, const std::string& strDrive, std::int64_t nRequestBytes,
                IProgress* pProgress, CReadFailure* pWhy = nullptr);
// The same on the drive a run found.
bool SequentialRead(const CRunContext& run, const CFoundDrive& drive, int nAmountMB,
                    IProgress* pProgress, CReadFailure* pWhy = nullptr);
bool RandomRead(const CRunContext& run, const CFoundDrive& drive, std::int64_t nRequestBytes,
                IProgress* pProgress, CReadFailure* pWhy = nullptr);
