// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 4 of the quick analysis: the Estimation test's page. Next runs the test
// on the measurement runner: the survey, then the timed read series; the page
// shows how far the survey has got, then which series it is timing, and when
// the test ends it publishes the report (or shows the failure) and the step
// moves on.

#include <array>
#include <QString>

#include "core/Estimation.h"
#include "gui/MeasureRunner.h"
#include "gui/PropertyPage.h"

class QLabel;
class QProgressBar;

class CperfPage4 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage4(QWidget* pParent = nullptr);
    ~CperfPage4() override;

    void OnInitDialog() override;
    // Shown only for the quick analysis; posts Back and Next either way.
    bool OnSetActive() override;
    long OnWizardNext() override;
    long OnWizardBack() override;

    // Starts the test; the hidden "Start files analysis" button calls it too.
    // False while a run is going.
    bool RunEstimation();
    bool IsRunning() const { return m_runner.IsRunning(); }

    QProgressBar* m_progress = nullptr;
    // The hidden results table and fields. Nothing fills them after
    // construction: the report goes to the shared strings.
    std::array<QString, 7> m_strRateCell;
    std::array<QString, 7> m_strBoundCell;
    std::array<QString, 7> m_strTimeCell;
    QString m_strSizeMB = QStringLiteral("100");
    QString m_strBlockKB = QStringLiteral("32");
    std::array<QString, 7> m_strCountCell;

    // The line under the description: the survey's counts while it walks,
    // then the read series being timed.
    QLabel* m_statusLine = nullptr;

private:
    // Copies the members into their controls, as a data exchange does.
    void DoDataExchange();
    CMeasureRunner::CRun EstimationRun();
    void ShowStatus();
    long OnEstimationFinished();

    bool m_bFirstSetActive = true;
    // Written by the worker, read here after it has been joined (the counts
    // also while it runs).
    std::string m_strRunDrive;
    CSurveyProgress m_survey;
    CSeriesProgress m_series;
    CSampleProgress m_sample;
    CEstimationRun m_run;
    CMeasureRunner m_runner; // after what its job writes
};
