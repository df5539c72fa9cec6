// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ImagePage.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "core/Drive.h"
#include "gui/DialogBuilder.h"
#include "gui/Prompts.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

namespace
{
// The amount edit's text as a 79-character buffer holds it.
constexpr int kAmountChars = 78;
// The amounts on offer, in MB: the standard one first.
constexpr int kAmountChoices[] = {kImageDefaultMB, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
} // namespace

CperfPage42::CperfPage42(QWidget* pParent)
    : CPropertyPage(res::IDD_PAGE42, pParent),
      m_runner(this, ControlAs<QProgressBar>(res::IDC_PROGRESS))
{
    m_progress = ControlAs<QProgressBar>(res::IDC_PROGRESS);
    if (auto* pStart = ControlAs<QPushButton>(res::IDC_START_SEQUENTIAL))
        connect(pStart, &QPushButton::clicked, this, [this] { RunImageTest(); });
    const ui::DialogUnits units = ui::DialogUnitsFor(font());
    auto* pCaption = new QLabel(tr("&Amount to read:"), this);
    pCaption->setGeometry(units.ToPixels(35, 104, 60, 10));
    ui::FitText(pCaption, pCaption->text());
    m_amountChoice = new QComboBox(this);
    m_amountChoice->setObjectName(QStringLiteral("amountChoice"));
    m_amountChoice->setGeometry(units.ToPixels(97, 102, 110, 14));
    // The item data is in megabytes for every choice, while the label divides by 1024: 16384 is
    // shown as 16 GB.
    for (const int nMB : kAmountChoices)
        m_amountChoice->addItem(nMB == kImageDefaultMB
                                    ? tr("%1 MB (the standard test)").arg(nMB)
                                    : tr("%1 GB").arg(nMB / 1024),
                                nMB);
    pCaption->setBuddy(m_amountChoice);
    // activated comes only from the user's choice, not from a change made in code. Typing in the
    // edit does not move the combo box, so the two can differ; ImageRun goes by the edit.
    connect(m_amountChoice, &QComboBox::activated, this,
            [this](int nIndex)
            {
                m_strAmount = QString::number(m_amountChoice->itemData(nIndex).toInt());
                if (QLineEdit* pEdit = AmountEdit())
                    pEdit->setText(m_strAmount);
            });
}

// Members are destroyed in reverse order, so m_runner goes first. Its destructor cancels a running
// job and waits for it while the strings and m_run that the job uses still exist.
CperfPage42::~CperfPage42() = default;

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
    // With another method chosen the page refuses to become active, and the first-activation flag
    // stays as it was.
    if (g_nMethod != kMethodSequential)
        return false;
    // The first activation has had OnInitDialog; later ones copy the member
    // into the edit again.
    if (!m_bFirstSetActive)
        OnInitDialog();
    m_bFirstSetActive = false;
    return CPropertyPage::OnSetActive();
}

// Back and Next both call this, so that OnSetActive can put the typed amount back on the next
// visit.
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
    // This check must come before ImageRun, which overwrites the drive and amount the worker is
    // reading and resets the progress. StartStep's own check would come too late, as its argument
    // is built first.
    if (m_runner.IsRunning())
        return -1;
    return m_runner.StartStep(ImageRun());
}

bool CperfPage42::IsRunning() const
{
    return m_runner.IsRunning();
}

bool CperfPage42::RunImageTest()
{
    // The run's inputs are the worker's while it reads.
    return !m_runner.IsRunning() && m_runner.Start(ImageRun());
}

// Copies the amount and the drive into members on the interface thread, so the job touches no
// widget and later edits do not change a run in progress.
CMeasureRunner::CRun CperfPage42::ImageRun()
{
    const QLineEdit* pEdit = AmountEdit();
    m_strRunAmount = (pEdit ? pEdit->text() : m_strAmount).left(kAmountChars).toStdString();
    m_runner.Progress().SetRange(0, 100);
    m_runner.Progress().SetPos(1);
    m_strRunDrive = g_selectedDrive;
    CMeasureRunner::CRun run;
    run.pszRecorded = "image";
    // A set value of 0 makes the runner call SetWizardButtons(0); left unset, the buttons would
    // stay as they are.
    run.buttons = 0u;
    run.job = [this](const CRunContextPtr& pRun)
    { m_run = RunImageRead(*pRun, m_strRunDrive, m_strRunAmount, &m_runner.Progress()); };
    // The runner calls this after the job has ended, and not at all after a cancel.
    run.finish = [this] { return OnReadFinished(); };
    return run;
}

long CperfPage42::OnReadFinished()
{
    if (m_run.bOk)
    {
        // Looked up by name again after the read; if the drive is not found, the note gets a
        // capacity of 0.
        const CDrive* pDrive = FindDriveOfName(m_strRunDrive);
        PublishImageReport(
            FormatImageReport(m_strRunDrive, m_strRunAmount, m_run.dElapsed, m_run.why.nBytesRead),
            ImageReportFigures(m_strRunAmount, m_run.dElapsed, m_run.why.nBytesRead,
                               m_run.compression),
            ImageShortRunNote(m_run.dElapsed, m_run.why.nBytesRead,
                              pDrive ? pDrive->GetCapacity() : 0,
                              " (choose it on the Image-test page)"));
    }
    else
    {
        const std::string strWhy = ImageFailureMessage(m_run.why);
        // Published before this method returns, because the runner calls RecordWindowFailure right
        // after it. The untranslated text is published; only the box shows the translation.
        PublishRunFailure(strWhy);
        ui::MessageBox(this, ui::TranslatedMessage(strWhy), QStringLiteral("Ulvo"),
                       ui::kMbIconExclamation);
    }
    // The step moves on whatever the outcome.
    return 0;
}
