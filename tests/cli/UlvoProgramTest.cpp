// The ulvo program itself, without a volume: its help, version and manual
// page, and what bash completion offers.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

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
    for (const char* psz : {"Usage: ulvo COMMAND", "  drives ", "  image DRIVE", "  estimate DRIVE",
                            "  real DRIVE [FOLDER]...", "--json", "--log FILE", "Exit status:",
                            "  6    the result could not be written to standard output"})
        EXPECT_NE(help.strOut.find(psz), std::string::npos) << psz;
    const CProcessResult version = RunUlvo({"--version"});
    EXPECT_EQ(version.nExitCode, 0);
    EXPECT_EQ(version.strOut.rfind("ulvo (Ostrevane) ", 0), 0u) << version.strOut;

    const std::string strMan = testsupport::ReadWholeFile(ULVO_MAN_PAGE);
    EXPECT_NE(strMan.find(".TH ULVO \"1\""), std::string::npos) << strMan.substr(0, 200);
    EXPECT_NE(strMan.find("estimate DRIVE"), std::string::npos);
    EXPECT_NE(strMan.find("Exit status"), std::string::npos);
    EXPECT_NE(strMan.find("the result could not be written to standard output"), std::string::npos);
}

// What bash completion offers for a command line whose last word is being typed.
std::string Completions(const std::vector<std::string>& words)
{
    std::string strWords;
    for (const std::string& w : words)
        strWords += " '" + w + "'";
    const std::string strScript = "source '" ULVO_COMPLETION "'\n"
                                  "COMP_WORDS=(" +
                                  strWords +
                                  ")\n"
                                  "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                  "_ulvo\n"
                                  "echo \"${COMPREPLY[*]}\"\n";
    const std::string strDir = fs::path(clitest::UlvoPath()).parent_path().string();
    CProcessOptions options;
    options.bOwnEnvironment = true;
    options.environment = {"PATH=" + strDir + ":/usr/bin:/bin"};
    const CProcessResult r = clitest::RunProcess("/bin/bash", {"--norc", "-c", strScript}, options);
    EXPECT_EQ(r.nExitCode, 0) << Describe(r);
    return r.strOut.substr(0, r.strOut.find('\n'));
}

TEST(UlvoProgram, BashCompletesCommandsOptionsAndDrives)
{
    EXPECT_EQ(Completions({"ulvo", "e"}), "estimate");
    EXPECT_EQ(Completions({"ulvo", ""}), "drives image estimate real");
    EXPECT_EQ(Completions({"ulvo", "drives", "--n"}), "--network");
    EXPECT_EQ(Completions({"ulvo", "image", "C:", "--l"}), "--log");
    EXPECT_EQ(Completions({"ulvo", "real", "C:", "--n"}), "");
    // Drive names come from 'ulvo drives': C: is always there.
    EXPECT_EQ(Completions({"ulvo", "image", "C"}), "C:");
}

} // namespace
} // namespace clitest
