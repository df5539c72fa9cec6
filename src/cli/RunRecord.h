// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one run of ulvo measured, and the two ways it is printed: the text
// (the window's report block with plain line ends, then the notes) and the
// JSON object of the documented layout.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/DeviceInfo.h"
#include "core/RealStreams.h"
#include "core/ReportFigures.h"
#include "core/SampledPrediction.h"
#include "platform/Volumes.h"

namespace cli
{

// One size class of an Estimation.
struct CBucketRecord
{
    std::uint64_t nLowerBound = 0; // bytes
    std::int64_t nFiles = 0;
    double dKilobytes = 0;       // as the read plan takes it: bucket 6 capped at 10 GiB
    double dListedKilobytes = 0; // as the listing states the files, never capped
    std::int64_t nAverageBytes = 0;
    int nSamples = 0;
    double dSeriesSeconds = 0; // the timed random-read series
    double dTimeSeconds = 0;   // the bucket's extrapolated time
    double dRateMBps = 0;      // report MB (1,048,576 bytes) per second
};

struct CRunRecord
{
    std::string strCommand;  // "image", "estimate", "real"
    std::string strTestName; // "Image Test", "Estimation Test", "Real Test"
    std::string strDrive;    // "D:"
    std::string strNamedAs;  // the volume as named: "d:", "/srv/data", "/dev/sdb1"
    std::string strNamedBy;  // kNamedBy*: "letter", "mount_point", "device", "folder"
    platform::VolumeInfo volume;
    CDeviceInfo device;
    std::vector<std::string> folders; // real: the drive paths read
    std::string strTime;              // start, UTC, ISO 8601
    std::uint64_t nBytesRead = 0;     // bytes the reads actually returned
    double dElapsed = 0;              // seconds of the measured work
    double dRateBytes = 0;            // bytes/s; estimated for the Estimation
    bool bRateEstimated = false;
    double dReportAmountMB = 0; // the amount the report states
    double dReportRateMB = 0;   // the rate the report states, unrounded
    bool bCachesBypassed = false;
    bool bCachesDropped = false;
    std::string strReport; // the report block, "\r\n" line ends
    // The report's figures as numbers, for the tape verdict, its chart and the JSON.
    CReportFigures figures;
    double dCompression = 1.0; // the ratio the verdict assumes (--compression)
    // Estimation only.
    std::vector<CBucketRecord> buckets;
    double dEstimateSeconds = 0;
    double dEstimateMB = 0;
    // The sampled prediction (bMade when one was made): its line under the
    // report, and its figures for the JSON.
    CSampledPrediction prediction;
    // Real test and Estimation: what could not be read (files, their unread
    // bytes, folders) and the first few of them by name.
    std::uint64_t nSkippedFiles = 0;
    std::uint64_t nSkippedBytes = 0;
    std::uint64_t nSkippedFolders = 0;
    std::vector<std::string> skippedNames;
    // Real test and Estimation: links, FIFOs, sockets and devices met, which
    // are no files and neither read nor counted.
    std::uint64_t nNotFiles = 0;
    // Real test only: files read up to their bound as they changed while read.
    std::uint64_t nChangedFiles = 0;
    std::vector<std::string> changedNames;
    // The run as the results database knows it; written as the "run" member
    // when the id is set.
    std::string strRunId;
    std::string strUser;
    int nExitStatus = 0;
    // Real test with several readers: their rates, the lines after the report.
    std::string strStreamLines;
    // Real test: each reader's share (one, the whole run, with one reader).
    std::vector<CRealStream> streams;
};

// "fixed", "remote", "removable", "cdrom" or "unknown".
std::string DriveTypeName(std::uint32_t nDriveType);
// The device as shown to the operator: the block device, or the remote share.
std::string ShownDevice(const platform::VolumeInfo& volume);
// Now, UTC, as 2026-12-18T16:40:05Z.
std::string UtcNow();
std::string HostName();
// The name of the user the program runs as.
std::string UserName();
// The "run" member: the run's id, user and exit status.
void WriteRunMember(class CJsonWriter& w, const std::string& strId, const std::string& strUser,
                    int nExitStatus);
// "\r\n" becomes "\n".
std::string PlainLineEnds(const std::string& strText);

// The JSON object of a run, on one line, with its line end.
std::string RunToJson(const CRunRecord& run);
// The members every object starts with.
void WriteJsonHeader(class CJsonWriter& w, const std::string& strCommand,
                     const std::string& strTime);
void WriteDeviceInfo(class CJsonWriter& w, const CDeviceInfo& info);
// The "tape" member: the table, the compression estimate and the verdicts.
void WriteTapeJson(class CJsonWriter& w, const CReportFigures& figures, double dChosen);

// The drive with its mount point and its device, for a note:
// "D: (mounted at /srv/data from /dev/sdb1, ext4)".
std::string DriveWithVolume(const std::string& strDrive, const platform::VolumeInfo& volume);

// The text after the report block: the drive named by its mount point and
// device, and the tape verdict.
std::string RunNotes(const CRunRecord& run);

} // namespace cli
