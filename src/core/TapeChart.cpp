// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TapeChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Lays out the verdict on a tape drive's speed as a bar chart and writes that chart as SVG.
// LayOutTapeChart does the geometry: it turns the verdict and the report's figures into plain
// lines, rectangles and texts, measuring text only through the CChartFont it is given. Those
// shapes carry an EChartColour, which becomes a hex colour only when TapeChartSvg writes them out.
// For SVG, take the font from SvgChartFont, lay out with it, then pass the same pixel size to
// TapeChartSvg, or the texts will not match the room kept for them.
const char* ChartColourHex(EChartColour nColour)
{
    switch (nColour)
    {
    case EChartColour::kText:
        return "#000000";
    case EChartColour::kGrid:
        return "#b0b0b0";
    case EChartColour::kRate:
        return "#000000";
    case EChartColour::kFullSpeed:
        return "#1b7a2e";
    case EChartColour::kStreams:
        return "#1f5fb4";
    case EChartColour::kStopsAndStarts:
        return "#b3261e";
    // Leaves the switch to share the grey below, so a value outside the enum also gets a usable
    // colour.
    case EChartColour::kUnknown:
        break;
    }
    return "#707070";
}

// The pale fill of a bar, whose outline takes the full colour. Bars are coloured through
// AnswerColour, so of the values that reach the default here only kUnknown comes from a bar.
const char* ChartTintHex(EChartColour nColour)
{
    switch (nColour)
    {
    case EChartColour::kFullSpeed:
        return "#a8dcb3";
    case EChartColour::kStreams:
        return "#b3cdf0";
    case EChartColour::kStopsAndStarts:
        return "#f2b8b3";
    default:
        break;
    }
    return "#d8d8d8";
}

EChartColour AnswerColour(ETapeAnswer nAnswer)
{
    switch (nAnswer)
    {
    case ETapeAnswer::kFullSpeed:
        return EChartColour::kFullSpeed;
    case ETapeAnswer::kStreams:
        return EChartColour::kStreams;
    case ETapeAnswer::kStopsAndStarts:
        return EChartColour::kStopsAndStarts;
    // Has no colour of its own: the bar turns grey, and Mark words it as unpublished steps.
    case ETapeAnswer::kBelowFullSpeed:
        break;
    }
    return EChartColour::kUnknown;
}

namespace
{

// The unit line and the report's own rate, above the bars; the axis line below them holds the
// figures of the scale.
constexpr int kTitleLines = 2;
constexpr int kAxisLines = 1;

std::string Fixed2(double d)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.2f", d);
    return sz;
}

// The mark beside a bar: the answer, short.
std::string Mark(const CTapeAnswer& a)
{
    switch (a.nAnswer)
    {
    case ETapeAnswer::kFullSpeed:
        return "full speed";
    case ETapeAnswer::kStreams:
    {
        char sz[48];
        // Rounded down, so the mark does not claim more than was reached: a fraction of 0.799
        // shows as 79 %, not 80 %.
        std::snprintf(sz, sizeof sz, "streams, ~%.0f %%", std::floor(a.dFractionOfNative * 100.0));
        return sz;
    }
    case ETapeAnswer::kStopsAndStarts:
        return "stops and starts";
    case ETapeAnswer::kBelowFullSpeed:
        break;
    }
    return "steps unpublished";
}

// A step of the scale that gives at most five intervals up to dMax.
double ScaleStep(double dMax)
{
    // The first step that fits wins, so the list must stay ascending. For 416, 50 would give 8.3
    // intervals and 100 gives 4.2, so the step is 100.
    for (double d : {10.0, 20.0, 25.0, 50.0, 100.0, 200.0, 250.0, 500.0, 1000.0, 2000.0, 2500.0,
                     5000.0, 10000.0})
        if (dMax / d <= 5.0)
            return d;
    // Only above 50,000: the next power of ten, so 60,000 / 5 = 12,000 gives a step of 100,000.
    return std::pow(10.0, std::ceil(std::log10(dMax / 5.0)));
}

} // namespace

// The least height in text lines that gives each generation a row; the layout does not squeeze a
// row below one line, so in less height the rows run downwards past it.
int ChartMinimumLines()
{
    return kTitleLines + static_cast<int>(TapeGenerations().size()) + kAxisLines;
}

CChartPicture LayOutTapeChart(const CTapeVerdict& v, const CReportFigures& figures, double dWidth,
                              double dHeight, const CChartFont& font)
{
    CChartPicture pic;
    pic.dWidth = dWidth;
    pic.dHeight = dHeight;
    pic.strDescription = "Tape chart. " + TapeVerdictSentence(v);
    const double lh = font.dLineHeight;
    const double pad = std::max(2.0, lh * 0.35);
    const double dRateMB = v.dRateBytes / kDecimalMB;
    // Text is placed by its baseline, not its top: this centres one line in a band of height h.
    // With a line of 13 and an ascent of 10, a band of 20 puts the baseline 13.5 below its top.
    auto baseline = [&](double yTop, double h) { return yTop + (h - lh) / 2 + font.dAscent; };

    // The unit, written out, and the report's own figure converted once, each
    // in the longest wording that fits.
    const std::string strC = FormatCompression(v.dCompression);
    const std::string strReport = Fixed2(figures.dReportRateMB);
    const std::string strDecimal = Fixed2(ShownDecimalMB(v.dRateBytes));
    // Expects the wordings from longest to shortest and falls back to the last even when that is
    // too wide. bBold must match the flag the text is drawn with, since bold text can be wider.
    auto fitting = [&](const std::vector<std::string>& wordings, bool bBold)
    {
        for (const std::string& s : wordings)
            if (font.width(s, bBold) <= dWidth - 2 * pad)
                return s;
        return wordings.back();
    };
    std::vector<std::string> units;
    if (figures.compression.Measured())
    {
        // The Image test's blocks include free space, which compresses far better.
        const std::string strE = Fixed2(figures.compression.Ratio()) + ":1";
        const bool bBlocks = figures.pszEstimateNote != nullptr;
        units = {"MB/s, 1 MB = 1,000,000 bytes; bars at " + strC + " compression; the " +
                     (bBlocks ? "blocks read, free space included," : "data read") +
                     " compress about " + strE + " (estimate)",
                 "MB/s, 1 MB = 1,000,000 bytes; bars at " + strC + "; " +
                     (bBlocks ? "blocks" : "data") + " compress ~" + strE,
                 "MB/s (1 MB = 1,000,000 bytes), " + strC + "; " + (bBlocks ? "blocks" : "data") +
                     " ~" + strE};
    }
    // These two follow the wordings with the estimate, so the estimate is dropped only when none
    // of those fits.
    units.push_back("MB/s, 1 MB = 1,000,000 bytes; bars at " + strC + " compression");
    units.push_back("MB/s (1 MB = 1,000,000 bytes), " + strC);
    pic.texts.push_back({pad, font.dAscent, fitting(units, false),
                         CChartText::kStart, false, EChartColour::kText});
    pic.texts.push_back({pad, lh + font.dAscent,
                         fitting(std::vector<std::string>{"The report's " + strReport + " Mb/Sec (MB of 1,048,576 bytes) = " +
                                      strDecimal + " MB/s",
                                  "Report: " + strReport + " Mb/Sec (1,048,576-byte MB) = " +
                                      strDecimal,
                                  "Report " + strReport + " Mb/Sec = " + strDecimal},
                                 true),
                         CChartText::kStart, true, EChartColour::kText});

    const std::size_t nRows = v.answers.size();
    const double yRows = kTitleLines * lh + pad / 2;
    // The rows share the height left between titles and axis. With a height of 300, a line of 13
    // and 10 rows, about 256 is left and each row gets 25.6.
    const double dRowH = std::max(lh, (dHeight - yRows - kAxisLines * lh - pad / 2) /
                                          static_cast<double>(nRows));
    const double yAxis = yRows + dRowH * static_cast<double>(nRows);

    double dNameW = 0;
    double dMarkW = 0;
    // Starts from the measured rate, so a rate above every generation's full speed still lies on
    // the scale.
    double dTop = dRateMB;
    for (const CTapeAnswer& a : v.answers)
    {
        dNameW = std::max(dNameW, font.width(a.pGeneration->pszName, false));
        dMarkW = std::max(dMarkW, font.width(Mark(a), false));
        dTop = std::max(dTop, a.dFullSpeedMBps);
    }
    const double x0 = pad + dNameW + pad;
    // In a narrow picture the bars keep a width of 10 and the marks move right instead.
    const double x1 = std::max(x0 + 10.0, dWidth - pad - dMarkW - pad);
    // The 4 % of headroom keeps the longest bar off the right end: a top of 400 becomes 416, the
    // step 100 and the scale's end 500.
    const double dStep = ScaleStep(dTop * 1.04);
    const double dScaleMax = std::ceil(dTop * 1.04 / dStep) * dStep;
    auto X = [&](double dMB) { return x0 + (x1 - x0) * std::clamp(dMB / dScaleMax, 0.0, 1.0); };

    // The grid and its figures; a figure that would meet the measured rate's is left out.
    const std::string strRateLabel = Fixed2(ShownDecimalMB(v.dRateBytes));
    const double dRateLabelW = font.width(strRateLabel, true);
    // Held inside both margins, so near an edge the label may stand beside its line. The picture
    // must have room for the label and both margins, as std::clamp needs ordered bounds.
    double xRateLabel = std::clamp(X(dRateMB), pad + dRateLabelW / 2, dWidth - pad - dRateLabelW / 2);
    // The small tolerance keeps the last grid line when the summed steps land a hair above the
    // scale's end.
    for (double d = 0; d <= dScaleMax + 1e-9; d += dStep)
    {
        pic.lines.push_back({X(d), yRows, X(d), yAxis, EChartColour::kGrid, 1.0});
        // Steps are whole numbers, so the last three characters are ".00" and "250.00" becomes
        // "250".
        const std::string s = Fixed2(d).substr(0, Fixed2(d).size() - 3);
        const double w = font.width(s, false);
        double x = std::clamp(X(d), pad + w / 2, dWidth - pad - w / 2);
        // Both texts are centred, so they touch at half their summed widths. With widths of 24 and
        // 30 and a pad of 4, a figure closer than 31 is dropped; its grid line stays.
        if (std::abs(x - xRateLabel) < (w + dRateLabelW) / 2 + pad)
            continue;
        pic.texts.push_back(
            {x, baseline(yAxis, lh), s, CChartText::kMiddle, false, EChartColour::kText});
    }

    for (std::size_t i = 0; i < nRows; ++i)
    {
        const CTapeAnswer& a = v.answers[i];
        const double y = yRows + dRowH * static_cast<double>(i);
        // Follows the line height rather than the row's, so a taller picture spreads the bars
        // apart instead of thickening them.
        const double dBarH = std::max(3.0, std::min(dRowH - 2.0, lh) * 0.7);
        const double yBar = y + (dRowH - dBarH) / 2;
        const EChartColour nColour = AnswerColour(a.nAnswer);
        pic.texts.push_back({pad, baseline(y, dRowH), a.pGeneration->pszName, CChartText::kStart,
                             false, EChartColour::kText});
        // The bar spans the lowest to the full speed and stays at least 2 wide, so that a narrow
        // range can still be seen.
        if (a.dLowestMBps > 0)
            pic.rects.push_back({X(a.dLowestMBps), yBar,
                                 std::max(2.0, X(a.dFullSpeedMBps) - X(a.dLowestMBps)), dBarH,
                                 nColour});
        else // no published steps: the full-speed rate alone
            pic.rects.push_back({X(a.dFullSpeedMBps) - 2.0, yBar, 4.0, dBarH, nColour});
        pic.texts.push_back(
            {x1 + pad, baseline(y, dRowH), Mark(a), CChartText::kStart, false, nColour});
    }

    // The measured rate across every bar.
    pic.lines.push_back({X(dRateMB), yRows - pad / 2, X(dRateMB), yAxis, EChartColour::kRate, 2.0});
    pic.texts.push_back({xRateLabel, baseline(yAxis, lh), strRateLabel, CChartText::kMiddle, true,
                         EChartColour::kRate});
    return pic;
}

namespace
{

std::string Num(double d)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.1f", d);
    return sz;
}

constexpr const char* kSvgFamily = "DejaVu Sans, Liberation Sans, Arial, sans-serif";
} // namespace

CChartFont SvgChartFont(double dFontPx)
{
    // Wider than the widest common sans-serif faces average, so no text runs
    // out of its place in whichever font the viewer picks.
    return {dFontPx * 1.3, dFontPx,
            [dFontPx](const std::string& s, bool bBold)
            { return static_cast<double>(s.size()) * dFontPx * (bBold ? 0.66 : 0.62); }};
}

std::string TapeChartSvg(const CChartPicture& pic, double dFontPx)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    Num(pic.dWidth) + "\" height=\"" + Num(pic.dHeight) + "\" viewBox=\"0 0 " +
                    Num(pic.dWidth) + " " + Num(pic.dHeight) +
                    "\" role=\"img\" aria-labelledby=\"title desc\">\n";
    s += "<title id=\"title\">Tape verdict</title>\n";
    s += "<desc id=\"desc\">" + XmlEscaped(pic.strDescription) + "</desc>\n";
    // An SVG has no background of its own; without this the black text could end up on a dark
    // page.
    s += "<rect x=\"0\" y=\"0\" width=\"" + Num(pic.dWidth) + "\" height=\"" + Num(pic.dHeight) +
         "\" fill=\"#ffffff\"/>\n";
    // SVG paints in document order, so the grid comes before the bars, and the texts come last to
    // stay readable.
    for (const CChartLine& l : pic.lines)
        s += "<line x1=\"" + Num(l.x1) + "\" y1=\"" + Num(l.y1) + "\" x2=\"" + Num(l.x2) +
             "\" y2=\"" + Num(l.y2) + "\" stroke=\"" + ChartColourHex(l.nColour) +
             "\" stroke-width=\"" + Num(l.dWidth) + "\"/>\n";
    for (const CChartRect& r : pic.rects)
        s += "<rect x=\"" + Num(r.x) + "\" y=\"" + Num(r.y) + "\" width=\"" + Num(r.w) +
             "\" height=\"" + Num(r.h) + "\" fill=\"" + ChartTintHex(r.nColour) + "\" stroke=\"" +
             ChartColourHex(r.nColour) + "\"/>\n";
    // The rate line again over the bars.
    for (const CChartLine& l : pic.lines)
        if (l.nColour == EChartColour::kRate)
            s += "<line x1=\"" + Num(l.x1) + "\" y1=\"" + Num(l.y1) + "\" x2=\"" + Num(l.x2) +
                 "\" y2=\"" + Num(l.y2) + "\" stroke=\"" + ChartColourHex(l.nColour) +
                 "\" stroke-width=\"" + Num(l.dWidth) + "\"/>\n";
    for (const CChartText& t : pic.texts)
    {
        // The anchor says which point of the text x marks, so centred figures stay centred even
        // when the viewer's font is not as wide as estimated.
        const char* pszAnchor = t.nAnchor == CChartText::kStart    ? "start"
                                : t.nAnchor == CChartText::kMiddle ? "middle"
                                                                   : "end";
        s += "<text x=\"" + Num(t.x) + "\" y=\"" + Num(t.y) + "\" font-family=\"" + kSvgFamily +
             "\" font-size=\"" + Num(dFontPx) + "\" text-anchor=\"" + pszAnchor + "\" fill=\"" +
             ChartColourHex(t.nColour) + "\"" + (t.bBold ? " font-weight=\"bold\"" : "") + ">" +
             XmlEscaped(t.strText) + "</text>\n";
    }
    return s + "</svg>\n";
}

// Looks at each input character once, so the ampersands it writes are not escaped again; text that
// is already escaped would be, with "&lt;" becoming "&amp;lt;". Single quotes pass unchanged, so
// an attribute value must stand in double quotes.
std::string XmlEscaped(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}
