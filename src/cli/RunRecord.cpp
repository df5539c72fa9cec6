#include "cli/RunRecord.h"

#include <cstdio>
#include <ctime>
#include <unistd.h>

#include "cli/Json.h"
#include "cli/Ulvo.h"
#include "core/TapeVerdict.h"

#ifndef ULVO_VERSION
#define ULVO_VERSION "0"
#endif

namespace cli
{

std::string DriveTypeName(std::uint32_t nDriveType)
{
    switch (nDriveType)
    {
    case platform::kDriveFixed:
        return "fixed";
    case platform::kDriveRemote:
        return "remote";
    case platform::kDriveRemovable:
        return "removable";
    case platform::kDriveCdRom:
        return "cdrom";
    default:
        return "unknown";
    }
}

std::string ShownDevice(const platform::VolumeInfo& volume)
{
    return volume.strDevice.empty() ? volume.strSource : volume.strDevice;
}

std::string UtcNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char sz[32];
    std::strftime(sz, sizeof sz, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return sz;
}

std::string HostName()
{
    char sz[256] = {};
    if (::gethostname(sz, sizeof sz - 1) != 0)
        return {};
    return sz;
}

std::string PlainLineEnds(const std::string& strText)
{
    std::string out;
    out.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        if (strText[i] == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n')
            continue;
        out += strText[i];
    }
    return out;
}

void WriteJsonHeader(CJsonWriter& w, const std::string& strCommand, const std::string& strTime)
{
    w.String("layout", "ulvo-result");
    w.Integer("layout_version", kJsonLayoutVersion);
    w.BeginObject("program").String("name", "ulvo").String("version", ULVO_VERSION).EndObject();
    w.String("host", HostName());
    w.String("time", strTime);
    w.String("command", strCommand);
}

void WriteDeviceInfo(CJsonWriter& w, const CDeviceInfo& info)
{
    w.BeginObject("device_info");
    w.OptString("model", info.strModel);
    w.OptUnsigned("logical_sector_bytes", info.nLogicalSector);
    w.OptUnsigned("physical_sector_bytes", info.nPhysicalSector);
    w.OptBool("rotational", info.bRotational);
    w.EndObject();
}

std::string RunToJson(const CRunRecord& run)
{
    CJsonWriter w;
    w.BeginObject();
    WriteJsonHeader(w, run.strCommand, run.strTime);
    w.String("test", run.strTestName);
    w.String("drive", run.strDrive);
    w.String("drive_type", DriveTypeName(run.volume.nDriveType));
    w.String("mount_point", run.volume.strMountPoint);
    w.String("device", ShownDevice(run.volume));
    w.String("fs_type", run.volume.strFsType);
    w.BeginObject("named").String("as", run.strNamedAs).String("by", run.strNamedBy).EndObject();
    WriteDeviceInfo(w, run.device);
    if (run.strCommand == "real")
    {
        w.BeginArray("folders");
        for (const std::string& f : run.folders)
            w.String({}, f);
        w.EndArray();
        w.BeginObject("skipped");
        w.Unsigned("files", run.nSkippedFiles);
        w.Unsigned("bytes", run.nSkippedBytes);
        w.Unsigned("folders", run.nSkippedFolders);
        w.BeginArray("first_names");
        for (const std::string& n : run.skippedNames)
            w.String({}, n);
        w.EndArray();
        w.EndObject();
    }
    w.Unsigned("bytes_read", run.nBytesRead);
    w.Number("elapsed_seconds", run.dElapsed);
    w.Unsigned("megabyte_bytes", 1048576);
    w.BeginObject("rate");
    w.String("basis", run.bRateEstimated ? "estimated" : "measured");
    w.Number("bytes_per_second", run.dRateBytes);
    w.Number("mb_per_second", run.dRateBytes / kReportMB);
    w.EndObject();
    w.BeginObject("report");
    w.Number("amount_mb", run.dReportAmountMB);
    w.Number("rate_mb_per_second", run.dReportRateMB);
    w.String("text", PlainLineEnds(run.strReport));
    w.EndObject();
    w.BeginObject("caches");
    w.Bool("bypassed", run.bCachesBypassed);
    w.Bool("dropped", run.bCachesDropped);
    w.EndObject();
    if (run.strCommand == "estimate")
    {
        w.BeginObject("estimate");
        w.Number("seconds", run.dEstimateSeconds);
        w.Number("megabytes", run.dEstimateMB);
        w.BeginArray("buckets");
        for (const CBucketRecord& b : run.buckets)
        {
            w.BeginObject();
            w.Unsigned("lower_bound_bytes", b.nLowerBound);
            w.Integer("files", b.nFiles);
            w.Number("kilobytes", b.dKilobytes);
            w.Integer("average_bytes", b.nAverageBytes);
            w.Integer("samples", b.nSamples);
            w.Number("series_seconds", b.dSeriesSeconds);
            w.Number("time_seconds", b.dTimeSeconds);
            w.Number("rate_mb_per_second", b.dRateMBps);
            w.EndObject();
        }
        w.EndArray();
        if (run.bPrediction)
        {
            w.BeginObject("prediction");
            w.String("method", "sampled");
            w.Number("seconds", run.dPredictionSeconds);
            w.BeginObject("interval_90");
            w.Number("low_seconds", run.dPredictionLow);
            w.Number("high_seconds", run.dPredictionHigh);
            w.EndObject();
            w.BeginObject("sample");
            w.Unsigned("folders", run.nPredictionFolders);
            w.Number("folders_surveyed", run.dPredictionFoldersTotal);
            w.Unsigned("files", run.nPredictionFiles);
            w.Unsigned("bytes", run.nPredictionBytes);
            w.Number("seconds", run.dPredictionSampleSeconds);
            w.Bool("every_folder", run.bPredictionEveryFolder);
            w.EndObject();
            w.String("text", run.strPredictionLine);
            w.EndObject();
        }
        w.EndObject();
    }
    const CTapeVerdict verdict = JudgeTapeRate(run.dRateBytes);
    w.BeginObject("tape");
    w.String("native_rate_unit", "decimal MB/s (1 MB = 1,000,000 bytes)");
    w.BeginArray("keeps_streaming");
    for (const CTapeGeneration* g : verdict.keeps)
        w.String({}, g->pszName);
    w.EndArray();
    w.BeginArray("too_slow_for");
    for (const CTapeGeneration* g : verdict.starves)
        w.String({}, g->pszName);
    w.EndArray();
    w.BeginArray("generations");
    for (const CTapeGeneration& g : TapeGenerations())
    {
        w.BeginObject();
        w.String("name", g.pszName);
        w.Number("native_mb_per_second", g.dNativeMBps);
        bool bKeeps = false;
        for (const CTapeGeneration* k : verdict.keeps)
            bKeeps = bKeeps || k == &g;
        w.Bool("keeps_streaming", bKeeps);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    w.EndObject();
    return w.Text() + "\n";
}

std::string DriveWithVolume(const std::string& strDrive, const platform::VolumeInfo& volume)
{
    if (volume.strMountPoint.empty())
        return strDrive;
    std::string s = strDrive + " (mounted at " + volume.strMountPoint;
    if (const std::string strDevice = ShownDevice(volume); !strDevice.empty())
        s += " from " + strDevice;
    if (!volume.strFsType.empty())
        s += ", " + volume.strFsType;
    return s + ")";
}

std::string RunNotes(const CRunRecord& run)
{
    return (run.bPrediction ? run.strPredictionLine + "\n" : std::string()) + "Drive " +
           DriveWithVolume(run.strDrive, run.volume) + "\n" + FormatTapeVerdict(run.dRateBytes);
}

} // namespace cli
