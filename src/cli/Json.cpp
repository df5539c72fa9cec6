// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "platform/ShownName.h"

namespace cli
{

// Goes through the text one code point at a time, and each branch moves i on by at least one byte,
// so the loop ends on malformed input too. Empty text gives just the two quotes.
std::string JsonQuote(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c)
        {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        default:
            break;
        }
        char32_t cp = 0;
        const std::size_t n = platform::DecodeUtf8(text, i, &cp);
        // Only one byte is skipped, so decoding picks up again at the very next one: the bytes ff
        // 41 become U+FFFD and then A.
        if (n == 0)
        {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        // Controls, and what turns the text around it, escaped: the name stays
        // whole for a reader of the JSON, and a terminal showing it is safe.
        if (platform::IsHiddenControl(cp))
        {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", static_cast<unsigned>(cp));
            out += sz;
            i += n;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    out += '"';
    return out;
}

// Runs before each value and each opening bracket and writes the comma and the key. The flag on
// top of m_first is true until the innermost container gets its first member: a gets no comma, b
// after it does. At the top level the stack is empty and no comma is written. An empty key writes
// the value alone, as arrays need.
void CJsonWriter::Prefix(std::string_view key)
{
    if (!m_first.empty())
    {
        if (!m_first.back())
            m_strOut += ',';
        m_first.back() = false;
    }
    if (!key.empty())
    {
        m_strOut += JsonQuote(key);
        m_strOut += ':';
    }
}

CJsonWriter& CJsonWriter::BeginObject(std::string_view key)
{
    // Has to come before the push: the comma and the key belong to the enclosing container, whose
    // flag is still on top here.
    Prefix(key);
    m_strOut += '{';
    m_first.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndObject()
{
    m_strOut += '}';
    // Needs an open container, since popping an empty vector is undefined. The parent's flag was
    // cleared when this container began, so the next sibling gets its comma.
    m_first.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::BeginArray(std::string_view key)
{
    Prefix(key);
    m_strOut += '[';
    // The stack does not record whether an object or an array is open, so the caller must close
    // each with the matching End call.
    m_first.push_back(true);
    return *this;
}

CJsonWriter& CJsonWriter::EndArray()
{
    m_strOut += ']';
    m_first.pop_back();
    return *this;
}

CJsonWriter& CJsonWriter::String(std::string_view key, std::string_view value)
{
    Prefix(key);
    m_strOut += JsonQuote(value);
    return *this;
}

CJsonWriter& CJsonWriter::Number(std::string_view key, double dValue)
{
    // Returns before Prefix, because Null calls it itself; calling it twice would write the key
    // twice.
    if (!std::isfinite(dValue))
        return Null(key);
    Prefix(key);
    // The shortest text that reads back as the same double.
    char sz[64];
    const auto r = std::to_chars(sz, sz + sizeof sz, dValue);
    // to_chars adds no terminating zero, so the end comes from r.ptr.
    m_strOut.append(sz, r.ptr);
    return *this;
}

CJsonWriter& CJsonWriter::Integer(std::string_view key, std::int64_t nValue)
{
    Prefix(key);
    m_strOut += std::to_string(nValue);
    return *this;
}

CJsonWriter& CJsonWriter::Unsigned(std::string_view key, std::uint64_t nValue)
{
    Prefix(key);
    m_strOut += std::to_string(nValue);
    return *this;
}

CJsonWriter& CJsonWriter::Bool(std::string_view key, bool bValue)
{
    Prefix(key);
    m_strOut += bValue ? "true" : "false";
    return *this;
}

CJsonWriter& CJsonWriter::Null(std::string_view key)
{
    Prefix(key);
    m_strOut += "null";
    return *this;
}

CJsonWriter& CJsonWriter::OptString(std::string_view key, const std::optional<std::string>& value)
{
    // An unknown value is written as null rather than left out, so the member is present either
    // way.
    return value ? String(key, *value) : Null(key);
}

CJsonWriter& CJsonWriter::OptUnsigned(std::string_view key,
                                      const std::optional<std::uint32_t>& value)
{
    return value ? Unsigned(key, *value) : Null(key);
}

CJsonWriter& CJsonWriter::OptBool(std::string_view key, const std::optional<bool>& value)
{
    // Tests whether there is a value, not what it is: a known false is written as false, not null.
    return value ? Bool(key, *value) : Null(key);
}

} // namespace cli
