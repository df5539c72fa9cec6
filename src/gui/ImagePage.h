// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 4 of the sequential read: the Image test. Next starts the read on the
// measurement runner and leaves the step pending; when the read ends, the page
// writes the report (or shows the failure) and the step moves on.

#include <QString>

#include "core/ImageRead.h"
#include "gui/MeasureRunner.h"
#include "gui/PropertyPage.h"

class QComboBox;
class QLineEdit;
class QProgressBar;

class CperfPage42 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage42(QWidget* pParent = nullptr);
    ~CperfPage42() override;

    void OnInitDialog() override;
    bool OnSetActive() override;
    long OnWizardBack() override;
    long OnWizardNext() override;

    // Starts the test; the hidden start button calls it too. Answers false
    // when it could not start (a run is still going).
    bool RunImageTest();
    bool IsRunning() const;

    QProgressBar* m_progress = nullptr;
    QString m_strAmount = QStringLiteral("512");
    // How much to read: the standard 512 MB, or more, up to the volume, for
    // storage fast enough to read 512 MB within a clock's few ticks. A choice
    // writes its megabytes into the amount edit.
    QComboBox* m_amountChoice = nullptr;

private:
    QLineEdit* AmountEdit() const;
    void StoreAmount();
    CMeasureRunner::CRun ImageRun();
    long OnReadFinished();

    bool m_bFirstSetActive = true;
    // Written by the worker, read here after it has been joined.
    std::string m_strRunDrive;
    std::string m_strRunAmount;
    CImageRun m_run;
    CMeasureRunner m_runner; // after what its job writes
};
