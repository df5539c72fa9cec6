// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The report to hand on: one self-contained HTML page (styles and SVG charts
// inline, no script, nothing fetched), per host and volume the latest run of
// each test with its figures and tape answers, the rate over time, the tape
// chart of the volume's latest run and a summary line per host.

#include <cstdio>
#include <string>
#include <vector>

#include "store/ResultStore.h"

namespace store
{

struct CHostSummaryInput
{
    double dBytesPerSecond = -1; // the slowest latest rate of the host's volumes
    std::vector<CTapeAnswer> tape;
};

// "keeps LTO-5, LTO-6 streaming; stops and starts an LTO-7 below 300 MB/s".
std::string HostSummary(const CHostSummaryInput& in);

// Writes the page to out (streamed host by host, so memory stays flat).
bool WriteHtmlReport(CResultStore& store, std::FILE* out, const std::string& strTitle,
                     std::string* pWhy);

} // namespace store
