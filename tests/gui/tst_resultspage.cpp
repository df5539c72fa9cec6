// SPDX-License-Identifier: GPL-3.0-or-later
// Step 5: which of today's tape drives the reported rate keeps streaming, in
// two lines that fit the page at the scaling the test runs at (also run with
// QT_SCALE_FACTOR=2), beside a reference table and a report block that stay
// exactly as they were.
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QtTest>

#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "core/ReportFigures.h"
#include "core/TapeChart.h"
#include "gui/Bitmap.h"
#include "gui/DialogBuilder.h"
#include "gui/PropSheet.h"
#include "gui/ResultsPage.h"
#include "gui/RunHistory.h"
#include "gui/SharedState.h"
#include "res/DialogTemplate.h"
#include "gui/TapeChartView.h"
#include "res/ResourceIds.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/WindowCheck.h"

using testsupport::kResultsPage;

namespace
{

std::string EstimationSummary(double dRateMB)
{
    CEstimation est;
    est.dMB = 4096.0;
    est.dRateMB = dRateMB;
    return FormatEstimationReport("F:", CEstimationPlan(), est).strSummary;
}

QWidget* TapeTable(const QWidget* pPage)
{
    for (auto* p : pPage->findChildren<ui::CBitmapControl*>())
        if (p->ImageId() == res::IDB_TAPE_TABLE)
            return p;
    return nullptr;
}

} // namespace

class TestResultsPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void verdictBesideTheReport_data();
    void verdictBesideTheReport();
    void skippedNoteFollowsTheReport();
    void predictionNoteFollowsTheEstimation();
    void failureInPlaceOfTheResult();
    void cleanup();
};

void TestResultsPage::init()
{
    testsupport::ResetSharedState();
}

void TestResultsPage::verdictBesideTheReport_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<double>("rateMB"); // the report's MB/s, as its figures keep it
    QTest::addColumn<QString>("verdict");

    // 512 MB in 0.35 s: 1462.86 report MB/s.
    QTest::newRow("image, fast") << QString::fromStdString(FormatImageReport("D:", "512", 0.35))
                                 << 512 / 0.35
                                 << "At 1:1 compression and 1533.91 MB/s: fastest at full speed "
                                    "LTO-10, fastest that streams LTO-10, stops and starts none.";
    QTest::newRow("estimation, between")
        << QString::fromStdString(EstimationSummary(300.0)) << 300.0
        << "At 1:1 compression and 314.57 MB/s: fastest at full speed LTO-7, fastest that streams "
           "LTO-10, stops and starts none.";
    // 150 MB in 2 s.
    QTest::newRow("real, slow") << QString::fromStdString(
                                       FormatRealReport("E:", 153600ull * 1024, 2.0))
                                << 75.0
                                << "At 1:1 compression and 78.64 MB/s: fastest at full speed none, "
                                   "fastest that streams none, stops and starts LTO-7 to LTO-10, "
                                   "below full speed with no published lowest step LTO-5, LTO-6.";
    // A wizard run whose test failed shows no summary, so no verdict either.
    QTest::newRow("no report") << QString() << 0.0 << QString();
}

void TestResultsPage::verdictBesideTheReport()
{
    QFETCH(QString, report);
    QFETCH(double, rateMB);
    QFETCH(QString, verdict);
    const std::string strReport = report.toStdString();
    g_strSummary = strReport;
    g_strEventLog = "earlier\r\n" + strReport;
    g_strLogAppend = strReport;
    if (!report.isEmpty())
    {
        g_reportFigures.bValid = true;
        g_reportFigures.dReportRateMB = rateMB;
    }

    const auto pSheet = testsupport::OpenSheetOn(kResultsPage);
    QVERIFY(pSheet);
    auto* pPage = static_cast<CperfPage5*>(pSheet->GetPage(kResultsPage));
    CTapeChartView* pChart = pPage->TapeChart();
    auto* pSummary = ui::Control<QLabel>(pPage, res::IDC_SUMMARY);
    QWidget* pTable = TapeTable(pPage);
    QVERIFY(pChart && pSummary && pTable);
    QCOMPARE(pChart->accessibleDescription(), verdict);
    QCOMPARE(pChart->isVisible(), !report.isEmpty());

    // The report is shown and kept as it was.
    QCOMPARE(pSummary->text(), QString(report).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    QCOMPARE(g_strSummary, strReport);
    QCOMPARE(g_strEventLog, "earlier\r\n" + strReport);
    QCOMPARE(g_strLogAppend, strReport);

    // The table where it was designed.
    const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(res::IDD_PAGE5);
    QVERIFY(pTemplate);
    const ui::DialogUnits units = ui::DialogUnitsFor(ui::TemplateFont(*pTemplate));
    QCOMPARE(pTable->geometry(), units.ToPixels(200, 52, 93, 100));
    if (report.isEmpty())
    {
        pSheet->close();
        return;
    }

    // The chart and the compression box fit the page, clear of the table and
    // the report, and the chart's every line has its place in a legible font.
    QComboBox* pBox = pPage->CompressionBox();
    for (QWidget* pOwn : {static_cast<QWidget*>(pChart), static_cast<QWidget*>(pBox)})
    {
        QVERIFY(pPage->rect().contains(pOwn->geometry()));
        QVERIFY(!pOwn->geometry().intersects(pTable->geometry()));
        QVERIFY(!pOwn->geometry().intersects(pSummary->geometry()));
    }
    QVERIFY(!pChart->geometry().intersects(pBox->geometry()));
    const QFont font = pChart->ChartFont();
    QVERIFY2(font.pointSizeF() >= 6.5, qPrintable(QString::number(font.pointSizeF())));
    QVERIFY(QFontMetricsF(font).height() * ChartMinimumLines() <= pChart->height());
    QFont bold = font;
    bold.setBold(true);
    const QFontMetricsF metrics(font), boldMetrics(bold);
    const CChartFont measure{metrics.height(), metrics.ascent(),
                             [&](const std::string& t, bool bBold)
                             { return (bBold ? boldMetrics : metrics).horizontalAdvance(
                                   QString::fromStdString(t)); }};
    const CChartPicture pic = LayOutTapeChart(JudgeTape(g_reportFigures.RateBytes(), 1.0),
                                              g_reportFigures, pChart->width(), pChart->height(),
                                              measure);
    for (const CChartText& t : pic.texts)
    {
        const double w = measure.width(t.strText, t.bBold);
        const double x0 = t.nAnchor == CChartText::kStart    ? t.x
                          : t.nAnchor == CChartText::kMiddle ? t.x - w / 2
                                                             : t.x - w;
        QVERIFY2(x0 >= 0 && x0 + w <= pChart->width() + 0.5, t.strText.c_str());
        QVERIFY2(t.y - metrics.ascent() >= -0.5 && t.y + metrics.descent() <= pChart->height() + 0.5,
                 t.strText.c_str());
    }

    // The table and the report look the same, pixel for pixel, without it.
    // (The pictures' text settles its glyphs in the first paint.)
    pPage->grab();
    const QImage table = pPage->grab(pTable->geometry()).toImage();
    const QImage summary = pPage->grab(pSummary->geometry()).toImage();
    pChart->hide();
    QCOMPARE(pPage->grab(pTable->geometry()).toImage(), table);
    QCOMPARE(pPage->grab(pSummary->geometry()).toImage(), summary);
    pChart->show();

    // Another ratio chosen on the page: the chart says its verdict, and the
    // choice holds for the next visit.
    QVERIFY(pBox->count() >= 5);
    pBox->setFocus();
    QTest::keyClick(pBox, Qt::Key_Down);
    QTest::keyClick(pBox, Qt::Key_Down);
    QCOMPARE(g_dTapeCompression, 2.0);
    QVERIFY2(pChart->accessibleDescription().startsWith(QStringLiteral("At 2:1 compression")),
             qPrintable(pChart->accessibleDescription()));

    // The next visit shows the verdict of the figures it then stands beside.
    g_strSummary = FormatImageReport("D:", "512", 1.0);
    g_reportFigures = ImageReportFigures("512", 1.0, 512ull << 20);
    QVERIFY(pPage->OnSetActive());
    QCOMPARE(pBox->currentText(), QStringLiteral("2:1"));
    QCOMPARE(pChart->accessibleDescription(),
             QStringLiteral("At 2:1 compression and 536.87 MB/s: fastest at full speed LTO-6, "
                            "fastest that streams LTO-10, stops and starts none."));
    pSheet->close();
}

// What a Real test could not read, and what changed while it was read,
// stands under its report, clear of the report, the table and the verdict; a later report of another test takes it
// away.
void TestResultsPage::skippedNoteFollowsTheReport()
{
    CRealRun run;
    run.bFolderChecked = true;
    run.nBytesRead = 470ull << 20;
    run.dElapsed = 4.0;
    run.nSkippedFiles = 1234567;
    run.nSkippedBytes = 26214400;
    run.nSkippedFolders = 12;
    run.nChangedFiles = 2; // read only up to their bound
    PublishRealReport("E:", run);
    const auto pSheet = testsupport::OpenSheetOn(kResultsPage);
    QVERIFY(pSheet);
    QWidget* pPage = pSheet->GetPage(kResultsPage);
    auto* pNote = ui::Control<QLabel>(pPage, res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote && pNote->isVisible());
    QCOMPARE(pNote->text(), QStringLiteral("1,234,567 files (26,214,400 bytes) and 12 folders "
                                           "could not be read. 2 files changed while they were "
                                           "read: each was read to its listed size and as much "
                                           "again (at least 1 MiB more), and no further."));
    QVERIFY2(pNote->heightForWidth(pNote->width()) <= pNote->height() + 1,
             qPrintable(QStringLiteral("needs %1 px, has %2")
                            .arg(pNote->heightForWidth(pNote->width()))
                            .arg(pNote->height())));
    QVERIFY(pPage->rect().contains(pNote->geometry()));
    for (QWidget* pOther : {ui::Control<QWidget>(pPage, res::IDC_SUMMARY),
                            static_cast<QWidget*>(static_cast<CperfPage5*>(pPage)->TapeChart()),
                            TapeTable(pPage)})
        QVERIFY(pOther && !pNote->geometry().intersects(pOther->geometry()));
    QVERIFY(static_cast<CperfPage5*>(pPage)->TapeChart()->isVisible());
    QCOMPARE(g_strSummary, FormatRealReport("E:", 470ull << 20, 4.0)); // the block as ever

    PublishImageReport(FormatImageReport("D:", "512", 1.0));
    QVERIFY(static_cast<CperfPage5*>(pPage)->OnSetActive());
    QCOMPARE(pNote->text(), QString());
    pSheet->close();
}

// The Estimation's sampled prediction stands in the same place, and goes with
// the next report of another test.
void TestResultsPage::predictionNoteFollowsTheEstimation()
{
    CEstimationReport report;
    report.strSummary = "-> Result of the 'Estimation Test' for the drive E: \r\n    Estimate "
                        "Time: 1min., 2sec. (300.0MB)\r\n    Transfer rate: 4.84Mb/Sec \r\n \r\n";
    report.strNarrowTable = "  Details: (narrow)\r\n";
    report.strWideTable = "  Details: (wide)\r\n";
    CSampledPrediction prediction;
    prediction.bMade = true;
    prediction.dSeconds = 3725.5;
    prediction.dLow = 3600.25;
    prediction.dHigh = 3901.75;
    prediction.nFiles = 1234567;
    prediction.nFolders = 98765;
    prediction.nBytes = 123456789012;
    prediction.dSampleSeconds = 60.0;
    g_strEventLog.clear();
    PublishEstimationReport(report, {}, {}, &prediction);
    const std::string strLine = FormatSampledPrediction(prediction);
    QCOMPARE(g_strEventLog,
             report.strSummary + report.strNarrowTable + strLine + "\r\n" + LastRunLine());
    QCOMPARE(g_strSummary, report.strSummary); // the block as ever
    const auto pSheet = testsupport::OpenSheetOn(kResultsPage);
    QVERIFY(pSheet);
    QWidget* pPage = pSheet->GetPage(kResultsPage);
    auto* pNote = ui::Control<QLabel>(pPage, res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote && pNote->isVisible());
    QCOMPARE(pNote->text(), QString::fromStdString(strLine));
    QVERIFY2(pNote->heightForWidth(pNote->width()) <= pNote->height() + 1,
             qPrintable(QStringLiteral("needs %1 px, has %2")
                            .arg(pNote->heightForWidth(pNote->width()))
                            .arg(pNote->height())));
    // The chart, when there is one, goes under the note.
    for (QWidget* pOther : {ui::Control<QWidget>(pPage, res::IDC_SUMMARY),
                            static_cast<QWidget*>(static_cast<CperfPage5*>(pPage)->TapeChart()),
                            TapeTable(pPage)})
        QVERIFY(pOther &&
                (!pOther->isVisible() || !pNote->geometry().intersects(pOther->geometry())));
    QVERIFY(g_strDetails.ends_with(strLine + "\r\n" + LastRunLine()) || g_strDetails.empty());

    PublishImageReport(FormatImageReport("D:", "512", 1.0));
    QVERIFY(static_cast<CperfPage5*>(pPage)->OnSetActive());
    QCOMPARE(pNote->text(), QString());
    pSheet->close();
}

// After a failed test Step 5 says why and shows nothing of the report an
// earlier run of the wizard left; the next report shows as ever.
void TestResultsPage::failureInPlaceOfTheResult()
{
    PublishImageReport(FormatImageReport("D:", "512", 1.0), ImageReportFigures("512", 1.0, 512ull << 20));
    const std::string strEarlier = g_strSummary;
    const std::string strWhy = "Problem during the sequential test\n\nraw read of /dev/loop9 failed";
    PublishRunFailure(strWhy);
    const auto pSheet = testsupport::OpenSheetOn(kResultsPage);
    QVERIFY(pSheet);
    auto* pPage = static_cast<CperfPage5*>(pSheet->GetPage(kResultsPage));
    QString strShown = testsupport::FailureShownOnStepFive(*pSheet, QString::fromStdString(strWhy));
    QVERIFY2(strShown.isEmpty(), qPrintable(strShown));
    QCOMPARE(g_strSummary, strEarlier); // kept, only not shown

    PublishImageReport(FormatImageReport("D:", "512", 2.0), ImageReportFigures("512", 2.0, 512ull << 20));
    QVERIFY(g_strRunFailure.empty());
    QVERIFY(pPage->OnSetActive());
    auto* pSummary = ui::Control<QLabel>(pPage, res::IDC_SUMMARY);
    QCOMPARE(pSummary->text(), QString::fromStdString(g_strSummary).replace(
                                   QLatin1String("\r\n"), QLatin1String("\n")));
    QVERIFY(pPage->TapeChart()->isVisible());
    for (const auto* pBitmap : pPage->findChildren<ui::CBitmapControl*>())
        QVERIFY2(pBitmap->isVisible(), qPrintable(QString::number(pBitmap->ImageId())));
    pSheet->close();
}

void TestResultsPage::cleanup()
{
    testsupport::VerifyNoWindowLeft();
}

QTEST_MAIN(TestResultsPage)
#include "tst_resultspage.moc"
