// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tape chart on the results page: the core's layout of the verdict
// (core/TapeChart.h) painted in the page's font, shrunk as far as it must to
// fit the place it is given, at whatever scale the screen has.

#include <QWidget>

#include "core/ReportFigures.h"

class CTapeChartView : public QWidget
{
    Q_OBJECT
public:
    explicit CTapeChartView(QWidget* pParent = nullptr);

    // The figures to draw at the compression ratio; invalid figures: nothing.
    void SetVerdict(const CReportFigures& figures, double dCompression);
    // The font the chart is drawn in at its present size.
    QFont ChartFont() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    CReportFigures m_figures;
    double m_dCompression = 1.0;
};
