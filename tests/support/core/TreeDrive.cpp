// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/TreeDrive.h"

namespace testsupport
{

namespace
{

// Mount points in mountinfo escape blanks and backslashes as octal.
std::string EscapeMountPoint(const std::string& s)
{
    std::string out;
    for (const char c : s)
    {
        // The backslash is escaped too, so a folder whose name really holds \040 becomes \134040
        // and is not read back as a blank.
        switch (c)
        {
        case ' ':
            out += "\\040";
            break;
        case '\t':
            out += "\\011";
            break;
        case '\n':
            out += "\\012";
            break;
        case '\\':
            out += "\\134";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

CTreeDrive::CTreeDrive(const std::string& strFolder)
    : m_volumes("20 1 254:0 / " + EscapeMountPoint(strFolder) +
                " rw - ext4 /dev/ostrevane-tree rw\n")
{
    // The table in m_volumes is in place before this body runs; the refresh comes before the
    // lookup, which takes the folder unescaped.
    platform::RefreshVolumes();
    m_cLetter = platform::LetterForMountPoint(strFolder);
}

std::string CTreeDrive::DrivePath(const std::string& strRelative) const
{
    // Braces make a string of these two characters; parentheses would mean a count and a fill
    // character.
    std::string s{m_cLetter, ':'};
    if (!strRelative.empty())
        s += "/" + strRelative;
    return s;
}

} // namespace testsupport
