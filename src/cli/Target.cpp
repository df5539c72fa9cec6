#include "cli/Target.h"

#include <algorithm>
#include <optional>

#include "cli/CommandOutput.h"
#include "cli/RunRecord.h"
#include "cli/Ulvo.h"
#include "core/Drive.h"
#include "platform/DriveName.h"

namespace cli
{

// One line per network drive whose server did not answer the test open.
void ReportUnanswered(CCommandOutput* pOut, const std::vector<char>& letters)
{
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

int FindTarget(const std::string& strDrive, CTarget* pTarget, CCommandOutput* pOut)
{
    std::vector<char> unanswered;
    EnumerateDrives(&unanswered, {});
    const std::optional<platform::CDriveName> drive = platform::CDriveName::ParseName(strDrive);
    const char cLetter = drive ? drive->Letter() : 0;
    const std::optional<platform::VolumeInfo> volume = platform::FindVolume(cLetter);
    if (!FindDriveOfName(strDrive))
    {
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
    if (volume)
    {
        pTarget->volume = *volume;
        pTarget->device = ReadDeviceInfo(volume->strDevice);
    }
    return kExitOk;
}

} // namespace cli
