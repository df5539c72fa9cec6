// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small SVG charts for the report, written as text: no script, no font or
// picture from elsewhere, so the page stays whole offline and on paper.

#include <string>
#include <vector>

#include "store/RunObject.h"

namespace store
{

struct CRatePoint
{
    std::string strTime; // ISO 8601, UTC
    double dMBps = 0;    // MB of 1,048,576 bytes per second
};

// The rate of one test on one volume over time, oldest first: a line with a
// dot per run, the highest rate and the first and last dates written on it.
std::string RateChartSvg(const std::vector<CRatePoint>& points, int nWidth = 320,
                         int nHeight = 90);

// The tape chart of one run: a bar per generation at its native rate, green
// where the run's rate keeps it streaming and red where it is too slow, and
// a line at the run's rate (all in decimal MB/s).
std::string TapeChartSvg(double dBytesPerSecond, const std::vector<CTapeAnswer>& tape,
                         int nWidth = 320);

// Text for HTML and SVG: & < > " escaped.
std::string Escaped(const std::string& s);

} // namespace store
