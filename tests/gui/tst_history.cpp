// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the results database: the dated line after each block and
// the run it records; the History view from the button at the right of the
// menu bar (the File menu keeps its five items), its filters, the
// comparison of two runs, the report, and the setting of the database.

#include <functional>
#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "../store/StoreFixtures.h"
#include "core/ImageRead.h"
#include "gui/HistoryDialog.h"
#include "gui/MainFrame.h"
#include "gui/QuorvelView.h"
#include "gui/RunHistory.h"
#include "gui/SharedState.h"
#include "platform/MemoryVolumes.h"
#include "store/ResultStore.h"
#include "support/core/TempTree.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/WindowCheck.h"

using namespace storetest;

using testsupport::WhenShown;

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void blockIsFollowedByItsDatedLineAndRecorded();
    void storeThatFailsIsSaidInTheLineAndTheBlockStays();
    void historyViewFiltersComparesAndReports();

private:
    // Needs m_tree to hold a value, so it can be called only once init() has made the tree.
    std::string Store() const { return m_tree->Path("data/results.sqlite"); }
    std::optional<testsupport::CTempTree> m_tree; // a fresh one for each case
    QTemporaryDir m_config;
    // A machine of the test's own: D: mounted at /srv/data from /dev/sdz1.
    platform::CMemoryVolumes m_volumes{"20 1 254:0 / / rw - ext4 /dev/sdz9 rw\n"
                                       "21 1 254:1 / /srv/data rw - ext4 /dev/sdz1 rw\n"};
};

// Runs before each case. The order matters at the end: the store path is taken from the tree, so
// the tree has to be replaced first.
void TestHistory::init()
{
    testsupport::ResetSharedState();
    // Destroys the tree of the case before, if there was one, and makes an empty one, so no
    // recorded run carries over.
    m_tree.emplace();
    // Settings kept under the XDG configuration folder go to a temporary one, not to that of the
    // user running the tests.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    platform::RefreshVolumes();
    SetWindowStore(Store(), true);
}

void TestHistory::cleanup()
{
    testsupport::VerifyNoWindowLeft();
}

void TestHistory::blockIsFollowedByItsDatedLineAndRecorded()
{
    // Text already in the log shows that publishing appends. g_strLogAppend, checked below, must
    // hold the new text alone.
    g_strEventLog = "earlier\r\n";
    std::snprintf(g_selectedDrive, sizeof g_selectedDrive, "D:");
    const std::string strBlock = FormatImageReport("D:", "512", 2.0); // 256 MB/s
    // 512 MB is 536870912 bytes; over 2 seconds that is 268.4 million bytes a second. This decimal
    // rate picks the tape generations, while the recorded rate stays 256.
    const CReportFigures figures = ImageReportFigures("512", 2.0, 512ull << 20, {});
    PublishImageReport(strBlock, figures);
    // Read before the next publish, which brings a line of its own.
    const std::string strLine = LastRunLine();
    // The block byte for byte, its tape note, then one line of its own.
    QCOMPARE(g_strEventLog, "earlier\r\n" + strBlock + TapeLogNote(figures) + strLine);
    QCOMPARE(g_strLogAppend, strBlock + TapeLogNote(figures) + strLine);
    // Anchored at both ends, so a "(not recorded: ...)" after the device would fail the match. The
    // host may be any text without a colon, and the mount point and device come from the second
    // line of m_volumes.
    const QRegularExpression re(QStringLiteral(
        "^Run of \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ on [^:]+: drive D:, mount point /srv/data, "
        "device /dev/sdz1\\r\\n$"));
    QVERIFY2(re.match(QString::fromStdString(strLine)).hasMatch(), strLine.c_str());

    // A connection of the test's own, so the run it finds must have reached the database file.
    store::CResultStore db;
    std::string strWhy;
    QVERIFY2(db.Open(Store(), false, &strWhy), strWhy.c_str());
    std::vector<store::CStoredRun> runs;
    // The empty filter asks for every run. The comma expression stores the run and then gives true
    // as the callback's result.
    QVERIFY(db.History({}, [&](const store::CStoredRun& r) { return runs.push_back(r), true; }, &strWhy));
    QCOMPARE(runs.size(), std::size_t(1));
    QCOMPARE(runs[0].strCommand, std::string("image"));
    QCOMPARE(runs[0].strMountPoint, std::string("/srv/data"));
    QCOMPARE(runs[0].strDevice, std::string("/dev/sdz1"));
    QVERIFY(std::abs(runs[0].dMBps - 256) < 0.01);
    // 268 decimal MB/s: full speed for LTO-5 and 6, speed matching above.
    QCOMPARE(runs[0].strKeeps, std::string("LTO-5 LTO-6 LTO-7 LTO-8 LTO-9 LTO-10"));
    // Looks the same run up by its id. Its tape list has one entry for each of the six generations
    // named in strKeeps.
    const auto found = db.Find(runs[0].strRunId, &strWhy);
    QVERIFY(found);
    QCOMPARE(found->tape.size(), std::size_t(6));

    // Turned off: the line still says when and where, nothing is recorded.
    SetWindowStore(Store(), false);
    // Published without figures this time. The connection opened above is still in use, and its
    // count must stay at the one run recorded earlier.
    PublishImageReport(strBlock);
    QVERIFY(LastRunLine().find("not recorded") == std::string::npos);
    QCOMPARE(db.Count(), 1);
}

// A store that cannot be opened must cost neither the summary nor the log block. The failure
// appears only as a reason inside the dated line.
void TestHistory::storeThatFailsIsSaidInTheLineAndTheBlockStays()
{
    // 4096 letters do not begin with the SQLite header, so SQLite rejects the file with the "file
    // is not a database" text expected below.
    QVERIFY(m_tree->AddText("corrupt.sqlite", std::string(4096, 'x')));
    SetWindowStore(m_tree->Path("corrupt.sqlite"), true);
    std::snprintf(g_selectedDrive, sizeof g_selectedDrive, "D:");
    const std::string strBlock = FormatImageReport("D:", "512", 4.0);
    PublishImageReport(strBlock);
    QCOMPARE(g_strSummary, strBlock);
    // Only the start is compared, since the dated line follows the block in the log.
    QVERIFY(g_strEventLog.starts_with(strBlock));
    const std::string strLine = LastRunLine();
    QVERIFY2(strLine.find(" (not recorded: cannot read the results database in " +
                          m_tree->Path("corrupt.sqlite") + ": file is not a database)\r\n") !=
                 std::string::npos,
             strLine.c_str());
    // The rejected file must stay as it was, neither replaced by a new database nor added to.
    QCOMPARE(testsupport::ReadWholeFile(m_tree->Path("corrupt.sqlite")), std::string(4096, 'x'));
}

void TestHistory::historyViewFiltersComparesAndReports()
{
    {
        // The inner scope closes this connection before the window opens the same database.
        store::CResultStore db;
        std::string strWhy;
        QVERIFY(db.Open(Store(), true, &strWhy));
        int n = 0;
        // Two hosts with three days each make six runs with ids from 1 to 6. The rate follows the
        // day: 100, 200 and 300 for both hosts.
        for (const char* pszHost : {"alpha", "beta"})
            for (int day = 1; day <= 3; ++day)
            {
                CRunFacts s;
                s.strHost = pszHost;
                s.strTime = "2027-01-0" + std::to_string(day) + "T10:00:00Z";
                s.dMBps = 100.0 * day;
                s.strId = IdOf(++n);
                bool bNew = false;
                QVERIFY(db.Add(ParsedRun(s), &bNew, &strWhy));
            }
    }
    CMainFrame frame;
    frame.View()->m_bWizardStarted = true; // the automatic wizard already spent
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The File menu is still the only menu.
    QCOMPARE(frame.menuBar()->actions().size(), 1);
    auto* pButton = frame.findChild<QToolButton*>(QStringLiteral("HistoryButton"));
    QVERIFY(pButton);
    QCOMPARE(frame.menuBar()->cornerWidget(Qt::TopRightCorner), pButton);

    QString strOpened;
    // OpenReport() gives access to the hook itself, so assigning to it makes the report button
    // hand its path to strOpened.
    CHistoryDialog::OpenReport() = [&](const QString& strFile) { strOpened = strFile; };
    bool bChecked = false;
    // A failed check inside this lambda returns from the lambda only, not from the test. bChecked
    // is therefore set on its last line and verified after the click.
    auto check = [&](CHistoryDialog* pDialog)
    {
        QTreeWidget* pRuns = pDialog->Runs();
        QCOMPARE(pRuns->topLevelItemCount(), 6);
        // The newest run comes first, so row 0 is from the third day.
        QCOMPARE(pRuns->topLevelItem(0)->text(0), QStringLiteral("2027-01-03T10:00:00Z"));
        auto* pHost = pDialog->findChild<QLineEdit*>(QStringLiteral("host"));
        pHost->setText(QStringLiteral("alpha"));
        auto* pSince = pDialog->findChild<QLineEdit*>(QStringLiteral("since"));
        pSince->setText(QStringLiteral("2027-01-02"));
        // Return applies both fields together: alpha leaves three runs, and from 2 January on two
        // of them remain. Row 1 is the older one, with 200.00.
        QTest::keyClick(pSince, Qt::Key_Return);
        QCOMPARE(pRuns->topLevelItemCount(), 2);
        QCOMPARE(pRuns->topLevelItem(1)->text(5), QStringLiteral("200.00"));
        auto* pCompare = pDialog->findChild<QPushButton*>(QStringLiteral("compare"));
        QVERIFY(!pCompare->isEnabled());
        // Selects the two filtered runs, which is what enables the button. Their rates are 200 and
        // 300, so the comparison gives 300 / 200 = 1.500.
        pRuns->selectAll();
        QVERIFY(pCompare->isEnabled());
        bool bBox = false;
        // Set up before the click, because bBox is verified straight after it with no wait. The
        // callback also closes the comparison.
        WhenShown([](QWidget* p) { return p->objectName() == QStringLiteral("CompareDialog"); },
                  [&](QWidget* p)
                  {
                      bBox = true;
                      p->close();
                  });
        pCompare->click();
        QVERIFY(bBox);
        // The older run is A: the rate went from 200 to 300.
        QVERIFY2(pDialog->LastComparison().contains(QRegularExpression(
                     QStringLiteral("rate.mb_per_second +200 +300 +1.500\n"))),
                 qPrintable(pDialog->LastComparison()));
        pDialog->findChild<QPushButton*>(QStringLiteral("report"))->click();
        // The report is written beside the database, data/report.html next to data/results.sqlite.
        // It has a section for beta although the view is filtered to alpha.
        const QString strReport = QString::fromStdString(m_tree->Path("data/report.html"));
        QCOMPARE(strOpened, strReport);
        QVERIFY(testsupport::ReadWholeFile(strReport.toStdString()).find("<h2>beta</h2>") !=
                std::string::npos);
        // Another database, chosen in the view.
        auto* pPath = pDialog->findChild<QLineEdit*>(QStringLiteral("storePath"));
        // Nothing was ever stored at this path, so applying it must switch the window's store,
        // empty the list and say in the status that no database is there.
        pPath->setText(QString::fromStdString(m_tree->Path("other.sqlite")));
        pDialog->findChild<QPushButton*>(QStringLiteral("apply"))->click();
        QCOMPARE(WindowStorePath(), m_tree->Path("other.sqlite"));
        QCOMPARE(pRuns->topLevelItemCount(), 0);
        QVERIFY(pDialog->findChild<QLabel*>(QStringLiteral("status"))->text().contains(
            QStringLiteral("no results database at")));
        bChecked = true;
    };
    // Registered before the button is clicked, as the checks run while the History view is open.
    // reject() follows even when a check has failed, so the view does not stay open.
    WhenShown([](QWidget* p) { return qobject_cast<CHistoryDialog*>(p) != nullptr; },
              [&](QWidget* p)
              {
                  check(static_cast<CHistoryDialog*>(p));
                  static_cast<CHistoryDialog*>(p)->reject();
              });
    pButton->click();
    QVERIFY(bChecked);
    // The hook holds a reference to the local strOpened, so it is cleared before that variable
    // goes out of scope.
    CHistoryDialog::OpenReport() = nullptr;
    frame.close();
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestHistory)
#include "tst_history.moc"
