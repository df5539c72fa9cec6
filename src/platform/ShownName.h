// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names from a file system (files, folders, mount points, link targets) as
// they may be shown to a person, on a terminal or in the window. A name is
// any bytes but '/' and NUL, so one made by another user can hold what a
// terminal takes as a command (C0 and C1 controls, in their one-byte and
// their UTF-8 forms) or what turns the text around it (the bidirectional
// embeddings, overrides and isolates), and show a different name, or none.
// Each such character, and each byte that is not part of a valid UTF-8
// character, is shown as '?'. The bytes themselves stay as they are wherever
// the name is used to open something.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform
{

// The length of the valid UTF-8 character at s[i] and its code point in
// *pCp; 0 when the bytes there are not one (overlong, a surrogate, past
// U+10FFFF, cut short).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* pCp);

// Whether the code point is one ShownName replaces: C0 and DEL, C1 (U+0080 to
// U+009F), the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), and the line
// and paragraph separators (U+2028, U+2029), which break a line as LF does.
bool IsHiddenControl(char32_t cp);

// The name with every such character and every invalid byte as '?'.
std::string ShownName(std::string_view name);

// The same, at most nMax bytes (at least 4): a longer one is cut on a
// character boundary and ends in "...".
std::string ShownName(std::string_view name, std::size_t nMax);

} // namespace platform
