// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ShownName.h"

#include <cstdint>

namespace platform
{
// The length of the valid UTF-8 character at s[i] and its code point in
// *pCp; 0 when the bytes there are not one (overlong, a surrogate, past
// U+10FFFF, cut short).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t* pCp)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    char32_t cp = 0;
    if (c < 0x80)
    {
        *pCp = c;
        return 1;
    }
    if (c >= 0xc2 && c <= 0xdf)
        n = 2, cp = c & 0x1f;
    else if (c >= 0xe0 && c <= 0xef)
        n = 3, cp = c & 0x0f;
    else if (c >= 0xf0 && c <= 0xf4)
        n = 4, cp = c & 0x07;
    else
        return 0;
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
    {
        if ((b(i + k) & 0xc0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    *pCp = cp;
    return n;
}


bool IsHiddenControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e ||
           cp == 0x200f || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202a && cp <= 0x202e) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

std::string ShownName(std::string_view name)
{
    std::string s;
    s.reserve(name.size());
    for (std::size_t i = 0; i < name.size();)
    {
        char32_t cp = 0;
        const std::size_t n = DecodeUtf8(name, i, &cp);
        if (n == 0 || IsHiddenControl(cp))
        {
            s += '?';
            i += n == 0 ? 1 : n;
            continue;
        }
        s.append(name.substr(i, n));
        i += n;
    }
    return s;
}

std::string ShownName(std::string_view name, std::size_t nMax)
{
    std::string s = ShownName(name);
    if (nMax < 4 || s.size() <= nMax)
        return s;
    // What ShownName gives is valid UTF-8: back up over continuation bytes.
    std::size_t nCut = nMax - 3;
    while (nCut > 0 && (static_cast<unsigned char>(s[nCut]) & 0xc0) == 0x80)
        --nCut;
    return s.substr(0, nCut) + "...";
}

} // namespace platform
