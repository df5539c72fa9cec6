// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A drive, or a folder on it, in every form the program writes it: the letter
// 'C', the drive name "C:", the root "C:\" that the system calls take, the
// device path "\\.\C:" that names its raw device, and a drive path
// "C:/home/ann": the drive and the names of the folders below its root,
// '/'-separated, bytes as the file system has them. Each form has its parser
// and its printer; the rest of the program neither builds nor takes apart
// these strings itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

class CDriveName
{
public:
    // 'C'; nothing for what is not an upper-case letter.
    static std::optional<CDriveName> FromLetter(char c);
    // "C:" as the program writes it: an upper-case letter and a colon.
    static std::optional<CDriveName> ParseName(std::string_view strText);
    // "C:" or "c:", as an operator types it.
    static std::optional<CDriveName> ParseTypedName(std::string_view strText);
    // "C:", "C:\" or "C:/", in either case.
    static std::optional<CDriveName> ParseRoot(std::string_view strText);
    // "\\.\C:" exactly, with an upper-case letter.
    static std::optional<CDriveName> ParseDevicePath(std::string_view strText);
    // "C:" or "C:/a/b", the letter in either case; "." and empty names are
    // dropped. Nothing for a ".." name, which would leave the folder the path
    // names.
    static std::optional<CDriveName> ParsePath(std::string_view strText);

    char Letter() const { return m_cLetter; }
    // The folders below the root, outermost first; none for the drive itself.
    const std::vector<std::string>& Names() const { return m_names; }
    // The same drive without names.
    CDriveName Drive() const { return CDriveName(m_cLetter); }

    std::string Name() const;       // "C:"
    std::string Root() const;       // "C:\"
    std::string DevicePath() const; // "\\.\C:"
    std::string Path() const;       // "C:" or "C:/a/b"

    bool operator==(const CDriveName&) const = default;

private:
    explicit CDriveName(char cUpper) : m_cLetter(cUpper) {}

    char m_cLetter;
    std::vector<std::string> m_names;
};

} // namespace platform
