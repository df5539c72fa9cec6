// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape verdict as a picture: a bar per generation from its lowest step to
// its full-speed rate at the chosen compression (native x C), coloured and
// marked by its answer, and the measured rate as a line across them. The
// layout is made here once, as rectangles, lines and texts in the caller's
// units; the results page paints it with its own font, ulvo writes it as SVG.

#include <functional>
#include <string>
#include <vector>

#include "core/TapeVerdict.h"

enum class EChartColour
{
    kText,
    kGrid,
    kRate,
    kFullSpeed,
    kStreams,
    kStopsAndStarts,
    kUnknown,
};

// "#rrggbb" of each colour; bars are drawn in a lighter tint of theirs.
const char* ChartColourHex(EChartColour nColour);
const char* ChartTintHex(EChartColour nColour);
EChartColour AnswerColour(ETapeAnswer nAnswer);

struct CChartRect
{
    double x, y, w, h;
    EChartColour nColour; // filled with its tint, framed with the colour
};

struct CChartLine
{
    double x1, y1, x2, y2;
    EChartColour nColour;
    double dWidth;
};

struct CChartText
{
    double x, y; // y is the baseline
    std::string strText;
    enum EAnchor
    {
        kStart,
        kMiddle,
        kEnd,
    } nAnchor;
    bool bBold;
    EChartColour nColour;
};

struct CChartPicture
{
    double dWidth = 0, dHeight = 0;
    std::vector<CChartRect> rects;
    std::vector<CChartLine> lines;
    std::vector<CChartText> texts;
    std::string strDescription; // the verdict in words
};

// How the caller's font measures: its line height, its ascent, and the width
// of a text (bold: in the bold face).
struct CChartFont
{
    double dLineHeight;
    double dAscent;
    std::function<double(const std::string&, bool bBold)> width;
};

// The lines the picture needs at least, at the font's line height: lay out
// in a height of at least ChartMinimumLines() x dLineHeight.
int ChartMinimumLines();

CChartPicture LayOutTapeChart(const CTapeVerdict& verdict, const CReportFigures& figures,
                              double dWidth, double dHeight, const CChartFont& font);

// The picture as a standalone SVG document, in the font-size fontPx and
// family of SvgChartFont.
std::string TapeChartSvg(const CChartPicture& picture, double dFontPx);
// A font measure for SVG text without a font at hand: widths from a
// generous average advance, so the text is never cut.
CChartFont SvgChartFont(double dFontPx);

// Text for XML (SVG, HTML): &, <, > and " as their entities.
std::string XmlEscaped(const std::string& s);
