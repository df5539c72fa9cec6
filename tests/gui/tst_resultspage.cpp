// Step 5: which of today's tape drives the reported rate keeps streaming, in
// two lines that fit the page at the scaling the test runs at (also run with
// QT_SCALE_FACTOR=2), beside a reference table and a report block that stay
// exactly as they were.
#include <QLabel>
#include <QtTest>

#include "core/Estimation.h"
#include "core/ImageRead.h"
#include "core/RealRead.h"
#include "gui/Bitmap.h"
#include "gui/DialogBuilder.h"
#include "gui/DialogTemplate.h"
#include "gui/Page5.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"
#include "support/gui/SheetDriver.h"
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
    void cleanup();
};

void TestResultsPage::init()
{
    g_strSummary.clear();
    g_strDetails.clear();
    g_strLogAppend.clear();
    g_strEventLog.clear();
    g_realSkipped = {};
}

void TestResultsPage::verdictBesideTheReport_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("verdict");

    // 512 MB in 0.35 s: 1462.86 report MB/s.
    QTest::newRow("image, fast")
        << QString::fromStdString(FormatImageReport("D:", "512", 0.35))
        << "Keeps streaming at 1533.91 MB/s of 1,000,000 bytes: LTO-5 to LTO-10\n"
           "Too slow for: none";
    QTest::newRow("estimation, between")
        << QString::fromStdString(EstimationSummary(300.0))
        << "Keeps streaming at 314.57 MB/s of 1,000,000 bytes: LTO-5 to LTO-7\n"
           "Too slow for: LTO-8 to LTO-10 (native 360 to 400 MB/s)";
    // 150 MB in 2 s.
    QTest::newRow("real, slow") << QString::fromStdString(
                                       FormatRealReport("E:", 153600ull * 1024, 2.0))
                                << "Keeps streaming at 78.64 MB/s of 1,000,000 bytes: none\n"
                                   "Too slow for: LTO-5 to LTO-10 (native 140 to 400 MB/s)";
    // A wizard run whose test failed shows no summary, so no verdict either.
    QTest::newRow("no report") << QString() << QString();
}

void TestResultsPage::verdictBesideTheReport()
{
    QFETCH(QString, report);
    QFETCH(QString, verdict);
    const std::string strReport = report.toStdString();
    g_strSummary = strReport;
    g_strEventLog = "earlier\r\n" + strReport;
    g_strLogAppend = strReport;

    const auto pSheet = testsupport::OpenSheetOn(kResultsPage);
    QVERIFY(pSheet);
    QWidget* pPage = pSheet->GetPage(kResultsPage);
    auto* pVerdict = ui::Control<QLabel>(pPage, res::IDC_TAPE_VERDICT);
    auto* pSummary = ui::Control<QLabel>(pPage, res::IDC_SUMMARY);
    QWidget* pTable = TapeTable(pPage);
    QVERIFY(pVerdict && pSummary && pTable);
    QCOMPARE(pVerdict->text(), verdict);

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

    // Both lines fit their place on the page, clear of the table and the report.
    QVERIFY(pVerdict->isVisible());
    const QSize need = pVerdict->sizeHint();
    QVERIFY2(need.width() <= pVerdict->width() && need.height() <= pVerdict->height(),
             qPrintable(QStringLiteral("needs %1 x %2, has %3 x %4")
                            .arg(need.width())
                            .arg(need.height())
                            .arg(pVerdict->width())
                            .arg(pVerdict->height())));
    QVERIFY(pPage->rect().contains(pVerdict->geometry()));
    QVERIFY(!pVerdict->geometry().intersects(pTable->geometry()));
    QVERIFY(!pVerdict->geometry().intersects(pSummary->geometry()));

    // The table and the report look the same, pixel for pixel, without it.
    // (The pictures' text settles its glyphs in the first paint.)
    pPage->grab();
    const QImage table = pPage->grab(pTable->geometry()).toImage();
    const QImage summary = pPage->grab(pSummary->geometry()).toImage();
    pVerdict->hide();
    QCOMPARE(pPage->grab(pTable->geometry()).toImage(), table);
    QCOMPARE(pPage->grab(pSummary->geometry()).toImage(), summary);
    pVerdict->show();

    // The next visit shows the verdict of the summary it then stands beside.
    g_strSummary = FormatImageReport("D:", "512", 1.0);
    QVERIFY(static_cast<CperfPage5*>(pPage)->OnSetActive());
    QCOMPARE(pVerdict->text(), QStringLiteral("Keeps streaming at 536.87 MB/s of 1,000,000 bytes: "
                                              "LTO-5 to LTO-10\nToo slow for: none"));
    pSheet->close();
}

// What a Real test could not read stands under its report, clear of the
// report, the table and the verdict; a later report of another test takes it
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
    PublishRealReport("E:", run);
    const auto pSheet = testsupport::OpenSheetOn(kResultsPage);
    QVERIFY(pSheet);
    QWidget* pPage = pSheet->GetPage(kResultsPage);
    auto* pNote = ui::Control<QLabel>(pPage, res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote && pNote->isVisible());
    QCOMPARE(pNote->text(), QStringLiteral("1,234,567 files (26,214,400 bytes) and 12 folders "
                                           "could not be read."));
    QVERIFY2(pNote->heightForWidth(pNote->width()) <= pNote->height() + 1,
             qPrintable(QStringLiteral("needs %1 px, has %2")
                            .arg(pNote->heightForWidth(pNote->width()))
                            .arg(pNote->height())));
    QVERIFY(pPage->rect().contains(pNote->geometry()));
    for (QWidget* pOther : {ui::Control<QWidget>(pPage, res::IDC_SUMMARY),
                            ui::Control<QWidget>(pPage, res::IDC_TAPE_VERDICT), TapeTable(pPage)})
        QVERIFY(pOther && !pNote->geometry().intersects(pOther->geometry()));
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
    PublishEstimationReport(report);
    PublishSampledPrediction(prediction);
    const std::string strLine = FormatSampledPrediction(prediction);
    QCOMPARE(g_strEventLog, report.strSummary + report.strNarrowTable + strLine + "\r\n");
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
    for (QWidget* pOther : {ui::Control<QWidget>(pPage, res::IDC_SUMMARY),
                            ui::Control<QWidget>(pPage, res::IDC_TAPE_VERDICT), TapeTable(pPage)})
        QVERIFY(pOther && !pNote->geometry().intersects(pOther->geometry()));
    QVERIFY(g_strDetails.ends_with(strLine + "\r\n") || g_strDetails.empty());

    PublishImageReport(FormatImageReport("D:", "512", 1.0));
    QVERIFY(static_cast<CperfPage5*>(pPage)->OnSetActive());
    QCOMPARE(pNote->text(), QString());
    pSheet->close();
}

void TestResultsPage::cleanup()
{
    testsupport::VerifyNoWindowLeft();
}

QTEST_MAIN(TestResultsPage)
#include "tst_resultspage.moc"
