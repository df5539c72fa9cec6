// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StorePath.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace store
{

// Builds the path from the first base that serves: an absolute XDG_DATA_HOME, an absolute HOME, or
// the password entry of the user. It only forms the string and creates no folder.
std::string DefaultStorePath()
{
    std::string strBase;
    if (const char* p = std::getenv("XDG_DATA_HOME"); p && p[0] == '/')
        strBase = p;
    else
    {
        std::string strHome;
        if (const char* h = std::getenv("HOME"); h && h[0] == '/')
            strHome = h;
        else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
            strHome = pw->pw_dir;
        if (strHome.empty())
            return {};
        strBase = strHome + "/.local/share";
    }
    return strBase + "/ostrevane/results.sqlite";
}

} // namespace store
