// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/RunRecord.h"

#include <cstdio>
#include <ctime>
#include <pwd.h>
#include <unistd.h>

#include "cli/Json.h"
#include "cli/Ulvo.h"
#include "core/TapeVerdict.h"
#include "core/Units.h"
#include "platform/Clock.h"
#include "platform/ShownName.h"

#ifndef ULVO_VERSION
// Turns a run's record into the two forms shown outside the program: one JSON object and a few
// lines of notes. RunToJson opens the object and passes a single CJsonWriter through the helpers,
// each adding its members at the writer's current place, so every BeginObject and BeginArray needs
// its matching end in the same order. The command name in the record decides which sections
// appear. WriteJsonHeader and WriteRunMember also serve the object of a failed run, so both kinds
// of run start alike. RunNotes builds the text form from the same record and tape figures.
#define ULVO_VERSION "0"
#endif

namespace cli
{

// These words go into the JSON as drive_type, so changing one changes the output format. A type
// without a case here is written as "unknown".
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

// The device is preferred and the mount's source stands in when there is none. The JSON and the
// notes both ask here, so they name the same device. The result is empty when both are.
std::string ShownDevice(const platform::VolumeInfo& volume)
{
    return volume.strDevice.empty() ? volume.strSource : volume.strDevice;
}

std::string UtcNow()
{
    return platform::UtcNow();
}

std::string HostName()
{
    return platform::HostName();
}

// Goes by the effective user, so a run under changed rights is recorded under the user whose
// rights it had. A user id without a passwd entry gives the number itself, such as "1000".
std::string UserName()
{
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    return std::to_string(::geteuid());
}

// Needs an object already open in w, and leaves that object open for the caller's next members.
void WriteRunMember(CJsonWriter& w, const std::string& strId, const std::string& strUser,
                    int nExitStatus)
{
    w.BeginObject("run").String("id", strId).String("user", strUser);
    w.Integer("exit_status", nExitStatus).EndObject();
}

// Drops a carriage return only when a line feed follows it: "a\r\nb\rc" becomes "a\nb\rc". A lone
// one, also at the very end, stays.
std::string PlainLineEnds(const std::string& strText)
{
    std::string out;
    out.reserve(strText.size());
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        // The length test must come before the look at the next character, which the last
        // character does not have.
        if (strText[i] == '\r' && i + 1 < strText.size() && strText[i + 1] == '\n')
            continue;
        out += strText[i];
    }
    return out;
}

// Writes into an object the caller has opened and must close. strTime is passed in rather than
// read from the clock here, so the header carries the time the caller chose for the run.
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

namespace
{
// Both keys are written either way, with null for steps that are not published, so a reader can
// tell an unknown speed from a speed of 0.
void Steps(CJsonWriter& w, std::string_view key, const CSpeedSteps& steps)
{
    w.BeginObject(key);
    if (steps.Published())
        w.Number("lowest", steps.dLowestMBps).Number("highest", steps.dHighestMBps);
    else
        w.Null("lowest").Null("highest");
    w.EndObject();
}

void Verdict(CJsonWriter& w, std::string_view key, const CTapeVerdict& v)
{
    w.BeginObject(key);
    w.Number("compression_ratio", v.dCompression);
    // The inner key hides the parameter of the same name, which has already been used to open the
    // object. A null pointer means there is no such generation, and its key is then written as
    // null.
    for (const auto& [key, g] : {std::pair{"fastest_full_speed", v.pFastestFullSpeed},
                                 std::pair{"fastest_streaming", v.pFastestStreaming}})
    {
        if (g)
            w.String(key, g->pszName);
        else
            w.Null(key);
    }
    w.BeginArray("stops_and_starts");
    // The elements of an array have no name, hence the empty key.
    for (const CTapeGeneration* g : v.stopsAndStarts)
        w.String({}, g->pszName);
    w.EndArray();
    w.BeginArray("generations");
    for (const CTapeAnswer& a : v.answers)
    {
        w.BeginObject();
        w.String("name", a.pGeneration->pszName);
        w.String("answer", TapeAnswerKey(a.nAnswer));
        w.Number("full_speed_mb_per_second", a.dFullSpeedMBps);
        // A lowest speed of 0 stands for none known and becomes null, not a drive that streams
        // from 0 MB/s.
        if (a.dLowestMBps > 0)
            w.Number("streams_from_mb_per_second", a.dLowestMBps);
        else
            w.Null("streams_from_mb_per_second");
        w.Number("fraction_of_native", a.dFractionOfNative);
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
}
} // namespace

// Relies on TapeVerdicts giving at least one verdict, since front() on an empty list is undefined.
// The first is written as the verdict proper; a further one, when there is one, is the verdict at
// the estimated ratio.
void WriteTapeJson(CJsonWriter& w, const CReportFigures& figures, double dChosen)
{
    const std::vector<CTapeVerdict> verdicts = TapeVerdicts(figures, dChosen);
    w.BeginObject("tape");
    w.String("unit", "decimal MB/s (1 MB = 1,000,000 bytes)");
    // Tape speeds are in decimal megabytes, so this divides by kDecimalMB, while the run's own
    // rate in RunToJson divides by kReportMB. At 150,000,000 bytes a second this member is 150.
    w.Number("rate_mb_per_second", figures.RateBytes() / kDecimalMB);
    w.Number("compression_ratio", verdicts.front().dCompression);
    w.BeginObject("compression_estimate");
    // The ratio is asked for only once something was measured. Otherwise it is null, and why_not
    // takes the place of the sample counts.
    if (figures.compression.Measured())
    {
        w.Number("ratio", figures.compression.Ratio());
        w.String("method", "lz4");
        w.Integer("sampled_every", kCompressionSampleEvery);
        w.Unsigned("samples", figures.compression.nSamples);
        w.Unsigned("sampled_bytes", figures.compression.nSampledBytes);
        w.Unsigned("compressed_bytes", figures.compression.nCompressedBytes);
        if (figures.pszEstimateNote)
            w.String("note", figures.pszEstimateNote);
    }
    else
    {
        w.Null("ratio");
        // A missing reason is a null pointer, which must not be read as text, so it is written as
        // an empty string.
        w.String("why_not", figures.pszNoEstimate ? figures.pszNoEstimate : "");
    }
    w.EndObject();
    w.BeginArray("generations");
    for (const CTapeGeneration& g : TapeGenerations())
    {
        w.BeginObject();
        w.String("name", g.pszName);
        w.Number("native_mb_per_second", g.dNativeMBps);
        if (g.LowestStepMBps() > 0)
            w.Number("lowest_step_mb_per_second", g.LowestStepMBps());
        else
            w.Null("lowest_step_mb_per_second");
        Steps(w, "full_height_steps", g.fullHeight);
        Steps(w, "half_height_steps", g.halfHeight);
        w.EndObject();
    }
    w.EndArray();
    Verdict(w, "verdict", verdicts.front());
    // With a single verdict front() and back() are the same one, so the second key is null rather
    // than a copy.
    if (verdicts.size() > 1)
        Verdict(w, "verdict_at_estimate", verdicts.back());
    else
        w.Null("verdict_at_estimate");
    w.EndObject();
}

std::string RunToJson(const CRunRecord& run)
{
    CJsonWriter w;
    w.BeginObject();
    WriteJsonHeader(w, run.strCommand, run.strTime);
    // A run without an id gets no run member at all.
    if (!run.strRunId.empty())
        WriteRunMember(w, run.strRunId, run.strUser, run.nExitStatus);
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
    }
    if (run.strCommand == "real" || run.strCommand == "estimate")
    {
        w.Unsigned("not_files", run.nNotFiles);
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
    // Only the Real test reads whole files, so only it meets one that changes.
    if (run.strCommand == "real")
    {
        w.BeginObject("changed");
        w.Unsigned("files", run.nChangedFiles);
        w.BeginArray("first_names");
        for (const std::string& n : run.changedNames)
            w.String({}, n);
        w.EndArray();
        w.EndObject();
        w.BeginArray("streams");
        for (const CRealStream& st : run.streams)
        {
            w.BeginObject();
            w.Unsigned("bytes", st.nBytesRead);
            w.Unsigned("files", st.nFiles);
            w.Unsigned("folders", st.nUnits);
            w.Number("seconds", st.dElapsed);
            // Each stream's rate comes from its own bytes and its own seconds, not from the
            // elapsed time of the whole run.
            w.Number("mb_per_second", RealReportRateMB(st.nBytesRead, st.dElapsed));
            w.EndObject();
        }
        w.EndArray();
    }
    w.Unsigned("bytes_read", run.nBytesRead);
    w.Number("elapsed_seconds", run.dElapsed);
    // The divisor behind mb_per_second is written out, so that a reader can turn the figure back
    // into bytes.
    w.Unsigned("megabyte_bytes", kReportMB);
    w.BeginObject("rate");
    w.String("basis", run.bRateEstimated ? "estimated" : "measured");
    w.Number("bytes_per_second", run.dRateBytes);
    w.Number("mb_per_second", run.dRateBytes / kReportMB);
    w.EndObject();
    w.BeginObject("report");
    w.Number("amount_mb", run.dReportAmountMB);
    w.Number("rate_mb_per_second", run.dReportRateMB);
    // The report text may hold CR LF line ends, and the JSON carries it with plain line feeds.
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
            w.Number("capped_kilobytes", b.dKilobytes);
            w.Number("listed_kilobytes", b.dListedKilobytes);
            w.Integer("average_bytes", b.nAverageBytes);
            w.Integer("samples", b.nSamples);
            w.Number("series_seconds", b.dSeriesSeconds);
            w.Number("time_seconds", b.dTimeSeconds);
            w.Number("rate_mb_per_second", b.dRateMBps);
            w.EndObject();
        }
        w.EndArray();
        // An estimate without a sampled prediction leaves this member out, unlike the tape
        // section, which writes null for what it lacks.
        if (run.prediction.bMade)
        {
            w.BeginObject("prediction");
            w.String("method", "sampled");
            w.Number("seconds", run.prediction.dSeconds);
            w.BeginObject("interval_90");
            w.Number("low_seconds", run.prediction.dLow);
            w.Number("high_seconds", run.prediction.dHigh);
            w.EndObject();
            w.BeginObject("sample");
            w.Unsigned("folders", run.prediction.nFolders);
            w.Number("folders_surveyed", run.prediction.dFoldersTotal);
            w.Unsigned("files", run.prediction.nFiles);
            w.Unsigned("bytes", run.prediction.nBytes);
            w.Number("seconds", run.prediction.dSampleSeconds);
            w.Bool("every_folder", run.prediction.bEveryFolder);
            w.EndObject();
            w.String("text", FormatSampledPrediction(run.prediction));
            w.EndObject();
        }
        w.EndObject();
    }
    WriteTapeJson(w, run.figures, run.dCompression);
    w.EndObject();
    return w.Text() + "\n";
}

// Gives for example "D: (mounted at /mnt/d from /dev/sdb1, ext4)". The device and the file system
// drop out singly when empty, and without a mount point only the drive is left.
std::string DriveWithVolume(const std::string& strDrive, const platform::VolumeInfo& volume)
{
    if (volume.strMountPoint.empty())
        return strDrive;
    using platform::ShownName;
    std::string s = strDrive + " (mounted at " + ShownName(volume.strMountPoint);
    if (const std::string strDevice = ShownDevice(volume); !strDevice.empty())
        s += " from " + ShownName(strDevice);
    if (!volume.strFsType.empty())
        s += ", " + ShownName(volume.strFsType);
    return s + ")";
}

// The prediction comes first and brings its own line end, so a run without one does not start with
// a blank line.
std::string RunNotes(const CRunRecord& run)
{
    const std::string strPrediction = FormatSampledPrediction(run.prediction);
    return (strPrediction.empty() ? std::string() : strPrediction + "\n") + "Drive " +
           DriveWithVolume(run.strDrive, run.volume) + "\n" +
           FormatTapeNote(run.figures, run.dCompression);
}

} // namespace cli
