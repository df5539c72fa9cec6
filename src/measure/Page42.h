#pragma once
// Step 4 of the sequential read: the Image test. Next starts the read on a
// worker and leaves the step pending; when the read ends, the page writes the
// report (or shows the failure) and completes the step.

#include <memory>
#include <QString>

#include "measure/ImageTest.h"
#include "wizard/PropertyPage.h"

class CProgressWidgetAdapter;
class CWorker;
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

signals:
    // After a run has been finished on this thread (report or message written).
    void ImageTestDone(bool bOk);

private:
    QLineEdit* AmountEdit() const;
    void StoreAmount();
    void OnReadFinished();

    bool m_bFirstSetActive = true;
    bool m_bStepPending = false; // the run belongs to a pending Next
    CWorker* m_pWorker = nullptr;
    CProgressWidgetAdapter* m_pProgressAdapter = nullptr;
    // Written by the worker, read here after it has been joined.
    std::string m_strRunDrive;
    std::string m_strRunAmount;
    CImageRun m_run;
};
