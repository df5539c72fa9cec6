// SPDX-License-Identifier: GPL-3.0-or-later
// The Estimation page inside a real wizard sheet, on an in-memory listing and
// device: the failures, the repeated runs, the cancel during the survey and
// the line that names the series being timed (tst_estimationpage_volume.cpp:
// a whole run on a real loop volume).
#include <cerrno>
#include <cstdint>
#include <memory>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <utility>

#include "core/Drive.h"
#include "EstimationPageHarness.h"
#include "gui/DialogBuilder.h"
#include "gui/EstimationPage.h"
#include "gui/PropSheet.h"
#include "gui/QuorvelView.h"
#include "gui/SharedState.h"
#include "platform/MemoryDevice.h"
#include "platform/MemoryListing.h"
#include "res/ResourceIds.h"
#include "support/core/CallGate.h"
#include "support/core/OwnVolumes.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SheetDriver.h"

namespace
{

const char* const kMemoryDevice = "\\\\.\\M:";

using testsupport::CGatedDevice;
using testsupport::CGatedListing;

// Counts the paint events a widget receives.
class CPaintCounter : public QObject
{
public:
    explicit CPaintCounter(QWidget* w) { w->installEventFilter(this); }
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        m_nPaints += pEvent->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// The drive "M:" on a memory device and a memory listing, for a test's scope.
struct CMemoryDrive
{
    CMemoryDrive()
    {
        auto* pDrive = new CLogicalDrive;
        if (pDrive->SetDriveLetter('M'))
            g_driveList.Insert(pDrive);
        else
            delete pDrive;
        std::strcpy(g_selectedDrive, "M:");
    }
    ~CMemoryDrive() { g_driveList.Clear(); }
    bool Valid() const { return FindDriveByName(kMemoryDevice) != nullptr; }

    testsupport::CMemoryRoot volumes; // M: is free in it, whatever the machine has
    platform::CMemoryDevice device{kMemoryDevice, 256ull << 20, 512};
    platform::CMemoryListing listing;
    platform::CScopedListingBackend scope{listing};
};

} // namespace

class TestEstimationPage : public CEstimationPageHarness
{
    Q_OBJECT

private slots:
    void templateAndMembers();
    void failures_data();
    void failures();
    void twoRunsTwoBlocks();
    void notesUnderTheReportOnStepFive();
    void surveyShowsItsCountsThenCancel_data();
    void surveyShowsItsCountsThenCancel();
    void timedReadsSayWhichBucket();

private:
    // A sheet that opens on the Estimation page (the method is chosen).
    static std::unique_ptr<CPropSheet> OpenOnEstimationPage();
    static bool RunAndWait(CPropSheet& sheet);
};

std::unique_ptr<CPropSheet> TestEstimationPage::OpenOnEstimationPage()
{
    return testsupport::OpenSheetOn(kPage4);
}

bool TestEstimationPage::RunAndWait(CPropSheet& sheet)
{
    return testsupport::RunAndWait(sheet, kWaitMs);
}

void TestEstimationPage::templateAndMembers()
{
    auto pSheet = OpenOnEstimationPage();
    QVERIFY(pSheet);
    CperfPage4* pPage = pSheet->m_page4;
    QCOMPARE(pSheet->windowTitle(), QStringLiteral("Step 4"));
    QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    QVERIFY(pPage->m_progress && pPage->m_progress->isVisible());
    QCOMPARE(pPage->m_progress->objectName(), QStringLiteral("1042"));
    // Hidden, but there: the edits hold their members, the table's cells the
    // members' empty texts.
    QCOMPARE(pPage->ControlAs<QLineEdit>(res::IDC_AMOUNT)->text(), QStringLiteral("100"));
    QCOMPARE(pPage->ControlAs<QLineEdit>(1012)->text(), QStringLiteral("32"));
    for (int nId = 1013; nId <= 1040; ++nId)
    {
        QLabel* pCell = pPage->ControlAs<QLabel>(nId);
        QVERIFY2(pCell, qPrintable(QString::number(nId)));
        QVERIFY(!pCell->isVisible());
        QCOMPARE(pCell->text(), QString());
    }
    QCOMPARE(pPage->ControlAs<QLabel>(1041)->text(), QStringLiteral("0"));
    for (int nId : {1005, 1006, res::IDC_ABORT})
        QVERIFY(!pPage->ControlAs<QPushButton>(nId)->isVisible());
    const QList<QGroupBox*> groups = pPage->findChildren<QGroupBox*>();
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups[0]->title(), QStringLiteral("Results"));
    for (QGroupBox* g : groups)
        QVERIFY(!g->isVisible());
    QVERIFY(!pPage->m_statusLine->isVisible());
    // The hidden Abort button is the abort request of a running series.
    pPage->ControlAs<QPushButton>(res::IDC_ABORT)->click();
    QCOMPARE(int(g_bAbort.load()), 1);
    pSheet->close();
}

void TestEstimationPage::failures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected"); // a regular expression over the box text
    QTest::newRow("no file at all") << 0 << "^Problem during the full method test $";
    QTest::newRow("read error in the second series")
        << 1
        << "^Problem during the full method test \n\nraw read of \\\\\\\\\\.\\\\M: failed at "
           "byte \\d+: [^\n]+$";
    QTest::newRow("drive not in the catalogue") << 2 << "^Problem during the full method test $";
    QTest::newRow("a folder lost to the drive")
        << 3
        << "^Problem during the full method test \n\nThe drive stopped delivering data while "
           "its folders were listed: Input/output error \\(at M:/a\\)$";
}

void TestEstimationPage::failures()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    CMemoryDrive drive;
    QVERIFY(drive.Valid());
    if (kind == 0)
        QVERIFY(drive.listing.AddFolder("M:/nothing/here"));
    else
    {
        QVERIFY(drive.listing.AddFile("M:/a/small", 100));
        QVERIFY(drive.listing.AddFile("M:/a/medium", 3000));
    }
    if (kind == 1)
        drive.device.FailRead(215);
    if (kind == 3)
        QVERIFY(drive.listing.SetListError("M:/a", 1, EIO));
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnEstimationPage();
    QVERIFY(pSheet);
    if (kind == 2)
        g_driveList.Clear();
    g_strSummary = "summary before";
    g_strDetails = "details before";
    g_bAbort = 1; // left by an aborted Real test: Next clears it
    const std::string strLogBefore = g_strEventLog;
    QVERIFY(RunAndWait(*pSheet));

    QCOMPARE(boxes.Boxes().size(), std::size_t(1));
    const testsupport::RecordedBox& box = boxes.Boxes()[0];
    QVERIFY2(QRegularExpression(expected).match(box.strText).hasMatch(), qPrintable(box.strText));
    QCOMPARE(box.strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(box.nType, 48u);
    QCOMPARE(box.pParent.data(), static_cast<QWidget*>(pSheet->m_page4));
    // Nothing changes, and the wizard still moves on, to say why there is no
    // result rather than show the summary an earlier run left.
    QCOMPARE(g_strSummary, std::string("summary before"));
    QCOMPARE(g_strEventLog, strLogBefore);
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString strShown = testsupport::FailureShownOnStepFive(*pSheet, box.strText);
    QVERIFY2(strShown.isEmpty(), qPrintable(strShown));
    QCOMPARE(g_strLogAppend, std::string("details before"));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(drive.device.OpenHandles(), 0);
    QCOMPARE(drive.device.ReadCount(), kind == 1 ? 215u : 0u);
    pSheet->close();
}

// What the survey could not count is said on Step 5 under the report, not
// in it; an Image test after it says nothing of the kind.
void TestEstimationPage::notesUnderTheReportOnStepFive()
{
    CMemoryDrive drive;
    QVERIFY(drive.Valid());
    QVERIFY(drive.listing.AddFile("M:/a/small", 100));
    QVERIFY(drive.listing.AddFile("M:/locked/secret", 3000));
    QVERIFY(drive.listing.SetOpenError("M:/locked", EACCES));
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnEstimationPage();
    QVERIFY(pSheet);
    QVERIFY(RunAndWait(*pSheet));
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    auto* pNote = ui::Control<QLabel>(pSheet->GetPage(kPage5), res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote && pNote->isVisible());
    QCOMPARE(pNote->text().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("1 folder could not be read."));
    // Series this short (memory answers at once) also say they are too
    // short to trust, on a line of their own.
    const QString strRest = pNote->text().section(QLatin1Char('\n'), 1);
    QVERIFY2(strRest.isEmpty() ||
                 QRegularExpression(QStringLiteral(
                                        "^The timed reads took \\d+\\.\\d\\d s, too short to trust\\.$"))
                     .match(strRest)
                     .hasMatch(),
             qPrintable(strRest));
    QVERIFY(pNote->heightForWidth(pNote->width()) <= pNote->height() + 1);
    QVERIFY(g_strSummary.find("could not be read") == std::string::npos);
    QVERIFY(g_strEventLog.find("could not be read") == std::string::npos);
    PublishImageReport("-> Result of the 'Image Test' for the drive M: \r\n \r\n");
    QCOMPARE(g_strReportNotes, std::string());
    pSheet->close();
}

void TestEstimationPage::twoRunsTwoBlocks()
{
    CMemoryDrive drive;
    QVERIFY(drive.Valid());
    QVERIFY(drive.listing.AddFile("M:/a/small", 100));
    QVERIFY(drive.listing.AddFile("M:/b/c/large", 2000000));
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnEstimationPage();
    QVERIFY(pSheet);
    QVERIFY(RunAndWait(*pSheet));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const std::string strFirst = g_strSummary;
    QVERIFY(strFirst.starts_with("-> Result of the 'Estimation Test' for the drive M: \r\n"));
    const std::string strFirstLog = g_strEventLog;
    const std::string strFirstAppend = g_strLogAppend;
    QVERIFY(strFirstAppend.starts_with(strFirst + "  Details:"));
    QVERIFY(strFirstLog.starts_with("earlier entry\r\n" + strFirst + "  Details:"));
    QCOMPARE(g_strDetails, std::string()); // moved on by the results page

    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), kPage4);
    QVERIFY(drive.listing.AddFile("M:/b/more", 500000));
    QVERIFY(RunAndWait(*pSheet));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const std::string strSecond = g_strSummary;
    QVERIFY(strSecond != strFirst);
    // Each block: the summary, then its table.
    QVERIFY(g_strEventLog.starts_with(strFirstLog + strSecond + "  Details:"));
    QVERIFY(g_strLogAppend.starts_with(strFirstAppend + strSecond + "  Details:"));
    const std::string strFirstRow =
        "| 1      | 0      | 0      | 0      | 0      | 0      | 1      |";
    const std::string strSecondRow =
        "| 1      | 0      | 0      | 0      | 0      | 1      | 1      |";
    QVERIFY(strFirstLog.find(strFirstRow) != std::string::npos);
    QVERIFY(g_strEventLog.find(strSecondRow) > g_strEventLog.find(strSecond));
    QVERIFY(boxes.Boxes().empty());
    // The bar's range is the second plan's: P = 20 + 102,539 + 29,296, plus P / 50.
    QCOMPARE(pSheet->m_page4->m_progress->maximum(), 131855 + 2637);
    // From P / 50 on, each sample advanced it by its size in KB.
    QCOMPARE(pSheet->m_page4->m_progress->value(), 2637 + 210 * 0 + 210 * 488 + 15 * 1953);
    pSheet->close();
}

void TestEstimationPage::surveyShowsItsCountsThenCancel_data()
{
    testsupport::AddLeaveRows();
}

void TestEstimationPage::surveyShowsItsCountsThenCancel()
{
    QFETCH(int, how);
    CMemoryDrive drive;
    QVERIFY(drive.Valid());
    // Ten folders of five files; the seventh listing (the sixth folder) is held.
    for (int f = 0; f < 10; ++f)
        for (int i = 0; i < 5; ++i)
            QVERIFY(
                drive.listing.AddFile("M:/f" + std::to_string(f) + "/" + std::to_string(i), 4096));
    CGatedListing gate(drive.listing, 7);
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnEstimationPage();
    QVERIFY(pSheet);
    CperfPage4* pPage = pSheet->m_page4;
    CPaintCounter paints(pPage);

    pSheet->NextButton()->click();
    QVERIFY(pSheet->IsStepPending());
    QVERIFY(!pSheet->NextButton()->isEnabled());
    QVERIFY(!pSheet->BackButton()->isEnabled());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QVERIFY(QTest::qWaitFor([&] { return gate.Held(); }, kWaitMs));
    // The line under the description follows the survey while it runs; the
    // bar stays at 1 of 0 to 100.
    QVERIFY(pPage->m_statusLine->isVisible());
    const QRegularExpression line(
        QStringLiteral("^Analysing the file sizes: 10 folders and (\\d+) files so far$"));
    QVERIFY(QTest::qWaitFor([&] { return line.match(pPage->m_statusLine->text()).hasMatch(); },
                            kWaitMs));
    QVERIFY(line.match(pPage->m_statusLine->text()).captured(1).toInt() <= 45);
    QCOMPARE(pPage->m_progress->minimum(), 0);
    QCOMPARE(pPage->m_progress->maximum(), 100);
    QCOMPARE(pPage->m_progress->value(), 1);
    // The window repaints meanwhile.
    const int nPaints = paints.m_nPaints;
    pPage->update();
    QVERIFY(QTest::qWaitFor([&] { return paints.m_nPaints > nPaints; }, kWaitMs));

    testsupport::Leave(*pSheet, how);
    QVERIFY(g_bCancel.load());
    QVERIFY(pSheet->isVisible());
    gate.Release();
    QVERIFY(QTest::qWaitFor([&] { return !pSheet->isVisible(); }, kWaitMs));
    QCOMPARE(pSheet->result(), int(QDialog::Rejected));
    QVERIFY(!pPage->IsRunning());
    QVERIFY(boxes.Boxes().empty());
    QCOMPARE(g_strSummary, std::string());
    QCOMPARE(g_strDetails, std::string());
    QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
    QCOMPARE(g_strLogAppend, std::string());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(drive.device.ReadCount(), 0u);
    QCOMPARE(drive.listing.OpenHandles(), 0);
}

void TestEstimationPage::timedReadsSayWhichBucket()
{
    CMemoryDrive drive;
    QVERIFY(drive.Valid());
    // Files in six buckets (none from 5 KB to 10 KB): six series, the third
    // of them bucket 3's. Its sixth sample is held: the two series before
    // read a block per sample, and so does this one.
    const std::pair<const char*, std::uint64_t> files[] = {
        {"M:/a/tiny", 100},   {"M:/a/small", 2048}, {"M:/b/mid", 20000},
        {"M:/b/c/d", 100000}, {"M:/big", 300000},   {"M:/huge", 2000000}};
    for (const auto& [pszPath, nBytes] : files)
        QVERIFY(drive.listing.AddFile(pszPath, nBytes));
    CGatedDevice gate(drive.device, 210 + 210 + 6);
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnEstimationPage();
    QVERIFY(pSheet);
    CperfPage4* pPage = pSheet->m_page4;
    // A check that fails lets the run go on before the sheet waits for it.
    const auto release = qScopeGuard([&] { gate.Release(); });

    pSheet->NextButton()->click();
    QVERIFY(QTest::qWaitFor([&] { return gate.Held(); }, kWaitMs));
    const QString strTiming = QStringLiteral("Timing reads of files from 10 KB to 50 KB: 3 of 6");
    QVERIFY(QTest::qWaitFor([&] { return pPage->m_statusLine->text() == strTiming; }, kWaitMs));
    QVERIFY(pPage->m_statusLine->isVisible());
    // The bar: P / 50 of P = 20 + 420 + 4,101 + 20,507 + 61,523 + 29,296,
    // then 2 KB per sample of bucket 1 and 19 KB per sample of bucket 3.
    const int nPos = 115867 / 50 + 210 * 2 + 5 * 19;
    QVERIFY2(QTest::qWaitFor([&] { return pPage->m_progress->value() == nPos; }, kWaitMs),
             qPrintable(QString::number(pPage->m_progress->value())));
    QCOMPARE(pPage->m_progress->maximum(), 115867 + 115867 / 50);
    QCOMPARE(pPage->m_statusLine->text(), strTiming);

    gate.Release();
    QVERIFY(QTest::qWaitFor([&] { return pSheet->GetActiveIndex() == kPage5; }, kWaitMs));
    QVERIFY(boxes.Boxes().empty());
    QVERIFY(!pPage->m_statusLine->isVisible());
    QVERIFY(g_strSummary.starts_with("-> Result of the 'Estimation Test' for the drive M: \r\n"));
    QVERIFY(
        g_strEventLog.find("| 1      | 1      | 0      | 1      | 1      | 1      | 1      |") !=
        std::string::npos);
    QCOMPARE(drive.device.ReadCount(), 210u * (1 + 1 + 1 + 2 + 5) + 15u * 31);
    pSheet->close();
}

QTEST_MAIN(TestEstimationPage)
#include "tst_estimationpage.moc"
