// SPDX-License-Identifier: GPL-3.0-or-later
// The ulvo program itself, without a volume: its help, version and manual
// page, and what bash completion offers.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Completion.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "UlvoProcess.h"

namespace fs = std::filesystem;

namespace clitest
{
namespace
{

TEST(UlvoProgram, HelpVersionAndManualPage)
{
    const CProcessResult help = RunUlvo({"--help"});
    EXPECT_EQ(help.nExitCode, 0);
    EXPECT_EQ(help.strErr, "");
    for (const char* psz :
         {"Usage: ulvo COMMAND", "  drives ", "  image VOLUME", "  estimate VOLUME",
          "  real VOLUME [FOLDER]...", "by its mount point (/srv/data) or by its device", "--json",
          "--log FILE",
          "Exit status:", "  6    the result could not be written to standard output"})
        EXPECT_NE(help.strOut.find(psz), std::string::npos) << psz;
    const CProcessResult version = RunUlvo({"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.strOut.rfind("ulvo (Ostrevane) ", 0), 0u) << version.strOut;
    // The GNU layout: the name and version, then the copyright and the licence.
    EXPECT_NE(version.strOut.find("\nCopyright (C) "), std::string::npos) << version.strOut;
    EXPECT_NE(version.strOut.find("\nLicense GPLv3+: GNU GPL version 3 or later"), std::string::npos)
        << version.strOut;

    const std::string strMan = testsupport::ReadWholeFile(ULVO_MAN_PAGE);
    EXPECT_NE(strMan.find(".TH ULVO \"1\""), std::string::npos) << strMan.substr(0, 200);
    EXPECT_NE(strMan.find("estimate VOLUME"), std::string::npos);
    EXPECT_NE(strMan.find("/dev/sdb1"), std::string::npos);
    EXPECT_NE(strMan.find("Exit status"), std::string::npos);
    EXPECT_NE(strMan.find("the result could not be written to standard output"), std::string::npos);
}

TEST(UlvoProgram, BashCompletesCommandsOptionsAndDrives)
{
    const testsupport::COwnVolumes own; // ulvo drives, for the completion, lists C: alone
    EXPECT_EQ(Completions({"ulvo", "e"}), "estimate");
    EXPECT_EQ(Completions({"ulvo", ""}),
              "drives image estimate real history compare import report");
    EXPECT_EQ(Completions({"ulvo", "history", "--s"}), "--since --store");
    EXPECT_EQ(Completions({"ulvo", "history", "--test", "r"}), "real");
    EXPECT_EQ(Completions({"ulvo", "drives", "--n"}), "--network --network-timeout");
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--l"}), "--log");
    EXPECT_EQ(Completions({"ulvo", "real", "C:", "--n"}), "--no-store --network-timeout");
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--n"}), "--no-store") << "no --network";
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--si"}), "--size");
    EXPECT_EQ(Completions({"ulvo", "estimate", "C:", "--si"}), "") << "--size is the image's";
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--size", "1"}), "1G 16G");
    EXPECT_EQ(Completions({"ulvo", "image", "--size", "8G", "C"}), "C:");
    // The option's value is a number, and the word after it is no volume.
    EXPECT_EQ(Completions({"ulvo", "drives", "--network-timeout", ""}), "");
    EXPECT_EQ(Completions({"ulvo", "real", "--network-timeout", "2", "C"}), "C:");
    // Volumes come from 'ulvo drives': C:, mounted at /, is always there.
    EXPECT_EQ(Completions({"ulvo", "image", "C"}), "C:");
    EXPECT_NE((" " + Completions({"ulvo", "estimate", "/"}) + " ").find(" / "), std::string::npos);
    // The Real test's first name may be a folder as well; later ones are folders.
    EXPECT_NE((" " + Completions({"ulvo", "real", "/us"}) + " ").find(" /usr "), std::string::npos);
    EXPECT_EQ(Completions({"ulvo", "real", "C:", "/us"}), "/usr");
}

// Folders named from a drive complete below that drive's mount point, and the
// raw tests are offered only the drives that have a block device. The drives
// come from a stand-in `ulvo drives` that lists the test's own folders.
TEST(UlvoProgram, BashCompletesFoldersOfTheNamedDriveAndRawTestsOnlyOnDevices)
{
    const testsupport::CTempTree tree;
    ASSERT_TRUE(tree.Valid());
    ASSERT_TRUE(tree.AddFolder("disk/small/a"));
    ASSERT_TRUE(tree.AddFolder("disk/smart"));
    ASSERT_TRUE(tree.AddFolder("disk/srv"));
    ASSERT_TRUE(tree.AddFolder("share/data"));
    ASSERT_TRUE(tree.AddFolder("bin"));
    const std::string strDisk = tree.Path("disk"), strShare = tree.Path("share");
    ASSERT_TRUE(tree.AddText(
        "bin/ulvo",
        "#!/bin/sh\n"
        "cat <<'EOF'\n"
        "C:    (Capacity:100.00GB  Free space:50.00GB)    /  [/dev/vda1 ext4]\n"
        "E:    (Capacity:1.00GB  Free space:0.50GB)    " + strDisk + "  [/dev/loop7 ext4]\n"
        "F:    (Capacity:2.00GB  Free space:1.00GB)    " + strShare + "  [ann@server:/srv fuse.sshfs]\n"
        "EOF\n"));
    ASSERT_EQ(fs::status(tree.Path("bin/ulvo")).type(), fs::file_type::regular);
    fs::permissions(tree.Path("bin/ulvo"), fs::perms::owner_exec, fs::perm_options::add);
    const std::string strBin = tree.Path("bin");

    struct Case
    {
        std::vector<std::string> words;
        std::string strOffers;
    };
    const Case cases[] = {
        // Not the root file system's /srv, /sbin: E:'s own folders.
        {{"ulvo", "real", "E:", "E:/s"}, "E:/small E:/smart E:/srv"},
        {{"ulvo", "real", "E:", "E:/sm"}, "E:/small E:/smart"},
        {{"ulvo", "real", "E:/sma"}, "E:/small E:/smart"},
        {{"ulvo", "real", "E:", "E:/small/"}, "E:/small/a"},
        {{"ulvo", "real", "F:", "F:/d"}, "F:/data"},
        {{"ulvo", "real", "E:", "G:/x"}, ""},
        // The share has no block device: only real may name it.
        {{"ulvo", "image", ""}, "C: E: / " + strDisk},
        {{"ulvo", "estimate", "F"}, ""},
        {{"ulvo", "real", "F"}, "F:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Completions(c.words, strBin), c.strOffers) << c.words.back();
}

} // namespace
} // namespace clitest
