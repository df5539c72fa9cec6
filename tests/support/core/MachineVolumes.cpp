// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/MachineVolumes.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/Volumes.h"

namespace testsupport
{

namespace
{

std::atomic<int> g_nMachineScopes{0};

// The machine's table, passed on to the Linux backend. A read that reaches it
// while it is itself the backend in use came from code that looked at the
// machine's volumes; one that came through a table above it (a memory table
// copying the row of the test's own mount) is that table's business.
class CMachineTableWatch final : public platform::CVolumeForwarder
{
public:
    CMachineTableWatch() : CVolumeForwarder(platform::LinuxVolumeBackend()) {}

    std::vector<platform::MountEntry> MountTable() override
    {
        if (&platform::VolumeBackend() == this && !MachineTableAllowed())
            Complain();
        return Inner().MountTable();
    }

private:
    static void Complain()
    {
        const char* const pszWhat =
            "the test read the machine's own mount table: give it a table of its own "
            "(testsupport::COwnVolumes, platform::CMemoryVolumes, testsupport::CTreeDrive), or "
            "hold a testsupport::CMachineVolumes when the machine's table is what it tests";
        if (::testing::UnitTest::GetInstance()->current_test_info())
        {
            ADD_FAILURE() << pszWhat;
            return;
        }
        // A Qt test: no failure can be recorded from here, on any thread.
        std::fprintf(stderr, "FAIL: %s\n", pszWhat);
        std::abort();
    }

    platform::CScopedVolumeBackend m_installed{*this};
};

} // namespace

CMachineVolumes::CMachineVolumes()
{
    ++g_nMachineScopes;
}

CMachineVolumes::~CMachineVolumes()
{
    --g_nMachineScopes;
}

bool MachineTableAllowed()
{
    return g_nMachineScopes.load() > 0;
}

void WatchMachineTable()
{
    // Never destroyed: threads a test left behind may still ask it at exit.
    [[maybe_unused]] static CMachineTableWatch* const s_pWatch = new CMachineTableWatch;
}

} // namespace testsupport
