// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drive a command is run on: its catalogue record and the volume behind it.

#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/DeviceInfo.h"
#include "cli/Options.h"
#include "core/RawRead.h"
#include "platform/Volumes.h"

namespace cli
{

// One line per network drive whose server did not answer the test open.
void ReportUnanswered(CCommandOutput* pOut, const std::vector<char>& letters);

// The catalogue record of the drive, with the volume behind it. On failure
// the error is written and the exit code answered.
struct CTarget
{
    CFoundDrive drive;
    platform::VolumeInfo volume;
    CDeviceInfo device;
};

int FindTarget(const CUlvoOptions& options, CTarget* pTarget, CCommandOutput* pOut);

// The drive of the volume that options name by a mount point, a device or
// (real) a folder on it; a first name that is a folder joins the folders the
// Real test reads. On failure the error is written and the exit code
// answered: 2 for a name that is no volume, 3 for one without a drive.
int ResolveVolume(const CUlvoOptions& given, CUlvoOptions* pResolved, CCommandOutput* pOut);

} // namespace cli
