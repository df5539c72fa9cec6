// SPDX-License-Identifier: GPL-3.0-or-later
// The drive name in each of its forms: what each parser takes and refuses,
// what each printer writes, and native paths looked up as drive paths.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/DriveName.h"
#include "platform/MemoryVolumes.h"
#include "platform/Volumes.h"

using platform::CDriveName;

namespace
{

using Parser = std::optional<CDriveName> (*)(std::string_view);

// One row of the parse table. All the parsers share one signature, so a plain function pointer
// lets a single test body run every form.
struct ParseCase
{
    const char* pszForm;
    Parser parse;
    std::string strText;
    const char* pszPath; // what the parse gives as a drive path; nullptr: refused
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing row would be shown as raw bytes instead of its form and text.
void PrintTo(const ParseCase& c, std::ostream* pOut)
{
    *pOut << c.pszForm << " \"" << c.strText << "\"";
}

class DriveNameParse : public ::testing::TestWithParam<ParseCase>
{
};

// Runs once per table row. A row passes either by being refused or by giving exactly the drive
// path it lists, so rewriting is checked too: "c:\" as a root has to come back as "C:".
TEST_P(DriveNameParse, TakesItsFormAndRefusesTheRest)
{
    const std::optional<CDriveName> drive = GetParam().parse(GetParam().strText);
    if (!GetParam().pszPath)
    {
        // The streamed text is evaluated only when the expectation fails, which is when a drive is
        // present, so the dereference never meets an empty optional.
        EXPECT_FALSE(drive) << drive->Path();
        return;
    }
    // ASSERT rather than EXPECT: it leaves the test before the next line would dereference an
    // empty result.
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Path(), GetParam().pszPath);
}

const ParseCase kParseCases[] = {
    // The name as the program writes it, and as an operator types it.
    {"name", &CDriveName::ParseName, "C:", "C:"},
    {"name", &CDriveName::ParseName, "Z:", "Z:"},
    {"name", &CDriveName::ParseName, "c:", nullptr},
    {"name", &CDriveName::ParseName, "C", nullptr},
    {"name", &CDriveName::ParseName, "C:\\", nullptr},
    {"name", &CDriveName::ParseName, "1:", nullptr},
    {"name", &CDriveName::ParseName, "", nullptr},
    {"typed name", &CDriveName::ParseTypedName, "d:", "D:"},
    {"typed name", &CDriveName::ParseTypedName, "D:", "D:"},
    {"typed name", &CDriveName::ParseTypedName, "D", nullptr},
    {"typed name", &CDriveName::ParseTypedName, "DD:", nullptr},
    {"typed name", &CDriveName::ParseTypedName, "@:", nullptr},
    {"typed name", &CDriveName::ParseTypedName, "\xc3\xa9:", nullptr},
    // Roots for the system calls.
    {"root", &CDriveName::ParseRoot, "C:", "C:"},
    {"root", &CDriveName::ParseRoot, "c:\\", "C:"},
    {"root", &CDriveName::ParseRoot, "E:/", "E:"},
    {"root", &CDriveName::ParseRoot, "C:\\x", nullptr},
    {"root", &CDriveName::ParseRoot, "CC:", nullptr},
    {"root", &CDriveName::ParseRoot, "?:\\", nullptr},
    {"root", &CDriveName::ParseRoot, "C", nullptr},
    // Device paths, exactly as the records hold them.
    {"device path", &CDriveName::ParseDevicePath, "\\\\.\\C:", "C:"},
    {"device path", &CDriveName::ParseDevicePath, "\\\\.\\c:", nullptr},
    {"device path", &CDriveName::ParseDevicePath, "\\\\.\\C:\\", nullptr},
    {"device path", &CDriveName::ParseDevicePath, "\\\\.\\C", nullptr},
    {"device path", &CDriveName::ParseDevicePath, "//./C:", nullptr},
    {"device path", &CDriveName::ParseDevicePath, "C:", nullptr},
    {"device path", &CDriveName::ParseDevicePath, "/dev/null", nullptr},
    // Drive paths: names as bytes, "." and empty names dropped, ".." refused.
    {"path", &CDriveName::ParsePath, "C:", "C:"},
    {"path", &CDriveName::ParsePath, "c:/home/ann", "C:/home/ann"},
    {"path", &CDriveName::ParsePath, "D:/", "D:"},
    {"path", &CDriveName::ParsePath, "D://a/./b//", "D:/a/b"},
    {"path", &CDriveName::ParsePath, "D:/with blank/\xff\x01/tab\t",
     "D:/with blank/\xff\x01/tab\t"},
    {"path", &CDriveName::ParsePath, "D:/a\\b", "D:/a\\b"},
    {"path", &CDriveName::ParsePath, "D:/a/../b", nullptr},
    {"path", &CDriveName::ParsePath, "D:/..", nullptr},
    {"path", &CDriveName::ParsePath, "D:..", nullptr},
    {"path", &CDriveName::ParsePath, "D:a", nullptr},
    {"path", &CDriveName::ParsePath, "/home/ann", nullptr},
    {"path", &CDriveName::ParsePath, "", nullptr},
};

// Rows are numbered by position in the test names, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Forms, DriveNameParse, ::testing::ValuesIn(kParseCases));

TEST(DriveName, EveryFormPrintsWhatItsParserTakesBack)
{
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        const std::optional<CDriveName> drive = CDriveName::FromLetter(c);
        ASSERT_TRUE(drive) << c;
        EXPECT_EQ(drive->Letter(), c);
        EXPECT_EQ(drive->Name(), std::string(1, c) + ":");
        EXPECT_EQ(drive->Root(), std::string(1, c) + ":\\");
        EXPECT_EQ(drive->DevicePath(), std::string("\\\\.\\") + c + ":");
        // Comparing with the optional itself checks both that the parser accepts the text and that
        // it yields an equal drive.
        EXPECT_EQ(CDriveName::ParseName(drive->Name()), drive);
        EXPECT_EQ(CDriveName::ParseRoot(drive->Root()), drive);
        EXPECT_EQ(CDriveName::ParseDevicePath(drive->DevicePath()), drive);
        EXPECT_EQ(CDriveName::ParsePath(drive->Path()), drive);
    }
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so they catch a range check that is off
    // by one. The failure message prints the number because '\0' has no visible form.
    for (const char c : {'a', '@', '[', '0', '\0'})
        EXPECT_FALSE(CDriveName::FromLetter(c)) << int(c);

    const std::optional<CDriveName> folder = CDriveName::ParsePath("F:/srv/data/x y");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Names(), (std::vector<std::string>{"srv", "data", "x y"}));
    EXPECT_EQ(CDriveName::ParsePath(folder->Path()), folder);
    // Drive() drops the folder names, and the device path leaves them out as well. Equality does
    // count them, so F: and F:/srv/data/x y differ despite the shared letter.
    EXPECT_EQ(folder->Drive().Path(), "F:");
    EXPECT_EQ(folder->DevicePath(), "\\\\.\\F:");
    EXPECT_FALSE(folder->Drive() == *folder);
}

// A native path is named by the volume that holds it: the one with the
// longest mount point, or the one given, below whose mount point it must lie.
TEST(DriveName, NativePathsBecomeDrivePathsOfTheVolumeThatHoldsThem)
{
    // Three nested mounts, which the cases below expect as C:, D: and E: in row order. The table
    // is set up before the refresh, and the lookups follow both.
    const platform::CMemoryVolumes volumes("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                           "2 1 8:2 / /mnt/d rw - ext4 /dev/sda2 rw\n"
                                           "3 2 8:3 / /mnt/d/inner rw - ext4 /dev/sda3 rw\n");
    platform::RefreshVolumes();
    // Mount points match by whole names, so /mnt/dx belongs to "/" and not to /mnt/d. Dots are
    // resolved before the volume is chosen: /mnt/d/inner/../z becomes /mnt/d/z and lands on D:,
    // not E:. Relative and empty paths are on no volume.
    const struct
    {
        const char* pszNative;
        const char* pszPath;  // nullptr: on no volume
        const char* pszMount; // the volume found
    } cases[] = {
        {"/", "C:", "/"},
        {"/home/ann", "C:/home/ann", "/"},
        {"/mnt/dx", "C:/mnt/dx", "/"},
        {"/mnt/d", "D:", "/mnt/d"},
        {"/mnt/d/", "D:", "/mnt/d"},
        {"/mnt/d/x/../y/./z", "D:/y/z", "/mnt/d"},
        {"/mnt/d/inner/z", "E:/z", "/mnt/d/inner"},
        {"/mnt/d/inner/../z", "D:/z", "/mnt/d"},
        {"mnt/d", nullptr, ""},
        {"", nullptr, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszNative);
        // Declared inside the loop so that each case starts with a fresh volume; a refused path
        // must then leave the mount point empty.
        platform::VolumeInfo volume;
        const std::optional<CDriveName> path = platform::DrivePathOf(c.pszNative, &volume);
        EXPECT_EQ(path ? path->Path() : std::string("(none)"), c.pszPath ? c.pszPath : "(none)");
        EXPECT_EQ(volume.strMountPoint, c.pszMount);
    }

    const std::optional<platform::VolumeInfo> d = platform::FindVolume('D');
    ASSERT_TRUE(d);
    // With the volume given, a deeper mount is not considered: the same path is E:/z when looked
    // up by DrivePathOf, but D:/inner/z below D:.
    EXPECT_EQ(platform::DrivePathBelow("/mnt/d/inner/z", *d)->Path(), "D:/inner/z");
    EXPECT_EQ(platform::DrivePathBelow("/mnt/d/../d/a", *d)->Path(), "D:/a");
    // Refused in turn: a sibling that only shares leading characters, a parent of the mount point,
    // and a relative path.
    EXPECT_FALSE(platform::DrivePathBelow("/mnt/dx/a", *d));
    EXPECT_FALSE(platform::DrivePathBelow("/mnt", *d));
    EXPECT_FALSE(platform::DrivePathBelow("mnt/d/a", *d));
}

} // namespace
