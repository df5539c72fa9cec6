// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The units the reports count in: a KB is 1,024 bytes, an MB 1,048,576 bytes
// and a GB 1,024 MB, and a rate in MB/s is in those MB. The tape drives'
// native rates alone are in decimal MB.

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::int64_t kReportKB = 1024;
inline constexpr std::int64_t kReportMB = 1024 * kReportKB;
inline constexpr std::int64_t kReportGB = 1024 * kReportMB;

// Bytes per second of one decimal MB/s.
inline constexpr double kDecimalMB = 1000000.0;

// 26214400 as "26,214,400".
inline std::string GroupedDigits(std::uint64_t n)
{
    std::string s = std::to_string(n);
    for (auto i = static_cast<std::ptrdiff_t>(s.size()) - 3; i > 0; i -= 3)
        s.insert(static_cast<std::size_t>(i), 1, ',');
    return s;
}
