// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TapeChartView.h"

#include <QFontMetricsF>
#include <QPainter>

#include "core/TapeChart.h"

namespace
{
// Paints the tape verdicts as a chart and gives the same verdicts as sentences in the tooltip and
// accessible description. SetVerdict stores the figures and compression ratio and asks for a
// repaint. Each paint then picks a font for the present height, has the core lay out lines,
// rectangles and texts with that font's measurements, and draws them in layers. Nothing of the
// layout is kept between paints, so a resize needs no extra bookkeeping.
QColor Colour(EChartColour nColour, bool bTint)
{
    return QColor(QLatin1String(bTint ? ChartTintHex(nColour) : ChartColourHex(nColour)));
}
} // namespace

CTapeChartView::CTapeChartView(QWidget* pParent) : QWidget(pParent)
{
    setAccessibleName(tr("Tape verdict chart"));
}

void CTapeChartView::SetVerdict(const CReportFigures& figures, double dCompression)
{
    m_figures = figures;
    m_dCompression = dCompression;
    // Stays empty for invalid figures, so the sentences of an earlier verdict are cleared too.
    QString strDescription;
    if (figures.bValid)
        for (const CTapeVerdict& v : TapeVerdicts(figures, dCompression))
            strDescription += (strDescription.isEmpty() ? QString() : QStringLiteral(" ")) +
                              QString::fromStdString(TapeVerdictSentence(v));
    setAccessibleDescription(strDescription);
    setToolTip(strDescription);
    update();
}

QFont CTapeChartView::ChartFont() const
{
    // The page's font, or smaller until every line of the chart has its place.
    QFont font = this->font();
    const double dLines = ChartMinimumLines();
    // Tries half-point steps, from 10 for instance 10, 9.5, 9 and so on. If not even the last step
    // down to 6 fits, that smallest size is kept. A font set in pixels reports -1 points, skips
    // the loop and stays as it is.
    for (double dPoints = font.pointSizeF(); dPoints >= 6.0; dPoints -= 0.5)
    {
        font.setPointSizeF(dPoints);
        if (QFontMetricsF(font).height() * dLines <= height())
            break;
    }
    return font;
}

void CTapeChartView::paintEvent(QPaintEvent*)
{
    if (!m_figures.bValid)
        return;
    const QFont font = ChartFont();
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF metrics(font);
    const QFontMetricsF boldMetrics(bold);
    // Layout and drawing must measure with the same two fonts, or texts would miss the places
    // worked out for them.
    const CChartFont measure{metrics.height(), metrics.ascent(),
                             [&](const std::string& s, bool bBold)
                             {
                                 return (bBold ? boldMetrics : metrics)
                                     .horizontalAdvance(QString::fromStdString(s));
                             }};
    const CChartPicture pic = LayOutTapeChart(JudgeTape(m_figures.RateBytes(), m_dCompression),
                                              m_figures, width(), height(), measure);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto drawLine = [&](const CChartLine& l)
    {
        p.setPen(QPen(Colour(l.nColour, false), l.dWidth));
        p.drawLine(QPointF(l.x1, l.y1), QPointF(l.x2, l.y2));
    };
    // Rate lines wait until the rectangles are drawn, whose fill would otherwise cover them.
    for (const CChartLine& l : pic.lines)
        if (l.nColour != EChartColour::kRate)
            drawLine(l);
    for (const CChartRect& r : pic.rects)
    {
        p.setPen(QPen(Colour(r.nColour, false), 1.0));
        p.setBrush(Colour(r.nColour, true));
        p.drawRect(QRectF(r.x, r.y, r.w, r.h));
    }
    for (const CChartLine& l : pic.lines)
        if (l.nColour == EChartColour::kRate)
            drawLine(l);
    for (const CChartText& t : pic.texts)
    {
        p.setFont(t.bBold ? bold : font);
        p.setPen(Colour(t.nColour, false));
        const QString s = QString::fromStdString(t.strText);
        const double w = (t.bBold ? boldMetrics : metrics).horizontalAdvance(s);
        // drawText starts at the left end of the baseline, so other anchors shift x: at 100 with a
        // width of 40, kMiddle starts at 80 and kEnd at 60.
        double x = t.x;
        if (t.nAnchor == CChartText::kMiddle)
            x -= w / 2;
        else if (t.nAnchor == CChartText::kEnd)
            x -= w;
        p.drawText(QPointF(x, t.y), s);
    }
}
