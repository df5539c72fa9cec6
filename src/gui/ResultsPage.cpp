// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ResultsPage.h"

#include <QComboBox>
#include <QLabel>

#include "core/TapeVerdict.h"
#include "gui/Bitmap.h"
#include "gui/DialogBuilder.h"
#include "gui/Prompts.h"
#include "gui/SharedState.h"
#include "gui/TapeChartView.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace
{
// The ratios offered besides an estimate.
constexpr double kOffered[] = {1.0, 1.5, 2.0, 2.5, 3.0};
} // namespace

CperfPage5::CperfPage5(QWidget* pParent) : CPropertyPage(res::IDD_PAGE5, pParent)
{
    m_pChart = new CTapeChartView(this);
    m_pChart->setObjectName(QStringLiteral("tapeChart"));
    m_pCompression = new QComboBox(this);
    m_pCompression->setObjectName(QStringLiteral("tapeCompression"));
    m_pCompression->setAccessibleName(tr("Compression of the data"));
    if (const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(res::IDD_PAGE5))
    {
        const ui::DialogUnits units = ui::DialogUnitsFor(ui::TemplateFont(*pTemplate));
        const QRect place = units.ToPixels(246, 157, 54, 12);
        m_pCompression->setGeometry(place.x(), place.y(), place.width(),
                                    std::max(place.height(), m_pCompression->sizeHint().height()));
    }
    if (auto* pSkipped = ControlAs<QLabel>(res::IDC_SKIPPED_NOTE))
        m_nNoteHeight = pSkipped->height();
    if (auto* pLabel = ControlAs<QLabel>(res::IDC_TAPE_COMPRESSION_LABEL))
        pLabel->setBuddy(m_pCompression);
    connect(m_pCompression, &QComboBox::activated, this,
            [this](int nIndex)
            {
                g_dTapeCompression = m_pCompression->itemData(nIndex).toDouble();
                ShowVerdict();
            });
}

void CperfPage5::FillCompressionBox()
{
    m_pCompression->clear();
    for (double d : kOffered)
        m_pCompression->addItem(QString::fromStdString(FormatCompression(d)), d);
    if (g_reportFigures.compression.Measured())
    {
        const double d = std::clamp(g_reportFigures.compression.Ratio(), kMinCompression,
                                    kMaxCompression);
        m_pCompression->addItem(
            QStringLiteral("%1 est.").arg(QString::fromStdString(FormatCompression(d))), d);
    }
    // The operator's choice, or the nearest offered below it.
    int nChosen = 0;
    for (int i = 0; i < m_pCompression->count(); ++i)
        if (m_pCompression->itemData(i).toDouble() <= g_dTapeCompression + 1e-9 &&
            m_pCompression->itemData(i).toDouble() >=
                m_pCompression->itemData(nChosen).toDouble())
            nChosen = i;
    m_pCompression->setCurrentIndex(nChosen);
}

void CperfPage5::ShowVerdict()
{
    // The chart's place, under what the Real test could not read when it says so.
    if (QWidget* pPlace = Control(res::IDC_TAPE_VERDICT))
    {
        QRect place = pPlace->geometry();
        if (auto* pSkipped = ControlAs<QLabel>(res::IDC_SKIPPED_NOTE);
            pSkipped && !pSkipped->text().isEmpty())
        {
            // The note as tall as its lines, the chart under it.
            pSkipped->resize(pSkipped->width(),
                             std::min(m_nNoteHeight, pSkipped->heightForWidth(pSkipped->width())));
            place.setTop(pSkipped->geometry().bottom() + 3);
        }
        m_pChart->setGeometry(place);
    }
    m_pChart->SetVerdict(g_reportFigures, g_dTapeCompression);
    m_pChart->setVisible(g_reportFigures.bValid);
}

bool CperfPage5::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    const bool bFailed = !g_strRunFailure.empty();
    ShowResultParts(!bFailed);
    if (auto* pSummary = ControlAs<QLabel>(res::IDC_SUMMARY))
    {
        // Reports end their lines in CR LF; a label breaks on LF alone.
        QString strText = bFailed ? tr("The test did not finish: there is no result.")
                                  : QString::fromStdString(g_strSummary);
        strText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // A report keeps its lines; the sentence of a failure wraps.
        pSummary->setWordWrap(bFailed);
        pSummary->setText(strText);
    }
    // What the Real test behind the summary could not read, and what any
    // test says under its report; after a failure, why it failed.
    if (auto* pSkipped = ControlAs<QLabel>(res::IDC_SKIPPED_NOTE))
    {
        if (bFailed)
        {
            pSkipped->resize(pSkipped->width(), m_nNoteHeight);
            pSkipped->setText(ui::TranslatedMessage(g_strRunFailure) + QLatin1String("\n\n") +
                              tr("Back returns to the test, to run it again."));
        }
        else
        {
            // With several readers their rates first: the report states the
            // whole run; then what could not be read, the notes, the sampled
            // prediction.
            std::string strNote = g_strRealStreams;
            for (const std::string& strMore :
                 {FormatRealSkipped(g_realSkipped.nFiles, g_realSkipped.nBytes,
                                    g_realSkipped.nFolders, g_realSkipped.nChanged),
                  g_strReportNotes, g_strPredictionNote})
                if (!strMore.empty())
                    strNote += (strNote.empty() ? "" : "\n") + strMore;
            pSkipped->setText(QString::fromStdString(strNote));
        }
    }
    if (!bFailed)
    {
        // The verdict follows the figures of the summary shown, also one left
        // from an earlier run.
        FillCompressionBox();
        ShowVerdict();
    }
    g_strLogAppend += g_strDetails;
    g_strDetails.clear();
    return CPropertyPage::OnSetActive();
}

void CperfPage5::ShowResultParts(bool bShow)
{
    // A failed test has no result: nothing on the page may look like one (the
    // sentence that invites a comparison, the line under the summary, the
    // chart and its compression). The reference table stays.
    for (auto* pBitmap : findChildren<ui::CBitmapControl*>())
        if (pBitmap->ImageId() == res::IDB_RESULTS_SENTENCE ||
            pBitmap->ImageId() == res::IDB_GREEN_LINE)
            pBitmap->setVisible(bShow);
    if (auto* pLabel = ControlAs<QLabel>(res::IDC_TAPE_COMPRESSION_LABEL))
        pLabel->setVisible(bShow);
    m_pCompression->setVisible(bShow);
    if (!bShow)
        m_pChart->hide();
}

long CperfPage5::OnWizardBack()
{
    return CPropertyPage::OnWizardBack();
}

bool CperfPage5::OnWizardFinish()
{
    return CPropertyPage::OnWizardFinish();
}
