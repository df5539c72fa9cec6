// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tests read a volume table of their own (COwnVolumes, CMemoryVolumes,
// CTreeDrive), never the machine's: other checkouts' tests and the user mount
// and unmount volumes at any time, and the letters of the machine's table move
// with them. Every test executable holds a watch at the bottom of the volume
// backend slot (support/main/MachineTableWatch.cpp): a read of the machine's
// mount table while no table of the test's own is in place fails the test,
// unless a CMachineVolumes says the test is about the machine's table itself.

namespace testsupport
{

// For its scope, the test reads the machine's own mount table on purpose.
class CMachineVolumes
{
public:
    CMachineVolumes();
    ~CMachineVolumes();
    CMachineVolumes(const CMachineVolumes&) = delete;
    CMachineVolumes& operator=(const CMachineVolumes&) = delete;
};

// Whether a CMachineVolumes lives.
bool MachineTableAllowed();

// Puts the watch in place for the rest of the process (once; later calls do
// nothing).
void WatchMachineTable();

} // namespace testsupport
