// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux listing backend beside a real loop-device volume: a volume
// mounted inside a folder is listed as a folder but never entered.
#include <cerrno>
#include <gtest/gtest.h>
#include <map>
#include <string>

#include "ListingTestSupport.h"
#include "platform/Listing.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"
#include "support/core/TreeDrive.h"

namespace
{

TEST_F(LinuxListing, VolumeMountedInsideIsListedAsFolderButNeverEntered)
{
    LOOP_VOLUME_OR_SKIP(volume);
    ASSERT_TRUE(m_tree.AddFolder("mnt") && m_tree.AddFile("own", 7));
    const testsupport::CBindMount bind(volume.MountPoint(), m_tree.Path("mnt"));
    ASSERT_TRUE(bind.Mounted()) << bind.Errno();
    testsupport::CTreeDrive drive(m_tree.Root());
    platform::IListingBackend& backend = platform::LinuxListingBackend();
    int nErr = 0;
    const platform::FolderHandle h = backend.OpenFolder(drive.DrivePath(), &nErr);
    ASSERT_NE(h, platform::kInvalidFolder);
    std::map<std::string, Seen> seen;
    EXPECT_TRUE(List(h, &seen));
    EXPECT_TRUE(seen.count("mnt") && seen["mnt"].bFolder);
    EXPECT_EQ(backend.OpenSubFolder(h, "mnt", &nErr), platform::kInvalidFolder);
    EXPECT_EQ(nErr, EXDEV);
    backend.CloseFolder(h);
    nErr = 0;
    EXPECT_EQ(backend.OpenFolder(drive.DrivePath("mnt/lost+found"), &nErr),
              platform::kInvalidFolder);
    EXPECT_EQ(nErr, EXDEV);
}

} // namespace
