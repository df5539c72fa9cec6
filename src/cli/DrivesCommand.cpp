// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <string>
#include <vector>

#include "cli/CommandOutput.h"
#include "cli/Commands.h"
#include "cli/DeviceInfo.h"
#include "cli/Json.h"
#include "cli/RunRecord.h"
#include "cli/Target.h"
#include "cli/Ulvo.h"
#include "core/Drive.h"
#include "core/DriveSpace.h"
#include "core/NetworkCalls.h"
#include "platform/Volumes.h"

namespace cli
{

namespace
{

// One drive of the JSON list.
void WriteDrive(CJsonWriter& w, const std::string& strName, const platform::VolumeInfo& volume,
                const CDriveSpace& space, const std::string& strLabel)
{
    w.BeginObject();
    w.String("drive", strName);
    w.String("drive_type", DriveTypeName(volume.nDriveType));
    w.String("mount_point", volume.strMountPoint);
    w.String("device", ShownDevice(volume));
    w.String("fs_type", volume.strFsType);
    // A share whose server does not answer has no figures, not zeros.
    w.Bool("answers", !space.bNoAnswer);
    if (space.bAnswered)
        w.Unsigned("capacity_bytes", space.nTotal).Unsigned("free_bytes", space.nFreeToCaller);
    else
        w.Null("capacity_bytes").Null("free_bytes");
    WriteDeviceInfo(w, ReadDeviceInfo(volume.strDevice));
    w.String("label", strLabel);
    w.EndObject();
}

} // namespace

int RunDrives(const CUlvoOptions& options, const CRunContextPtr& pRun, CCommandOutput* pOut)
{
    const std::string strTime = UtcNow();
    std::vector<char> unanswered;
    EnumerateDrives(&unanswered, {});
    // Shares whose server did not answer cannot be tested; say so when they were asked for.
    if (options.bNetwork)
        ReportUnanswered(pOut, unanswered);

    // The drive page's choice: fixed drives, and the network ones on request.
    std::vector<std::string> names;
    std::vector<std::string> roots;
    for (const CListedDrive& drive : ListedDrives(options.bNetwork))
    {
        names.push_back(drive.strName);
        roots.push_back(drive.strName + "\\");
    }
    std::vector<CDriveSpace> spaces = QueryDriveSpaces(roots, NetworkDeadlines().query);
    // A share that did not answer is listed as such, never as an empty drive.
    if (options.bNetwork)
        for (const char cLetter : unanswered)
        {
            names.push_back(std::string(1, cLetter) + ":");
            spaces.push_back(CDriveSpace{0, 0, false, true});
        }
    if (pRun->Cancelled())
        return kInterrupted;

    CJsonWriter w;
    if (options.bJson)
    {
        w.BeginObject();
        WriteJsonHeader(w, "drives", strTime);
        w.Bool("network", options.bNetwork);
        w.BeginArray("drives");
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        platform::VolumeInfo volume;
        if (const auto v = platform::FindVolume(names[i][0]))
            volume = *v;
        const std::string strLabel = FormatDriveLabel(names[i], spaces[i], volume.strMountPoint,
                                                      ShownDevice(volume), volume.strFsType);
        if (!options.bJson)
        {
            pOut->strOut += strLabel + "\n";
            continue;
        }
        WriteDrive(w, names[i], volume, spaces[i], strLabel);
    }
    if (options.bJson)
    {
        w.EndArray();
        w.EndObject();
        pOut->strOut += w.Text() + "\n";
    }
    return kExitOk;
}

} // namespace cli
