// SPDX-License-Identifier: GPL-3.0-or-later
// The Estimation page on a real loop volume, started from the main window's
// wizard, for a whole run.
#include <filesystem>
#include <fstream>
#include <memory>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "EstimationPageHarness.h"
#include "gui/DialogBuilder.h"
#include "gui/RunHistory.h"
#include "gui/MainFrame.h"
#include "gui/PropSheet.h"
#include "gui/QuorvelView.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/UiScript.h"

namespace
{

// QPlainTextEdit hands its text back with plain \n line ends, while the reports are built with
// \r\n, so a report has to pass through here before the two can be compared.
QString ForScreen(const std::string& s)
{
    return QString::fromStdString(s).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

// One pass through the wizard as an operator would make it: a scripted set of clicks runs while
// the main window has the sheet open. The report is then checked in three places: g_strLogAppend,
// which holds the text for the screen, g_strEventLog, and the main window's log view.
class TestEstimationPage : public CEstimationPageHarness
{
    Q_OBJECT

private slots:
    void wholeRunOnALoopVolume();

private:
    // The loop volume here is the only one the pages see besides C:.
    testsupport::COwnVolumes m_ownVolumes;
};

void TestEstimationPage::wholeRunOnALoopVolume()
{
    QLOOP_VOLUME_OR_SKIP(volume);
    // A known mix: per bucket 0 to 6, that many files of that size.
    const std::uint64_t kSizes[7] = {100, 3000, 8000, 30000, 100000, 500000, 3000000};
    const int kCounts[7] = {20, 10, 5, 4, 3, 2, 1};
    namespace fs = std::filesystem;
    for (int b = 0; b < 7; ++b)
        for (int i = 0; i < kCounts[b]; ++i)
        {
            const fs::path dir = fs::path(volume.MountPoint()) / ("bucket" + std::to_string(b)) /
                                 (i % 2 ? "odd" : "even");
            fs::create_directories(dir);
            const fs::path file = dir / ("f" + std::to_string(i));
            std::ofstream(file).put('x');
            fs::resize_file(file, kSizes[b]);
        }

    auto pFrame = std::make_unique<CMainFrame>();
    pFrame->View()->m_bWizardStarted = true;
    pFrame->show();
    QVERIFY(QTest::qWaitForWindowExposed(pFrame.get()));
    const QString strLogBefore = pFrame->View()->EventLog()->toPlainText();

    testsupport::CMessageBoxRecorder boxes;
    CPropSheet* pSheet = nullptr;
    std::string strDetails; // the on-screen report, as the results page takes it
    std::string strNote;    // the note under the report on the results page
    auto sheet = [&] { return qobject_cast<CPropSheet*>(QApplication::activeModalWidget()); };
    testsupport::CUiScript script;
    script
        .Then(
            "the wizard", [&] { return (pSheet = sheet()) != nullptr; },
            [&] { pSheet->NextButton()->click(); })
        .Then(
            "the drive page", [&] { return pSheet->GetActiveIndex() == 1; },
            [&] { testsupport::ChooseDrive(*pSheet, volume.Letter()); })
        .Then(
            "the method page", [&] { return pSheet->GetActiveIndex() == 2; },
            [&] { testsupport::ChooseMethod(*pSheet, res::IDC_RADIO_QUICK); })
        .Then(
            "the Estimation page", [&] { return pSheet->GetActiveIndex() == kPage4; },
            [&] { pSheet->NextButton()->click(); })
        .Then(
            "the results", [&] { return pSheet->GetActiveIndex() == kPage5; },
            [&]
            {
                strDetails = g_strLogAppend;
                if (auto* pNote = ui::Control<QLabel>(pSheet->GetPage(kPage5), res::IDC_SKIPPED_NOTE))
                    strNote = pNote->text().toStdString();
                pSheet->NextButton()->click(); // Finish
            });
    script.Start();
    pFrame->View()->OnStartWizard();
    QVERIFY2(script.Done(), qPrintable(script.Failure()));
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));

    const std::string strDrive = std::string(1, volume.Letter()) + ":";
    const std::string strHead =
        "-> Result of the 'Estimation Test' for the drive " + strDrive + " \r\n    Estimate Time: ";
    QVERIFY2(strDetails.starts_with(strHead), strDetails.c_str());
    const std::size_t nTable = strDetails.find("  Details:");
    QVERIFY(nTable != std::string::npos);
    const std::string strSummary = strDetails.substr(0, nTable);
    QVERIFY(QRegularExpression(
                QStringLiteral("^-> Result of the 'Estimation Test' for the drive [A-Z]: \r\n"
                               "    Estimate Time: \\d+min\\., \\d+sec\\. \\(4\\.3MB\\)\r\n"
                               "    Transfer rate: \\d+\\.\\d\\dMb/Sec \r\n \r\n$"))
                .match(QString::fromStdString(strSummary))
                .hasMatch());
    // Both tables count the mix, bucket by bucket.
    QVERIFY2(
        strDetails.find("  Num. of file per bucket |    20        |    10        |    5          "
                        "|    4          |    3          |    2          |    1          |\r\n") !=
            std::string::npos,
        strDetails.c_str());
    QVERIFY(g_strEventLog.starts_with("earlier entry\r\n" + strSummary + "  Details:"));
    QVERIFY(
        g_strEventLog.find("  Num. of file per bucket | 20     | 10     | 5      | 4      | 3      "
                           "| 2      | 1      |\r\n") != std::string::npos);
    // Under the block, outside it, the sampled prediction, then the tape note,
    // then when and where it ran: on the results page and in both logs.
    // The prediction is the note's last line (a run this short says so first).
    const std::string strPrediction = strNote.substr(strNote.rfind('\n') + 1);
    QVERIFY2(strPrediction.starts_with("Predicted backup time (sampled): "), strNote.c_str());
    QVERIFY(strDetails.find(std::string(39, ' ') + "|" + std::string(58, '_') + "|\r\n\r\n \r\n" +
                            strPrediction + "\r\nTape verdict: ") != std::string::npos);
    QVERIFY(strDetails.ends_with(" \r\n" + LastRunLine()));
    QVERIFY(g_strEventLog.find("|\r\n\r\n \r\n" + strPrediction + "\r\nTape verdict: ") !=
            std::string::npos);
    // The on-screen log got the report when the wizard closed.
    QCOMPARE(pFrame->View()->EventLog()->toPlainText(), strLogBefore + ForScreen(strDetails));
    QCOMPARE(g_strLogAppend, std::string());
    pFrame->close();
}

QTEST_MAIN(TestEstimationPage)
#include "tst_estimationpage_volume.moc"
