// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small JSON writer: members in the order written, so the output keeps the
// documented layout's order. Strings are the program's raw bytes; invalid
// UTF-8 becomes U+FFFD so the output always parses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli
{

class CJsonWriter
{
public:
    CJsonWriter& BeginObject(std::string_view key = {});
    CJsonWriter& EndObject();
    CJsonWriter& BeginArray(std::string_view key = {});
    CJsonWriter& EndArray();

    CJsonWriter& String(std::string_view key, std::string_view value);
    CJsonWriter& Number(std::string_view key, double dValue); // NaN and infinity: null
    CJsonWriter& Integer(std::string_view key, std::int64_t nValue);
    CJsonWriter& Unsigned(std::string_view key, std::uint64_t nValue);
    CJsonWriter& Bool(std::string_view key, bool bValue);
    CJsonWriter& Null(std::string_view key);
    CJsonWriter& OptString(std::string_view key, const std::optional<std::string>& value);
    CJsonWriter& OptUnsigned(std::string_view key, const std::optional<std::uint32_t>& value);
    CJsonWriter& OptBool(std::string_view key, const std::optional<bool>& value);

    // Array elements: pass an empty key.
    const std::string& Text() const { return m_strOut; }

private:
    void Prefix(std::string_view key);

    std::string m_strOut;
    std::vector<bool> m_first; // per open container: nothing written yet
};

// The JSON string literal of raw bytes, quotes included.
std::string JsonQuote(std::string_view text);

} // namespace cli
