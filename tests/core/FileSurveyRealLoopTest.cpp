// The survey over real folders with a loop-device volume mounted inside the
// tree: the mount point is a folder, and nothing below it counts.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include "FileSurveyRealTestSupport.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"
#include "support/core/TreeDrive.h"

namespace
{

TEST_F(FileSurveyReal, VolumeMountedInsideTheTreeIsAFolderButAddsNothing)
{
    const std::string strWhy = testsupport::LoopDevicesUnavailable();
    if (!strWhy.empty())
        GTEST_SKIP() << strWhy;
    testsupport::CLoopVolume volume;
    ASSERT_TRUE(volume.Valid()) << volume.Error();
    ASSERT_EQ(std::system(("mkdir -p '" + volume.MountPoint() + "/data/more' && head -c 9000 " +
                           "/dev/zero > '" + volume.MountPoint() + "/data/more/big'")
                              .c_str()),
              0);
    BuildMixedTree();
    ASSERT_TRUE(m_tree.AddFolder("mnt"));
    const testsupport::CBindMount bind(volume.MountPoint(), m_tree.Path("mnt"));
    ASSERT_TRUE(bind.Mounted()) << bind.Errno();
    // The independent walk does not cross devices either; it lists "mnt" as a folder.
    const Result expected = Reference(m_tree.Root());
    ASSERT_EQ(std::count(expected.folders.begin(), expected.folders.end(),
                         std::pair<std::string, int>{"mnt", 0}),
              1);
    testsupport::CTreeDrive drive(m_tree.Root());
    for (const unsigned nThreads : {1u, 4u})
    {
        SCOPED_TRACE("threads " + std::to_string(nThreads));
        const Result r = Survey(drive.DrivePath(), nThreads);
        ExpectSame(r, expected);
        for (const auto& [name, nLevel] : r.folders)
            EXPECT_TRUE(name != "data" && name != "lost+found") << name;
    }
}

} // namespace
