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
    EXPECT_EQ(Completions({"ulvo", ""}), "drives image estimate real");
    EXPECT_EQ(Completions({"ulvo", "drives", "--n"}), "--network --network-timeout");
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--l"}), "--log");
    EXPECT_EQ(Completions({"ulvo", "real", "C:", "--n"}), "--network-timeout");
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--n"}), "");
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

} // namespace
} // namespace clitest
