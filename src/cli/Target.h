#pragma once
// The drive a command is run on: its catalogue record and the volume behind it.

#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceInfo.h"
#include "platform/Volumes.h"

namespace cli
{

// One line per network drive whose server did not answer the test open.
void ReportUnanswered(CCommandOutput* pOut, const std::vector<char>& letters);

// The catalogue record of the drive, with the volume behind it. On failure
// the error is written and the exit code answered.
struct CTarget
{
    platform::VolumeInfo volume;
    CDeviceInfo device;
};

int FindTarget(const std::string& strDrive, CTarget* pTarget, CCommandOutput* pOut);

} // namespace cli
