// SPDX-License-Identifier: GPL-3.0-or-later
// The Image-test page inside a real wizard sheet, reading real loop-device
// volumes on its worker thread.
#include <cerrno>
#include <memory>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

#include "core/Drive.h"
#include "gui/DialogBuilder.h"
#include "gui/RunHistory.h"
#include "gui/ImagePage.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "platform/Volumes.h"
#include "res/ResourceIds.h"
#include "support/core/CallGate.h"
#include "support/core/FaultyDevice.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"

namespace
{

constexpr int kPage42 = 4;
constexpr int kPage5 = 6;
constexpr int kWaitMs = 120000;

// The report block of one run, whatever its time and rate.
QRegularExpression ReportPattern(char cLetter, const QString& strAmount)
{
    return QRegularExpression(
        QStringLiteral("^-> Result of the 'Image Test' for the drive %1: \r\n"
                       "     Time: \\d+min\\., \\d+sec\\.  \\(%2MB Processed\\)\r\n"
                       "     Transfer rate: \\d+\\.\\d\\dMb/Sec \r\n \r\n \r\n$")
            .arg(QChar::fromLatin1(cLetter), QRegularExpression::escape(strAmount)));
}

using testsupport::CGatedDevice;

// A sheet on the Image-test page with the volume's drive chosen.
std::unique_ptr<CPropSheet> OpenOnImagePage(const testsupport::CLoopVolume& volume)
{
    auto pSheet = testsupport::OpenSheetOnDrivePage();
    // The letter as of the enumeration the page has just made.
    if (!pSheet || !testsupport::ChooseDrive(*pSheet, volume.Letter()) ||
        !testsupport::ChooseMethod(*pSheet, res::IDC_RADIO_SEQUENTIAL))
        return nullptr;
    return pSheet;
}

// A case's set-up: a loop volume, the message boxes recorded from before the
// sheet opens, and the sheet on the Image-test page with the volume's drive
// chosen. Error() says what is not in place.
struct CImageCase
{
    explicit CImageCase(const testsupport::LoopOptions& options = {})
        : volume(options), pSheet(volume.Valid() ? OpenOnImagePage(volume) : nullptr)
    {
    }
    std::string Error() const
    {
        return !volume.Valid() ? volume.Error()
               : !pSheet       ? std::string("the sheet did not reach the Image-test page")
                               : std::string();
    }

    testsupport::CLoopVolume volume;
    testsupport::CMessageBoxRecorder boxes;
    std::unique_ptr<CPropSheet> pSheet;
};

} // namespace

class TestImagePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void successWithProgress();
    void fullAmountAdvancesHundredSteps();
    void largerAmountChosenByKeyboard();
    void volumeEndsBeforeTheAmount_data();
    void volumeEndsBeforeTheAmount();
    void failures_data();
    void failures();
    void twoRunsTwoBlocks();
    void cancelDuringRun_data();
    void cancelDuringRun();

private:
    // Next on the Image-test page; waits until the step is over.
    static bool RunAndWait(CPropSheet& sheet);

    // The loop volumes here are the only ones the pages see.
    testsupport::COwnVolumes m_ownVolumes;
};

void TestImagePage::initTestCase()
{
    // Every case reads a loop device: without them the whole run counts as skipped.
    QSKIP_UNLESS_LOOP_DEVICES();
}

void TestImagePage::init()
{
    testsupport::ResetSharedState();
    g_strEventLog = "earlier entry\r\n";
}

void TestImagePage::cleanup()
{
    testsupport::VerifyNoWindowLeft();
}

bool TestImagePage::RunAndWait(CPropSheet& sheet)
{
    return testsupport::RunAndWait(sheet, kWaitMs);
}

void TestImagePage::successWithProgress()
{
    const CImageCase c;
    QVERIFY2(c.Error().empty(), c.Error().c_str());
    auto& [volume, boxes, pSheet] = c;
    const char cLetter = volume.Letter();
    QCOMPARE(QByteArray(g_selectedDrive), QByteArray(1, cLetter) + ':');
    CperfPage42* pPage = pSheet->m_page42;
    QLineEdit* pAmount = pPage->ControlAs<QLineEdit>(res::IDC_AMOUNT);
    QCOMPARE(pAmount->text(), QStringLiteral("512"));
    QVERIFY(!pAmount->isVisible());
    QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    pAmount->setText(QStringLiteral("16"));

    QList<int> values;
    int nWhilePending = 0;
    bool bClicked = false;
    connect(pPage->m_progress, &QProgressBar::valueChanged, this,
            [&](int n)
            {
                if (!bClicked)
                    return; // the page's own reset, inside Next
                values << n;
                nWhilePending += pSheet->IsStepPending() ? 1 : 0;
            });

    // 16 MB: blocks 63 to 318, one step before every third block. Read 100
    // (block 162) is held: 34 steps have been taken by then.
    CGatedDevice gate(100);
    pSheet->NextButton()->click();
    bClicked = true;
    QVERIFY(pSheet->IsStepPending());
    QVERIFY(!pSheet->NextButton()->isEnabled());
    QVERIFY(!pSheet->BackButton()->isEnabled());
    QCOMPARE(pSheet->WizardButtons(), 0u);
    QVERIFY(pSheet->CancelButton()->isEnabled());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The bar follows the read while it runs: the window's loop is free.
    QVERIFY(QTest::qWaitFor([&] { return gate.Held(); }, kWaitMs));
    QVERIFY(QTest::qWaitFor([&] { return pPage->m_progress->value() == 35; }, kWaitMs));
    QVERIFY(pSheet->IsStepPending());
    gate.Release();
    QVERIFY(QTest::qWaitFor([&] { return !pSheet->IsStepPending(); }, kWaitMs));

    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));
    const QString strSummary = QString::fromStdString(g_strSummary);
    QVERIFY2(ReportPattern(cLetter, "16").match(strSummary).hasMatch(), qPrintable(strSummary));
    // The block, then its tape note, then when and where it ran.
    QCOMPARE(g_strEventLog,
             "earlier entry\r\n" + g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine());
    QCOMPARE(g_strLogAppend, g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine());
    QVERIFY(values.size() >= 2);
    QCOMPARE(nWhilePending, values.size());
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values[i] > values[i - 1]);
    QCOMPARE(values.last(), 1 + 86); // every step shown by the end
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    pSheet->close();
}

void TestImagePage::fullAmountAdvancesHundredSteps()
{
    testsupport::LoopOptions options;
    options.nSizeBytes = 640ull << 20; // sparse: more than the 512 MB read
    const CImageCase c(options);
    QVERIFY2(c.Error().empty(), c.Error().c_str());
    auto& [volume, boxes, pSheet] = c;
    QList<int> values;
    connect(pSheet->m_page42->m_progress, &QProgressBar::valueChanged, this,
            [&](int n) { values << n; });
    QVERIFY(RunAndWait(*pSheet));
    QVERIFY(boxes.Boxes().empty());
    // From 1 upwards to 100: the hundredth step is clamped at the top.
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.first(), 1);
    for (int i = 1; i < values.size(); ++i)
        QVERIFY(values[i] > values[i - 1]);
    QCOMPARE(pSheet->m_page42->m_progress->maximum(), 100);
    QCOMPARE(pSheet->m_page42->m_progress->value(), 100);
    QVERIFY(ReportPattern(volume.Letter(), "512")
                .match(QString::fromStdString(g_strSummary))
                .hasMatch());
    pSheet->close();
}

// More than the standard 512 MB, for storage that reads them too fast to
// trust: chosen from the page with the keyboard, read whole, and stated in
// the report. A run under two seconds says so on Step 5, outside the block.
void TestImagePage::largerAmountChosenByKeyboard()
{
    testsupport::LoopOptions options;
    options.nSizeBytes = 1536ull << 20; // sparse
    testsupport::CLoopVolume volume(options);
    QVERIFY2(volume.Valid(), volume.Error().c_str());
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnImagePage(volume);
    QVERIFY(pSheet);
    CperfPage42* pPage = pSheet->m_page42;
    auto* pChoice = pPage->findChild<QComboBox*>(QStringLiteral("amountChoice"));
    QVERIFY(pChoice && pChoice->isVisible());
    QCOMPARE(pChoice->currentData().toInt(), 512);
    QLineEdit* pAmount = pPage->ControlAs<QLineEdit>(res::IDC_AMOUNT);
    QCOMPARE(pAmount->text(), QStringLiteral("512"));
    // Alt+A, the caption's mnemonic, then one step down.
    QTest::keyClick(pPage, Qt::Key_A, Qt::AltModifier);
    QTRY_VERIFY(pChoice->hasFocus());
    QTest::keyClick(pChoice, Qt::Key_Down);
    QCOMPARE(pChoice->currentData().toInt(), 1024);
    QCOMPARE(pAmount->text(), QStringLiteral("1024"));
    QVERIFY(RunAndWait(*pSheet));
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));
    const QString strSummary = QString::fromStdString(g_strSummary);
    QVERIFY2(ReportPattern(volume.Letter(), "1024").match(strSummary).hasMatch(),
             qPrintable(strSummary));
    auto* pNote = ui::Control<QLabel>(pSheet->GetPage(kPage5), res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote);
    QVERIFY2(pNote->text().isEmpty() ||
                 QRegularExpression(
                     QStringLiteral("^The read took \\d+\\.\\d\\d s, too short to trust: "
                                    "(read \\d+ MB \\(choose it on the Image-test page\\)|"
                                    "the volume holds no more to read)\\.$"))
                     .match(pNote->text())
                     .hasMatch(),
             qPrintable(pNote->text()));
    QVERIFY(!strSummary.contains(QLatin1String("too short")));
    pSheet->close();
}

void TestImagePage::volumeEndsBeforeTheAmount_data()
{
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<QString>("processed"); // the amount the report states
    // The file system spans the whole device (minixdf), so the capacity is the
    // device's size. The amount is clamped to the volume's MB - 1 from block 63
    // on, and the read stops at the device's end.
    QTest::newRow("20 MB: blocks 63 to 319") << (20ull << 20) << QStringLiteral("16.06");
    QTest::newRow("exactly 512 MB: blocks 63 to 8191")
        << (512ull << 20) << QStringLiteral("508.06");
    QTest::newRow("600 MB: the whole amount") << (600ull << 20) << QStringLiteral("512");
}

void TestImagePage::volumeEndsBeforeTheAmount()
{
    QFETCH(qulonglong, size);
    QFETCH(QString, processed);
    testsupport::LoopOptions options;
    options.nSizeBytes = size;
    options.strMountOptions = "minixdf";
    const CImageCase c(options);
    QVERIFY2(c.Error().empty(), c.Error().c_str());
    auto& [volume, boxes, pSheet] = c;
    const CDrive* pDrive = FindDriveByName(std::string("\\\\.\\") + volume.Letter() + ":");
    QVERIFY(pDrive);
    QCOMPARE(pDrive->GetCapacity(), std::uint64_t(size));
    QVERIFY(RunAndWait(*pSheet));
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));
    const QString strSummary = QString::fromStdString(g_strSummary);
    QVERIFY2(ReportPattern(volume.Letter(), processed).match(strSummary).hasMatch(),
             qPrintable(strSummary));
    QCOMPARE(g_strEventLog,
             "earlier entry\r\n" + g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine());
    pSheet->close();
}

void TestImagePage::failures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("expected"); // a regular expression over the box text
    QTest::newRow("drive not in the catalogue") << 0 << "^Problem during the sequential test$";
    QTest::newRow("open refused")
        << 1
        << "^Problem during the sequential test\n\nraw access to /dev/loop\\d+ needs root or "
           "membership of the disk group$";
    QTest::newRow("read error")
        << 2
        << "^Problem during the sequential test\n\nraw read of /dev/loop\\d+ failed at byte "
           "\\d+: [^\n]+$";
}

void TestImagePage::failures()
{
    QFETCH(int, kind);
    QFETCH(QString, expected);
    const CImageCase c;
    QVERIFY2(c.Error().empty(), c.Error().c_str());
    auto& [volume, boxes, pSheet] = c;
    pSheet->m_page42->ControlAs<QLineEdit>(res::IDC_AMOUNT)->setText(QStringLiteral("8"));

    std::unique_ptr<testsupport::CFaultyDevice> pFaulty;
    if (kind == 0)
    {
        char cFree = 'Z';
        while (cFree > 'C' && platform::FindVolume(cFree))
            --cFree;
        QVERIFY(!FindDriveByName(std::string("\\\\.\\") + cFree + ":"));
        g_selectedDrive[0] = cFree;
    }
    else
    {
        pFaulty = std::make_unique<testsupport::CFaultyDevice>();
        if (kind == 1)
            pFaulty->RefuseReadOpen(EACCES);
        else
            pFaulty->FailRead(3, EIO);
    }
    g_strSummary = "summary before";
    const std::string strLogBefore = g_strEventLog;
    QVERIFY(RunAndWait(*pSheet));

    QCOMPARE(boxes.Boxes().size(), std::size_t(1));
    const testsupport::RecordedBox& box = boxes.Boxes()[0];
    QVERIFY2(QRegularExpression(expected).match(box.strText).hasMatch(), qPrintable(box.strText));
    QCOMPARE(box.strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(box.nType, 48u);
    QCOMPARE(box.pParent.data(), static_cast<QWidget*>(pSheet->m_page42));
    // Nothing changes, and the wizard still moves on, to say why there is no
    // result rather than show the summary an earlier run left.
    QCOMPARE(g_strSummary, std::string("summary before"));
    QCOMPARE(g_strEventLog, strLogBefore);
    QCOMPARE(g_strLogAppend, std::string());
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString strShown = testsupport::FailureShownOnStepFive(*pSheet, box.strText);
    QVERIFY2(strShown.isEmpty(), qPrintable(strShown));
    if (pFaulty)
        QCOMPARE(pFaulty->OpenHandles(), 0);
    pSheet->close();
}

void TestImagePage::twoRunsTwoBlocks()
{
    const CImageCase c;
    QVERIFY2(c.Error().empty(), c.Error().c_str());
    auto& [volume, boxes, pSheet] = c;
    pSheet->m_page42->ControlAs<QLineEdit>(res::IDC_AMOUNT)->setText(QStringLiteral("16"));
    QVERIFY(RunAndWait(*pSheet));
    const std::string strFirst = g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine();
    QVERIFY(!g_strSummary.empty());

    // Back from Step 5 returns to the test; the amount typed stays.
    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), kPage42);
    QCOMPARE(pSheet->m_page42->ControlAs<QLineEdit>(res::IDC_AMOUNT)->text(), QStringLiteral("16"));
    QVERIFY(RunAndWait(*pSheet));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const std::string strSecond = g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine();
    QVERIFY(
        ReportPattern(volume.Letter(), "16").match(QString::fromStdString(g_strSummary)).hasMatch());
    QCOMPARE(g_strEventLog, "earlier entry\r\n" + strFirst + strSecond);
    QCOMPARE(g_strLogAppend, strFirst + strSecond);
    QVERIFY(boxes.Boxes().empty());
    pSheet->close();
}

void TestImagePage::cancelDuringRun_data()
{
    testsupport::AddLeaveRows();
}

void TestImagePage::cancelDuringRun()
{
    QFETCH(int, how);
    testsupport::LoopOptions options;
    options.nSizeBytes = 640ull << 20;
    const CImageCase c(options);
    QVERIFY2(c.Error().empty(), c.Error().c_str());
    auto& [volume, boxes, pSheet] = c;

    // Hold the read halfway, so the cancel certainly meets a running read.
    CGatedDevice gate(20);
    pSheet->NextButton()->click();
    QVERIFY(pSheet->IsStepPending());
    QVERIFY(QTest::qWaitFor([&] { return gate.Held(); }, kWaitMs));
    testsupport::Leave(*pSheet, how);
    QVERIFY(g_bCancel.load());
    // The sheet waits for the worker; nothing else can be pressed meanwhile.
    QVERIFY(pSheet->isVisible());
    QVERIFY(!pSheet->NextButton()->isEnabled());
    QVERIFY(!pSheet->BackButton()->isEnabled());
    gate.Release();
    QVERIFY(QTest::qWaitFor([&] { return !pSheet->isVisible(); }, kWaitMs));
    QCOMPARE(pSheet->result(), int(QDialog::Rejected));
    QVERIFY(!pSheet->m_page42->IsRunning());
    QVERIFY(boxes.Boxes().empty());
    QCOMPARE(g_strSummary, std::string());
    QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
    QCOMPARE(g_strLogAppend, std::string());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(gate.Calls(), 20); // the held read was the last one
}

QTEST_MAIN(TestImagePage)
#include "tst_imagepage.moc"
