// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace store
{

namespace
{

// Lines up two stored runs as a plain text table whose fourth column sets B against A. CompareText
// gathers rows of four cells first: the descriptive fields, then the numeric figures of both
// objects matched by path, then the tape answers matched by generation. Column widths depend on
// every row, so the text is laid out after the last row has been added.
std::string Fixed(double d, int nPlaces)
{
    char sz[48];
    std::snprintf(sz, sizeof sz, "%.*f", nPlaces, d);
    return sz;
}

std::string Padded(const std::string& s, std::size_t n)
{
    // The size test comes first because the unsigned n - s.size() would wrap for a longer text.
    return s.size() >= n ? s : s + std::string(n - s.size(), ' ');
}

} // namespace

std::string CompareText(const CStoredRun& a, const CStoredRun& b)
{
    std::string strOut;
    std::vector<std::vector<std::string>> rows = {{"", "A", "B", "B/A"}};
    auto text = [&](const char* pszName, const std::string& x, const std::string& y)
    { rows.push_back({pszName, x, y, x == y ? "same" : ""}); };
    text("run", a.strRunId, b.strRunId);
    text("time (UTC)", a.strTime, b.strTime);
    text("host", a.strHost, b.strHost);
    text("test", a.strTest, b.strTest);
    text("drive", a.strDrive, b.strDrive);
    text("mount point", a.strMountPoint, b.strMountPoint);
    text("device", a.strDevice, b.strDevice);
    text("program version", a.strVersion, b.strVersion);
    text("exit status", std::to_string(a.nExitStatus), std::to_string(b.nExitStatus));
    // Every figure of either object, in A's order, then those only B has.
    const auto fa = NumericFigures(a.strObject);
    const auto fb = NumericFigures(b.strObject);
    std::map<std::string, double> mb(fb.begin(), fb.end());
    std::map<std::string, double> ma(fa.begin(), fa.end());
    // Whole numbers below 1e15 lose their decimals: 3.0 gives "3", 2.5 gives "2.5000".
    auto figure = [](double d)
    {
        char sz[48];
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            std::snprintf(sz, sizeof sz, "%.0f", d);
        else
            std::snprintf(sz, sizeof sz, "%.4f", d);
        return std::string(sz);
    };
    for (const auto& [path, x] : fa)
    {
        const auto it = mb.find(path);
        std::string strRatio = "-";
        // A ratio needs the path in both runs, a nonzero A and a finite quotient: 200 against 250
        // gives "1.250".
        if (it != mb.end() && x != 0 && std::isfinite(it->second / x))
            strRatio = Fixed(it->second / x, 3);
        rows.push_back({path, figure(x), it == mb.end() ? "-" : figure(it->second), strRatio});
    }
    for (const auto& [path, y] : fb)
        if (!ma.count(path))
            rows.push_back({path, "-", figure(y), "-"});
    // The tape answers of each, generation by generation.
    std::vector<std::string> gens;
    std::map<std::string, std::string> ta, tb;
    for (const auto* p : {&a, &b})
        for (const CTapeAnswer& t : p->tape)
        {
            // The list keeps first-seen order, A's generations before those B adds, which the
            // sorted maps would lose.
            if (std::find(gens.begin(), gens.end(), t.strGeneration) == gens.end())
                gens.push_back(t.strGeneration);
            (p == &a ? ta : tb)[t.strGeneration] = t.strAnswer;
        }
    for (const std::string& g : gens)
    {
        // A generation that one run lacks shows "-" there.
        const std::string x = ta.count(g) ? ta[g] : "-", y = tb.count(g) ? tb[g] : "-";
        rows.push_back({"tape " + g, x, y, x == y ? "same" : "differs"});
    }
    std::vector<std::size_t> widths(4, 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows)
    {
        std::string strLine = Padded(row[0], widths[0] + 2) + Padded(row[1], widths[1] + 2) +
                              Padded(row[2], widths[2] + 2) + row[3];
        // A blank last cell leaves padding behind. On a line of spaces alone find_last_not_of
        // gives npos, and npos + 1 is 0, so the whole line is erased.
        strLine.erase(strLine.find_last_not_of(' ') + 1);
        strOut += strLine + "\n";
    }
    return strOut;
}

} // namespace store
