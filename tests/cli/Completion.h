// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What ulvo's bash completion offers for a command line whose last word is
// being typed, with the built ulvo first on the path.

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "UlvoProcess.h"

namespace clitest
{

// strUlvoDir, when given, is the folder whose `ulvo` the completion calls
// (a stand-in that prints a listing of the test's own).
inline std::string Completions(const std::vector<std::string>& words,
                               const std::string& strUlvoDir = "")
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
                                  "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string strDir =
        strUlvoDir.empty() ? std::filesystem::path(UlvoPath()).parent_path().string() : strUlvoDir;
    CProcessOptions options;
    options.bOwnEnvironment = true;
    options.environment = {"PATH=" + strDir + ":/usr/bin:/bin"};
    const CProcessResult r = RunProcess("/bin/bash", {"--norc", "-c", strScript}, options);
    EXPECT_EQ(r.nExitCode, 0) << Describe(r);
    // One offer a line (a mount point may hold blanks), joined by blanks.
    std::string strOffers;
    for (std::size_t b = 0, e; b < r.strOut.size(); b = e + 1)
    {
        e = r.strOut.find('\n', b);
        if (e == std::string::npos)
            e = r.strOut.size();
        if (e > b)
            strOffers += (strOffers.empty() ? "" : " ") + r.strOut.substr(b, e - b);
    }
    return strOffers;
}

} // namespace clitest
