#include "gui/Page5.h"

#include <QLabel>

#include "core/TapeVerdict.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

CperfPage5::CperfPage5(QWidget* pParent) : CPropertyPage(res::IDD_PAGE5, pParent)
{
}

bool CperfPage5::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    if (auto* pSummary = ControlAs<QLabel>(res::IDC_SUMMARY))
    {
        // Reports end their lines in CR LF; a label breaks on LF alone.
        QString strText = QString::fromStdString(g_strSummary);
        strText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        pSummary->setText(strText);
    }
    // The verdict follows the summary shown, also one left from an earlier run.
    if (auto* pVerdict = ControlAs<QLabel>(res::IDC_TAPE_VERDICT))
    {
        double dBytesPerSecond = 0;
        pVerdict->setText(cli::ReportRateBytes(g_strSummary, &dBytesPerSecond)
                              ? QString::fromStdString(cli::ShortTapeVerdict(dBytesPerSecond))
                              : QString());
    }
    // What the Real test behind the summary could not read, or the
    // Estimation's sampled prediction.
    if (auto* pSkipped = ControlAs<QLabel>(res::IDC_SKIPPED_NOTE))
    {
        const std::string strSkipped =
            FormatRealSkipped(g_realSkipped.nFiles, g_realSkipped.nBytes, g_realSkipped.nFolders);
        pSkipped->setText(
            QString::fromStdString(strSkipped.empty() ? g_strPredictionNote : strSkipped));
    }
    g_strLogAppend += g_strDetails;
    g_strDetails.clear();
    return CPropertyPage::OnSetActive();
}

long CperfPage5::OnWizardBack()
{
    return CPropertyPage::OnWizardBack();
}

bool CperfPage5::OnWizardFinish()
{
    return CPropertyPage::OnWizardFinish();
}
