// SPDX-License-Identifier: GPL-3.0-or-later
// Names as a terminal or the window shows them: what controls a terminal or
// turns text around becomes '?', everything else stays as it is.
#include <gtest/gtest.h>
#include <string>

#include "platform/ShownName.h"

namespace
{

TEST(ShownName, ControlsAndReorderingBecomeQuestionMarks)
{
    // Some literals are split after an escape because \x takes every hex digit that follows:
    // unsplit, "\x9b2J" would be read as the single value 9b2.
    const struct
    {
        const char* pszWhat;
        // A std::string can carry a zero byte; the NUL case passes the length 3, as the text would
        // otherwise end after the "a".
        std::string raw;
        std::string shown;
    } kCases[] = {
        {"plain", "report 2024.txt", "report 2024.txt"},
        {"UTF-8 letters", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x92\xbe",
         "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x92\xbe"},
        {"C0 and DEL", "a\nb\tc\x1b[2Jd\x7f", "a?b?c?[2Jd?"},
        {"NUL", std::string("a\0b", 3), "a?b"},
        {"C1 as one byte",
         "a\x9b"
         "2Jb\x85",
         "a?2Jb?"},
        {"C1 in UTF-8",
         "a\xc2\x9b"
         "2Jb\xc2\x80\xc2\x9f",
         "a?2Jb??"},
        {"no-break space, just past C1",
         "a\xc2\xa0"
         "b",
         "a\xc2\xa0"
         "b"},
        {"right-to-left override", "invoice\xe2\x80\xaetxt.exe", "invoice?txt.exe"},
        {"embeddings and pop",
         "\xe2\x80\xaa"
         "a\xe2\x80\xab"
         "b\xe2\x80\xac",
         "?a?b?"},
        {"left-to-right override",
         "\xe2\x80\xad"
         "x",
         "?x"},
        {"isolates",
         "\xe2\x81\xa6"
         "a\xe2\x81\xa7"
         "b\xe2\x81\xa8"
         "c\xe2\x81\xa9",
         "?a?b?c?"},
        {"marks",
         "\xe2\x80\x8e"
         "a\xe2\x80\x8f"
         "b\xd8\x9c",
         "?a?b?"},
        {"line and paragraph separators",
         "a\xe2\x80\xa8"
         "b\xe2\x80\xa9",
         "a?b?"},
        {"neighbours kept", "\xe2\x80\xaf\xe2\x81\xa0\xe2\x81\xaa",
         "\xe2\x80\xaf\xe2\x81\xa0\xe2\x81\xaa"},
        {"Latin-1 byte", "caf\xe9", "caf?"},
        {"cut sequence", "x\xe2\x80", "x??"},
        {"overlong slash", "\xc0\xaf", "??"},
        {"surrogate", "\xed\xa0\x80", "???"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(platform::ShownName(c.raw), c.shown) << c.pszWhat;
}

TEST(ShownName, ACutFallsBetweenCharacters)
{
    const struct
    {
        std::string raw;
        // Counts bytes and includes the dots: 11 bytes at limit 10 keep 7 and add "...", while
        // exactly 10 bytes stay whole. The limit of 6 keeps 3, "a" and two replaced escapes.
        std::size_t nMax;
        std::string shown;
    } kCases[] = {
        {"short.bin", 24, "short.bin"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghijk", 10, "abcdefg..."},
        // "é" takes bytes 6 and 7: a cut after byte 7 would split it.
        {"abcdef\xc3\xa9xyz", 10, "abcdef..."},
        {"a\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b", 6, "a??..."},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(platform::ShownName(c.raw, c.nMax), c.shown) << c.raw;
}

} // namespace
