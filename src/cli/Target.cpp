// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Target.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "cli/CommandOutput.h"
#include "cli/RunRecord.h"
#include "cli/Ulvo.h"
#include "core/Drive.h"
#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RawRead.h"
#include "platform/DriveName.h"

namespace cli
{

// One line per network drive whose server did not answer the test open.
void ReportUnanswered(CCommandOutput* pOut, const std::vector<char>& letters)
{
    // Works from the mount table and does not try the server again. A drive whose volume is known
    // is shown with its mount point, as in "network drive N: (/mnt/nas) does not answer".
    for (const char cLetter : letters)
    {
        std::string strLine = "network drive ";
        strLine += cLetter;
        strLine += ":";
        if (const auto volume = platform::FindVolume(cLetter))
            strLine += " (" + volume->strMountPoint + ")";
        Error(pOut, strLine + " does not answer and was left out; check its server");
    }
}

namespace
{

// The raw reads of image and estimate cannot be made on a network drive:
// refused from the mount table alone, in the words of the refused open, so
// that a share whose server stopped is never called.
int RefuseNetworkDrive(const CUlvoOptions& options, const platform::VolumeInfo& volume,
                       CCommandOutput* pOut)
{
    // No open is attempted. The failure record is filled in by hand with the open stage and
    // ENOTBLK, so the usual message functions produce the text.
    CReadFailure why;
    why.nStage = CReadFailure::kOpen;
    why.nErrno = ENOTBLK;
    // A share may have no block device, in which case its source is named instead.
    why.strDevice = volume.strDevice.empty() ? volume.strSource : volume.strDevice;
    if (options.nCommand == ECommand::kImage)
        ErrorLines(pOut, ImageFailureMessage(why));
    else
    {
        std::string strMessage = kEstimationFailure;
        // The constant's trailing spaces are dropped because a line break follows it here.
        while (!strMessage.empty() && strMessage.back() == ' ')
            strMessage.pop_back();
        ErrorLines(pOut, strMessage + "\n" + DescribeReadFailure(why));
    }
    return kExitNoRawAccess;
}

} // namespace

// Turns the drive name in the options into a drive that can be read, with its volume and device
// details. The order matters: a network drive is refused for raw reads before the enumeration,
// which makes test opens. Errors are printed here, and the return value is the exit status.
int FindTarget(const CUlvoOptions& options, CTarget* pTarget, CCommandOutput* pOut)
{
    const std::string& strDrive = options.strDrive;
    const std::optional<platform::CDriveName> drive = platform::CDriveName::ParseName(strDrive);
    // A name that does not parse gives letter 0, and the function goes on to end in one of the
    // messages below.
    const char cLetter = drive ? drive->Letter() : 0;
    platform::RefreshVolumes();
    std::optional<platform::VolumeInfo> volume = platform::FindVolume(cLetter);
    // Applies to image and estimate only, as the real test may read a share. If the letter now
    // belongs to another mount than the one named, the refusal is skipped and the check for moved
    // letters below answers instead.
    if (volume && volume->nDriveType == platform::kDriveRemote &&
        (options.strNamedMountPoint.empty() ||
         volume->strMountPoint == options.strNamedMountPoint) &&
        (options.nCommand == ECommand::kImage || options.nCommand == ECommand::kEstimate))
        return RefuseNetworkDrive(options, *volume, pOut);
    std::vector<char> unanswered;
    EnumerateDrives(&unanswered, {});
    // Looked up again because the enumeration may have taken a while, and the checks below should
    // compare against the newest state.
    volume = platform::FindVolume(cLetter);
    // The mount point is set only when the volume was named by something other than its letter. If
    // "/srv/data" was resolved to D: and D: is now "/mnt/usb", the run stops here instead of
    // reading the wrong disk.
    if (!options.strNamedMountPoint.empty() &&
        (!volume || volume->strMountPoint != options.strNamedMountPoint))
    {
        // Volumes came or went since the name was read.
        Error(pOut, "drive letters moved while ulvo started: " + options.strVolume +
                        " is no longer drive " + strDrive + "; run it again");
        return kExitNoSuchTarget;
    }
    pTarget->drive = {drive ? FindDriveByName(drive->DevicePath()) : nullptr, strDrive};
    if (!pTarget->drive.pDrive)
    {
        // The most specific reason comes first: a server that did not answer, then a volume that
        // exists but cannot be tested, then no such drive at all.
        if (std::find(unanswered.begin(), unanswered.end(), cLetter) != unanswered.end())
            ReportUnanswered(pOut, {cLetter});
        else if (volume)
            Error(pOut, "drive " + strDrive + " (" + volume->strMountPoint + ", " +
                            DriveTypeName(volume->nDriveType) +
                            ") is not a testable drive; 'ulvo drives' lists them");
        else
            Error(pOut, "no drive " + strDrive + " on this machine; 'ulvo drives' lists them");
        return kExitNoSuchTarget;
    }
    // A drive can be found without a volume entry; volume and device in the target are then left
    // as they were.
    if (volume)
    {
        pTarget->volume = *volume;
        pTarget->device = ReadDeviceInfo(volume->strDevice);
    }
    return kExitOk;
}

namespace
{

// Gives an empty string when the volume's letter makes no valid drive name.
std::string DriveName(const platform::VolumeInfo& volume)
{
    const std::optional<platform::CDriveName> drive =
        platform::CDriveName::FromLetter(volume.cLetter);
    return drive ? drive->Name() : std::string();
}

// Every command other than image and estimate is given as "real".
std::string CommandWord(ECommand nCommand)
{
    return nCommand == ECommand::kImage      ? "image"
           : nCommand == ECommand::kEstimate ? "estimate"
                                             : "real";
}

// The mount a name lies on, for a refusal: "drive C: (mounted at /)" or
// "/tmp (tmpfs)".
std::string OnMount(const platform::VolumeOfName& found)
{
    if (found.volume)
        return "drive " + DriveName(*found.volume) + " (mounted at " + found.strMountPoint + ")";
    return found.strMountPoint + " (" + found.strFsType + ")";
}

// A name that finds a volume without a drive letter, or none at all.
int NoDrive(const std::string& strName, const platform::VolumeOfName& found, CCommandOutput* pOut)
{
    const std::string strList = "; 'ulvo drives' lists the drives";
    // Tested first because the other messages print the mount point. They read, for example, "/tmp
    // is a tmpfs mount" for the mount itself and "/tmp/x lies on /tmp (tmpfs)" for a folder below
    // it.
    if (found.strMountPoint.empty())
        Error(pOut,
              strName + " is not mounted, so it has no drive letter: mount it first" + strList);
    else if (found.nBy == platform::EVolumeNaming::kMountPoint)
        Error(pOut, strName + " is a " + found.strFsType + " mount, which gets no drive letter" +
                        strList);
    else
        Error(pOut, strName +
                        (found.nBy == platform::EVolumeNaming::kDevice ? " is mounted at "
                                                                       : " lies on ") +
                        found.strMountPoint + " (" + found.strFsType +
                        "), which gets no drive letter" + strList);
    return kExitNoSuchTarget;
}

} // namespace

// Translates whatever the operator named (mount point, device, folder or drive path) into a drive
// letter for FindTarget. The given options are left alone and the changes go into the copy. Only
// the real test accepts a folder, since the other two commands read whole volumes.
int ResolveVolume(const CUlvoOptions& given, CUlvoOptions* pResolved, CCommandOutput* pOut)
{
    *pResolved = given;
    if (given.strVolume.empty() || given.strNamedBy == kNamedByLetter)
        return kExitOk; // FindTarget says when there is no such drive
    const bool bReal = given.nCommand == ECommand::kReal;
    const std::string strWhole = "; '" + CommandWord(given.nCommand) + "' reads a whole volume";

    // A drive path with folder names, "D:/home/ann".
    if (const std::optional<platform::CDriveName> path =
            platform::CDriveName::ParsePath(given.strVolume))
    {
        // For "image D:/home/ann" the message suggests D:, the volume the path lies on.
        if (!bReal)
        {
            Error(pOut, given.strVolume + " is not a volume but lies on drive " + path->Name() +
                            strWhole + ": name it " + path->Name());
            return kExitUsage;
        }
        // The path states its letter itself, so no mount point is recorded and FindTarget makes no
        // check for moved letters.
        pResolved->strDrive = path->Name();
        pResolved->strNamedBy = kNamedByFolder;
        // Put at the front, so the folder named as the volume comes before any others given.
        pResolved->folders.insert(pResolved->folders.begin(), given.strVolume);
        return kExitOk;
    }

    platform::RefreshVolumes();
    const platform::VolumeOfName found = platform::FindVolumeOfName(given.strVolume);
    switch (found.nBy)
    {
    case platform::EVolumeNaming::kNone:
    case platform::EVolumeNaming::kLetter:
        Error(pOut, given.strVolume + " names no volume on this machine");
        return kExitUsage;
    case platform::EVolumeNaming::kBelowMountPoint:
        if (!bReal)
        {
            // A folder on a share is not looked for: its server may not answer.
            std::error_code ec;
            // The file system type is tested first, so exists() is not called on a mount that may
            // hang. The error code overload reports trouble as "not there" instead of throwing.
            if (!platform::MountMayHang(found.strFsType) &&
                !std::filesystem::exists(found.strPath, ec))
            {
                Error(pOut,
                      given.strVolume + " is no mount point, device or folder on this machine");
                return kExitUsage;
            }
            std::string strLine =
                given.strVolume + " is not a volume but lies on " + OnMount(found) + strWhole;
            // The advice is given only when there is a drive letter to suggest.
            if (found.volume)
                strLine += ": name it " + DriveName(*found.volume) + " or " + found.strMountPoint;
            Error(pOut, strLine);
            return kExitUsage;
        }
        if (!found.volume)
            return NoDrive(given.strVolume, found, pOut);
        // Recorded as a folder even though a mount point is stored below, so the run reads this
        // folder and not the whole volume.
        pResolved->strNamedBy = kNamedByFolder;
        pResolved->folders.insert(pResolved->folders.begin(), given.strVolume);
        break;
    case platform::EVolumeNaming::kMountPoint:
    case platform::EVolumeNaming::kDevice:
        if (!found.volume)
            return NoDrive(given.strVolume, found, pOut);
        pResolved->strNamedBy =
            found.nBy == platform::EVolumeNaming::kDevice ? kNamedByDevice : kNamedByMountPoint;
        break;
    }
    // Each case that reaches this point has checked that found.volume is set.
    pResolved->strDrive = DriveName(*found.volume);
    // Kept so that FindTarget can tell whether the letter still belongs to the same mount.
    pResolved->strNamedMountPoint = found.volume->strMountPoint;
    return kExitOk;
}

} // namespace cli
