// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/EstimationPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "gui/DialogBuilder.h"
#include "gui/Prompts.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

namespace
{
// Where the status line goes: under the description, in dialog units.
constexpr int kLineX = 29, kLineY = 72, kLineWidth = 256, kLineHeight = 10;
} // namespace

// The base class is constructed first, so the template's controls can already be looked up when
// m_runner asks for the progress bar.
CperfPage4::CperfPage4(QWidget* pParent)
    : CPropertyPage(res::IDD_PAGE4, pParent),
      m_runner(this, ControlAs<QProgressBar>(res::IDC_PROGRESS_ESTIMATION))
{
    m_progress = ControlAs<QProgressBar>(res::IDC_PROGRESS_ESTIMATION);
    // Of the hidden buttons, "Start random test" does nothing, "Start files
    // analysis" runs the test and Abort asks a running series to stop.
    if (auto* pStart = ControlAs<QPushButton>(res::IDC_START_FILES))
        connect(pStart, &QPushButton::clicked, this, [this] { RunEstimation(); });
    if (auto* pAbort = ControlAs<QPushButton>(res::IDC_ABORT))
        connect(pAbort, &QPushButton::clicked, this, [this] { m_runner.Abort(); });

    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextFormat(Qt::PlainText);
    // Converted with the page's own font, to line up with the template's controls. At 1.5 pixels
    // per horizontal unit, for example, the width of 256 units becomes 384 pixels.
    m_statusLine->setGeometry(
        ui::DialogUnitsFor(font()).ToPixels(kLineX, kLineY, kLineWidth, kLineHeight));
    m_statusLine->hide();
    connect(&m_runner, &CMeasureRunner::Finished, m_statusLine, &QWidget::hide);
}

CperfPage4::~CperfPage4() = default;

void CperfPage4::DoDataExchange()
{
    // Writes to labels and line edits; a missing control or one of another class is passed over,
    // so a template without some of the fields does no harm.
    auto put = [this](int nId, const QString& str)
    {
        if (QWidget* w = Control(nId))
        {
            if (auto* pLabel = qobject_cast<QLabel*>(w))
                pLabel->setText(str);
            else if (auto* pEdit = qobject_cast<QLineEdit*>(w))
                pEdit->setText(str);
        }
    };
    // Each column's control ids must be consecutive: row 3 of the rates, for example, goes to
    // IDC_FIRST_RATE + 3.
    for (int i = 0; i < 7; ++i)
    {
        put(res::IDC_FIRST_RATE + i, m_strRateCell[i]);
        put(res::IDC_FIRST_BOUND + i, m_strBoundCell[i]);
        put(res::IDC_FIRST_TIME + i, m_strTimeCell[i]);
    }
    put(res::IDC_AMOUNT, m_strSizeMB);
    put(res::IDC_BLOCK_SIZE, m_strBlockKB);
    for (int i = 0; i < 7; ++i)
        put(res::IDC_FIRST_COUNT + i, m_strCountCell[i]);
}

void CperfPage4::OnInitDialog()
{
    DoDataExchange();
}

bool CperfPage4::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    if (g_nMethod != kMethodQuick)
        return false;
    // OnInitDialog has already filled the controls for the first showing. The flag is cleared only
    // past the method check, so a refused activation does not use it up.
    if (!m_bFirstSetActive)
        DoDataExchange();
    m_bFirstSetActive = false;
    return CPropertyPage::OnSetActive();
}

long CperfPage4::OnWizardNext()
{
    // An Abort of an earlier Real test must not stop this one.
    g_bAbort = 0;
    // Checked before EstimationRun is called, because that resets the counts and the drive name a
    // running job is using.
    if (m_runner.IsRunning())
        return -1;
    return m_runner.StartStep(EstimationRun());
}

long CperfPage4::OnWizardBack()
{
    return CPropertyPage::OnWizardBack();
}

bool CperfPage4::RunEstimation()
{
    // The run's inputs are the worker's while it runs.
    return !m_runner.IsRunning() && m_runner.Start(EstimationRun());
}

CMeasureRunner::CRun CperfPage4::EstimationRun()
{
    // The job reads this copy, so a later change of the shared selection cannot switch drives
    // under a running test.
    m_strRunDrive = g_selectedDrive;
    m_survey.nFolders = 0;
    m_survey.nFiles = 0;
    m_series.Reset();
    m_runner.Progress().SetRange(0, 100);
    m_runner.Progress().SetPos(1);
    ShowStatus();
    m_statusLine->show();
    // The job runs on the worker and stays away from the widgets; tick and finish touch them and
    // so belong on the GUI thread. All three capture this, so the page has to outlive the run.
    CMeasureRunner::CRun run;
    run.pszRecorded = "estimate";
    run.job = [this](const CRunContextPtr& pRun)
    {
        m_run = EstimateDrive(pRun, m_strRunDrive, &m_runner.Progress(), &m_survey, &m_series,
                              &m_sample);
    };
    run.tick = [this] { ShowStatus(); };
    run.finish = [this] { return OnEstimationFinished(); };
    return run;
}

// The latest phase with something to say wins: sample progress first, then the series being timed,
// and the survey's counts when neither has anything to report.
void CperfPage4::ShowStatus()
{
    if (const std::string strSample = SampleProgressText(m_sample); !strSample.empty())
    {
        m_statusLine->setText(QString::fromStdString(strSample));
        return;
    }
    const CSeriesProgress::CSeries series = m_series.Current();
    // A negative bucket means that no series is being timed.
    if (series.nBucket >= 0)
    {
        m_statusLine->setText(QString::fromStdString(TimingSeriesText(series)));
        return;
    }
    // Relaxed loads are enough, as the counts are only displayed and guard no other data. The two
    // may stem from slightly different moments.
    m_statusLine->setText(tr("Analysing the file sizes: %1 folders and %2 files so far")
                              .arg(m_survey.nFolders.load(std::memory_order_relaxed))
                              .arg(m_survey.nFiles.load(std::memory_order_relaxed)));
}

// Reads m_run, which the worker has written, so it must not be called before the job has ended.
long CperfPage4::OnEstimationFinished()
{
    // Published before the outcome is looked at, so a failed run also replaces the previous
    // survey's statistics.
    PublishSurveyStatistics(m_run.survey);
    if (m_run.bOk)
        PublishEstimationReport(m_run.report, EstimationReportFigures(m_run.estimation),
                                EstimationNotes(m_run), &m_run.prediction);
    else
    {
        const std::string strWhy = EstimationFailureMessage(m_run);
        // Recorded before the message box opens, since the box holds up this method until it is
        // closed. The record gets the untranslated text, the box its translation.
        PublishRunFailure(strWhy);
        ui::MessageBox(this, ui::TranslatedMessage(strWhy), QStringLiteral("Ulvo"),
                       ui::kMbIconExclamation);
    }
    // The step moves on whatever the outcome.
    return 0;
}
