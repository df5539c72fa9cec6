// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/SharedStateReset.h"

#include <cstring>

#include "gui/DrivePage.h"
#include "gui/SharedState.h"

namespace testsupport
{

// Has to run before OpenSheetOn(), which sets g_nMethod for a measurement page; a reset after it
// would wipe that choice.
void ResetSharedState()
{
    g_nBlockSize = kBlockSize;
    g_nMethod = kMethodNone;
    std::memset(g_selectedDrive, 0, sizeof g_selectedDrive);
    g_bDriveSelected = 0;
    g_bAbort = 0;
    g_bCancel = false;
    g_bShowNetworkDrives = 0;
    std::memset(g_nBucketBound, 0, sizeof g_nBucketBound);
    std::memset(g_nBucketFiles, 0, sizeof g_nBucketFiles);
    for (double& d : g_dBucketKB)
        d = 0.0;
    g_dTotalKB = 0.0;
    g_strSummary.clear();
    // Assigning {} puts back a freshly initialised value, so a field added to the type later is
    // reset without a change here.
    g_reportFigures = {};
    g_strLogAppend.clear();
    g_strEventLog.clear();
    g_strDetails.clear();
    g_realSkipped = {};
    g_strReportNotes.clear();
    g_strRealStreams.clear();
    g_strPredictionNote.clear();
    g_strRunFailure.clear();
    g_dTapeCompression = 1.0;
}

} // namespace testsupport
