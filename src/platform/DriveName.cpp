// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DriveName.h"

namespace platform
{

namespace
{

// Four characters once the escapes are resolved: two backslashes, a dot and a backslash.
constexpr std::string_view kDevicePrefix = "\\\\.\\";

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

char Upper(char c)
{
    // Moves only ASCII letters, whatever the locale: 'c' is 99 - 97 + 65 = 67, 'C'. Other
    // characters pass unchanged, for FromLetter to refuse.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "X:" and what follows it, the letter in either case.
std::optional<CDriveName> DriveOf(std::string_view strText)
{
    // The size test comes first, so strText[1] exists. Text after the colon is not judged here;
    // each parser limits it itself.
    if (strText.size() < 2 || strText[1] != ':')
        return std::nullopt;
    return CDriveName::FromLetter(Upper(strText[0]));
}

} // namespace

std::optional<CDriveName> CDriveName::FromLetter(char c)
{
    if (!IsUpper(c))
        return std::nullopt;
    return CDriveName(c);
}

std::optional<CDriveName> CDriveName::ParseName(std::string_view strText)
{
    // The case is tested before DriveOf, which would raise "c:" to "C:" and accept it.
    if (strText.size() != 2 || !IsUpper(strText[0]))
        return std::nullopt;
    return DriveOf(strText);
}

std::optional<CDriveName> CDriveName::ParseTypedName(std::string_view strText)
{
    if (strText.size() != 2)
        return std::nullopt;
    return DriveOf(strText);
}

std::optional<CDriveName> CDriveName::ParseRoot(std::string_view strText)
{
    // Lets a lone "C" through, which DriveOf then refuses for want of a colon.
    if (strText.size() > 3 || (strText.size() == 3 && strText[2] != '\\' && strText[2] != '/'))
        return std::nullopt;
    return DriveOf(strText);
}

std::optional<CDriveName> CDriveName::ParseDevicePath(std::string_view strText)
{
    // The full length is 4 + 2 = 6, so exactly two characters are left for ParseName.
    if (strText.size() != kDevicePrefix.size() + 2 || strText.substr(0, 4) != kDevicePrefix)
        return std::nullopt;
    return ParseName(strText.substr(kDevicePrefix.size()));
}

std::optional<CDriveName> CDriveName::ParsePath(std::string_view strText)
{
    std::optional<CDriveName> drive = DriveOf(strText);
    if (!drive || (strText.size() > 2 && strText[2] != '/'))
        return std::nullopt;
    std::string_view rest = strText.substr(2);
    // At each turn rest is empty or begins with '/'. "C:/a//b/" yields "a", "", "b" and "", so the
    // names kept are "a" and "b".
    while (!rest.empty())
    {
        rest.remove_prefix(1); // the '/'
        // Without another '/', find gives npos and substr takes all that is left.
        const std::string_view name = rest.substr(0, rest.find('/'));
        rest.remove_prefix(name.size());
        // ".." would leave the folder the path names; "." and empty names add nothing.
        if (name == "..")
            return std::nullopt;
        if (!name.empty() && name != ".")
            drive->m_names.emplace_back(name);
    }
    return drive;
}

std::string CDriveName::Name() const
{
    return {m_cLetter, ':'};
}

std::string CDriveName::Root() const
{
    return {m_cLetter, ':', '\\'};
}

std::string CDriveName::DevicePath() const
{
    return std::string(kDevicePrefix) + Name();
}

std::string CDriveName::Path() const
{
    // The drive alone prints without a slash, so "C:/" parsed by ParsePath comes back as "C:".
    std::string s = Name();
    for (const std::string& strName : m_names)
        (s += '/') += strName;
    return s;
}

} // namespace platform
