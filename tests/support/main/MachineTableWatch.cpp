// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into every test executable: the watch over the machine's mount table
// (support/core/MachineVolumes.h) is in place before the first test runs.
#include "support/core/MachineVolumes.h"

namespace
{

const bool g_bWatching = (testsupport::WatchMachineTable(), true);

} // namespace
