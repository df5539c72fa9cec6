// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Svg.h"

#include <algorithm>
#include <cstdio>

#include "core/TapeChart.h"

namespace store
{

namespace
{

// Draws two charts as SVG text, built by appending strings: measured rates over time, and a bar
// for each tape generation with the run's own rate as a line across them. Each chart first finds
// its largest value, then maps values to pixels through small lambdas, with Fixed writing the
// coordinates. Text that comes from stored runs passes through Escaped before it enters the
// markup.
std::string Fixed(double d, int nPlaces = 1)
{
    char sz[48];
    std::snprintf(sz, sizeof sz, "%.*f", nPlaces, d);
    return sz;
}

// Seconds since 1970 of "2027-01-04T10:30:00Z"; -1 when it is not that form.
double Seconds(const std::string& s)
{
    // The time parts start at 0 because three matched fields are enough: a bare date counts as its
    // midnight.
    int y, mo, d, h = 0, mi = 0, se = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &se) < 3)
        return -1;
    // Days from the civil date (proleptic Gregorian).
    y -= mo <= 2;
    // The year has been shifted to begin in March, which puts the leap day last. For 2027-01-04, y
    // is 2026, era 5, yoe 26, doy 309 and doe 9805, so days is 730485 + 9805 - 719468 = 20822. The
    // y - 399 makes the division round down for negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const double days = era * 146097.0 + doe - 719468.0;
    return days * 86400.0 + h * 3600.0 + mi * 60.0 + se;
}

} // namespace

std::string Escaped(const std::string& s)
{
    return XmlEscaped(s);
}

std::string RateChartSvg(const std::vector<CRatePoint>& points, int nWidth, int nHeight)
{
    // The margins leave room for the captions above and below. A chart of 300 by 100 plots x from
    // 8 to 292 and y from 16 to 84.
    const double dLeft = 8, dRight = nWidth - 8.0, dTop = 16, dBottom = nHeight - 16.0;
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"rate\" width=\"" +
                    std::to_string(nWidth) + "\" height=\"" + std::to_string(nHeight) +
                    "\" viewBox=\"0 0 " + std::to_string(nWidth) + " " +
                    std::to_string(nHeight) + "\" role=\"img\">";
    s += "<rect x=\"0.5\" y=\"0.5\" width=\"" + std::to_string(nWidth - 1) + "\" height=\"" +
         std::to_string(nHeight - 1) + "\" fill=\"#f7f9fc\" stroke=\"#c8d0dc\"/>";
    // Has to come before points.front() below, which needs at least one point.
    if (points.empty())
        return s + "<text x=\"10\" y=\"" + Fixed(nHeight / 2.0, 0) +
               "\" font-size=\"11\" fill=\"#555\">no measured run</text></svg>";
    double dMax = 0, t0 = Seconds(points.front().strTime), t1 = t0;
    for (const CRatePoint& p : points)
    {
        dMax = std::max(dMax, p.dMBps);
        const double t = Seconds(p.strTime);
        t0 = std::min(t0, t);
        t1 = std::max(t1, t);
    }
    // Keeps the division in y() from being by zero when no rate is above 0.
    if (dMax <= 0)
        dMax = 1;
    // Points are placed by time when the times differ. If they are all the same, they are spread
    // evenly by index, and a single point stands in the middle.
    auto x = [&](std::size_t i, const CRatePoint& p)
    {
        if (t1 > t0)
            return dLeft + (Seconds(p.strTime) - t0) / (t1 - t0) * (dRight - dLeft);
        return points.size() > 1 ? dLeft + (dRight - dLeft) * static_cast<double>(i) /
                                               static_cast<double>(points.size() - 1)
                                 : (dLeft + dRight) / 2;
    };
    // SVG's y grows downwards, so the value is taken off the bottom. With a height of 100 and a
    // maximum of 200, a rate of 50 lies at 84 - 0.25 * 68 = 67.
    auto y = [&](double d) { return dBottom - d / dMax * (dBottom - dTop); };
    s += "<line x1=\"" + Fixed(dLeft) + "\" y1=\"" + Fixed(dBottom) + "\" x2=\"" +
         Fixed(dRight) + "\" y2=\"" + Fixed(dBottom) + "\" stroke=\"#8a94a6\"/>";
    // Line and dots are gathered apart so that the dots can be added last; SVG paints later
    // elements over earlier ones.
    std::string strLine;
    std::string strDots;
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        const std::string px = Fixed(x(i, points[i])), py = Fixed(y(points[i].dMBps));
        strLine += (i ? " " : "") + px + "," + py;
        strDots += "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"2.5\" fill=\"#1f5fbf\"><title>" +
                   Escaped(points[i].strTime) + ": " + Fixed(points[i].dMBps, 2) +
                   " MB/s</title></circle>";
    }
    if (points.size() > 1)
        s += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1.5\" points=\"" +
             strLine + "\"/>";
    s += strDots;
    s += "<text x=\"" + Fixed(dLeft) + "\" y=\"12\" font-size=\"10\" fill=\"#333\">max " +
         Fixed(dMax, 1) + " MB/s</text>";
    // The captions take the first and last entries of the list, not t0 and t1, so they fit the
    // axis when the points come in time order. The date is cut out before escaping, so no entity
    // can be split.
    s += "<text x=\"" + Fixed(dLeft) + "\" y=\"" + std::to_string(nHeight - 4) +
         "\" font-size=\"10\" fill=\"#333\">" + Escaped(points.front().strTime.substr(0, 10)) +
         "</text>";
    s += "<text x=\"" + Fixed(dRight) + "\" y=\"" + std::to_string(nHeight - 4) +
         "\" font-size=\"10\" fill=\"#333\" text-anchor=\"end\">" +
         Escaped(points.back().strTime.substr(0, 10)) + "</text>";
    return s + "</svg>";
}

std::string TapeChartSvg(double dBytesPerSecond, const std::vector<CTapeAnswer>& tape, int nWidth)
{
    const int nRow = 16, nLabel = 56, nTop = 6;
    // Three generations give 6 + 3 * 16 + 20 = 74; the last 20 hold the caption.
    const int nHeight = nTop + static_cast<int>(tape.size()) * nRow + 20;
    // Divided by 1e6, not 1,048,576, because the native rates it is compared with are decimal. A
    // rate that is unknown or 0 puts the line at the left end of the bars.
    const double dRate = dBytesPerSecond > 0 ? dBytesPerSecond / 1e6 : 0;
    double dMax = dRate;
    // An unknown native rate is -1 and cannot raise the maximum, which starts at 0 or above.
    for (const CTapeAnswer& a : tape)
        dMax = std::max(dMax, a.dNativeMBps);
    if (dMax <= 0)
        dMax = 1;
    // A tenth of headroom keeps the longest bar, or the rate line, short of the right edge.
    dMax *= 1.1;
    const double dSpan = nWidth - nLabel - 8.0;
    auto x = [&](double d) { return nLabel + d / dMax * dSpan; };
    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"tape\" width=\"" +
                    std::to_string(nWidth) + "\" height=\"" + std::to_string(nHeight) +
                    "\" viewBox=\"0 0 " + std::to_string(nWidth) + " " +
                    std::to_string(nHeight) + "\" role=\"img\">";
    for (std::size_t i = 0; i < tape.size(); ++i)
    {
        const CTapeAnswer& a = tape[i];
        const int nY = nTop + static_cast<int>(i) * nRow;
        const bool bKeeps = a.strAnswer == "keeps streaming";
        s += "<text x=\"0\" y=\"" + std::to_string(nY + 11) + "\" font-size=\"11\" fill=\"#222\">" +
             Escaped(a.strGeneration) + "</text>";
        // A generation without a native rate keeps its label and row but gets no bar.
        if (a.dNativeMBps >= 0)
            s += "<rect x=\"" + Fixed(nLabel) + "\" y=\"" + std::to_string(nY + 2) +
                 "\" width=\"" + Fixed(x(a.dNativeMBps) - nLabel) + "\" height=\"11\" fill=\"" +
                 (bKeeps ? "#2e8b3e" : "#c0392b") + "\"><title>" + Escaped(a.strGeneration) +
                 " native " + Fixed(a.dNativeMBps, 0) + " MB/s: " + Escaped(a.strAnswer) +
                 "</title></rect>";
    }
    const int nAxis = nTop + static_cast<int>(tape.size()) * nRow;
    // Added after the bars so that it is painted over them.
    s += "<line x1=\"" + Fixed(x(dRate)) + "\" y1=\"2\" x2=\"" + Fixed(x(dRate)) + "\" y2=\"" +
         std::to_string(nAxis + 2) + "\" stroke=\"#1f5fbf\" stroke-width=\"2\"/>";
    s += "<text x=\"" + Fixed(nLabel) + "\" y=\"" + std::to_string(nAxis + 14) +
         "\" font-size=\"10\" fill=\"#333\">run " + Fixed(dRate, 1) +
         " MB/s (decimal); bars: native rate</text>";
    return s + "</svg>";
}

} // namespace store
