/*
 * Runs one timed image read from a wizard page: the typed amount is copied, RunImageRead works on
 * a worker thread, and OnReadFinished publishes the report or shows the failure back on the page's
 * own thread. Next only starts the read and answers kWizardPending; OnReadFinished completes that
 * step later. The worker fills m_run while the page leaves it alone, and g_bCancel is how the page
 * asks the read to stop.
 */
#include "measure/Page42.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/SharedState.h"
#include "measure/ProgressWidget.h"
#include "measure/Worker.h"
#include "ResourceIds.h"
#include "ui/Prompts.h"
#include "wizard/PropSheet.h"

namespace
{
// The amount edit's text as a 79-character buffer holds it.
constexpr int kAmountChars = 78;
} // namespace

CperfPage42::CperfPage42(QWidget* pParent) : CPropertyPage(res::IDD_PAGE42, pParent)
{
    m_progress = ControlAs<QProgressBar>(res::IDC_PROGRESS);
    m_pWorker = new CWorker(this);
    m_pProgressAdapter = new CProgressWidgetAdapter(m_progress, this);
    connect(m_pWorker, &CWorker::Finished, this, &CperfPage42::OnReadFinished);
    if (auto* pStart = ControlAs<QPushButton>(res::IDC_START_SEQUENTIAL))
        connect(pStart, &QPushButton::clicked, this, [this] { RunImageTest(); });
}

CperfPage42::~CperfPage42()
{
    // A page destroyed mid-run: stop the read rather than wait for 512 MB.
    if (m_pWorker->IsRunning())
    {
        // The flag must be set before the wait, or Wait would last until the read ended by itself.
        // OnReadFinished will not run for this page any more, so the cursor is restored here.
        g_bCancel = true;
        m_pWorker->Wait();
        QApplication::restoreOverrideCursor();
    }
}

QLineEdit* CperfPage42::AmountEdit() const
{
    return ControlAs<QLineEdit>(res::IDC_AMOUNT);
}

void CperfPage42::OnInitDialog()
{
    if (QLineEdit* pEdit = AmountEdit())
        pEdit->setText(m_strAmount);
}

bool CperfPage42::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    if (g_nMethod != kMethodSequential)
        return false;
    // The first activation has had OnInitDialog; later ones copy the member
    // into the edit again.
    if (!m_bFirstSetActive)
        OnInitDialog();
    m_bFirstSetActive = false;
    return CPropertyPage::OnSetActive();
}

void CperfPage42::StoreAmount()
{
    if (const QLineEdit* pEdit = AmountEdit())
        m_strAmount = pEdit->text();
}

long CperfPage42::OnWizardBack()
{
    StoreAmount();
    return CPropertyPage::OnWizardBack();
}

long CperfPage42::OnWizardNext()
{
    StoreAmount();
    if (!RunImageTest())
        return -1;
    // Setting this after the start is no race: Finished comes through this thread's event queue,
    // so OnReadFinished cannot run before this method returns.
    m_bStepPending = true;
    return kWizardPending;
}

bool CperfPage42::IsRunning() const
{
    return m_pWorker->IsRunning();
}

bool CperfPage42::RunImageTest()
{
    if (m_pWorker->IsRunning())
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetWizardButtons(0);
    const QLineEdit* pEdit = AmountEdit();
    // The worker reads this copy, so later typing does not touch it; the IsRunning test above
    // keeps a second run from overwriting it.
    m_strRunAmount = (pEdit ? pEdit->text() : m_strAmount).left(kAmountChars).toStdString();
    if (m_progress)
    {
        m_progress->setRange(0, 100);
        m_progress->setValue(1);
    }
    m_strRunDrive = g_selectedDrive;
    // Only a cancel that arrives during this run counts.
    g_bCancel = false;
    m_pWorker->Start([this]
                     { m_run = RunImageRead(m_strRunDrive, m_strRunAmount, m_pProgressAdapter); });
    return true;
}

void CperfPage42::OnReadFinished()
{
    QApplication::restoreOverrideCursor();
    const bool bStep = m_bStepPending;
    m_bStepPending = false;
    const bool bCancelled = g_bCancel.load();
    // A cancel outranks a read that reached its end: nothing is published or shown, and
    // ImageTestDone reports false.
    const bool bOk = m_run.bOk && !bCancelled;
    if (!bCancelled)
    {
        if (m_run.bOk)
            PublishImageReport(FormatImageReport(m_strRunDrive, m_strRunAmount, m_run.dElapsed,
                                                 m_run.why.nBytesRead));
        else
            ui::MessageBox(this, QString::fromStdString(ImageFailureMessage(m_run.why)),
                           QStringLiteral("Ulvo"), ui::kMbIconExclamation);
    }
    emit ImageTestDone(bOk);
    // The step moves on whatever the outcome; after a cancel the sheet closes.
    if (bStep && GetSheet())
        GetSheet()->CompletePendingStep(0);
}
