// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 5: the results. Shows the last report's summary, a chart of what its
// rate means for each LTO generation at the compression chosen beside it,
// what a Real test behind it could not read, and hands the Estimation's
// on-screen report over to the log.

#include "gui/PropertyPage.h"

class QComboBox;
class CTapeChartView;

class CperfPage5 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage5(QWidget* pParent = nullptr);

    bool OnSetActive() override;
    long OnWizardBack() override;
    bool OnWizardFinish() override;

    CTapeChartView* TapeChart() const { return m_pChart; }
    QComboBox* CompressionBox() const { return m_pCompression; }

private:
    void FillCompressionBox();
    void ShowVerdict();
    void ShowResultParts(bool bShow);

    CTapeChartView* m_pChart = nullptr;
    QComboBox* m_pCompression = nullptr;
    int m_nNoteHeight = 0; // the skipped note's height as designed
};
