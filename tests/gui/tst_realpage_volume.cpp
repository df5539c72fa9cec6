// SPDX-License-Identifier: GPL-3.0-or-later
// The Real test run from its page inside a real wizard sheet, on real
// volumes: a filled loop volume with the mouse and the keyboard, Abort, Cancel
// and the close box; a disk that fails and a volume of empty files.
#include <atomic>
#include <cerrno>
#include <memory>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTreeView>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FolderTree.h"
#include "core/RealStreams.h"
#include "core/TimeLeft.h"
#include "gui/RunHistory.h"
#include "gui/DialogBuilder.h"
#include "gui/FolderTreeModel.h"
#include "gui/Prompts.h"
#include "gui/PropSheet.h"
#include "gui/RealPage.h"
#include "gui/ResultsPage.h"
#include "gui/SharedState.h"
#include "gui/TapeChartView.h"
#include "platform/Volumes.h"
#include "RealPageHarness.h"
#include "res/ResourceIds.h"
#include "support/core/CallGate.h"
#include "support/core/FaultDisk.h"
#include "support/core/LoopVolume.h"
#include "support/core/OpenTrigger.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "support/gui/PromptHooks.h"

namespace
{

using testsupport::CGatedFileReader;

// A held read goes on once the run is aborted or cancelled.
bool Stopped()
{
    return g_bAbort.load() || g_bCancel.load();
}

// Runs one step through its pending run with the first read held a few
// milliseconds: a run of a few MB from the page cache can end within the
// stopwatch's millisecond, which the page rightly reports as no measured time.
template <class Start> void RunWithMeasurableTime(CPropSheet* pSheet, Start start)
{
    CGatedFileReader gate(1, Stopped);
    start();
    QTRY_VERIFY(gate.Held());
    QTest::qWait(5);
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
}

QRegularExpression RealReportPattern(char cLetter, const QString& strAmount)
{
    return QRegularExpression(
        QStringLiteral("^-> Result of the 'Real Test' for the drive %1: \r\n"
                       "     Time: \\d+min\\., \\d+sec\\.  \\(%2MB Processed\\)\r\n"
                       "     Transfer rate: \\d+\\.\\d\\dMb/Sec \r\n \r\n \r\n$")
            .arg(QChar::fromLatin1(cLetter), QRegularExpression::escape(strAmount)));
}

// Files of the volume: the root's own, two folders and one below the first.
bool FillVolume(const std::string& strRoot)
{
    const auto add = [&](const std::string& strName, std::size_t nBytes)
    {
        QFile file(QString::fromStdString(strRoot + "/" + strName));
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray(static_cast<qsizetype>(nBytes), 'x')) == qint64(nBytes);
    };
    return QDir().mkpath(QString::fromStdString(strRoot + "/a/sub")) &&
           QDir().mkpath(QString::fromStdString(strRoot + "/b")) && add("top.bin", 5000) &&
           add("a/one.bin", 5000) && add("a/small.txt", 1023) && add("a/big.bin", 3 << 20) &&
           add("a/sub/deep.bin", 2048) && add("b/skip.bin", 10240);
}

// Fills the volume, lets the catalogue see it and selects its drive for the
// wizard, as the drive page would. Answers what went wrong, or nothing.
std::string SelectFilledVolume(const testsupport::CLoopVolume& volume)
{
    if (!volume.Valid())
        return volume.Error();
    if (!FillVolume(volume.MountPoint()))
        return "the volume could not be filled";
    platform::RefreshVolumes();
    if (!volume.Letter())
        return "the volume got no letter";
    const std::string strDrive{volume.Letter(), ':'};
    qstrcpy(g_selectedDrive, strDrive.c_str());
    return {};
}

// Refuses to open one file, as a file without read rights for this user.
class CRefusingReader final : public platform::CFileReaderForwarder
{
public:
    explicit CRefusingReader(std::string strName) : m_strName(std::move(strName)) {}
    platform::FileHandle OpenFile(platform::FolderHandle hFolder, std::string_view strName,
                                  int* pErr) override
    {
        if (strName != m_strName)
            return Inner().OpenFile(hFolder, strName, pErr);
        *pErr = EACCES;
        return platform::kInvalidFile;
    }

private:
    const std::string m_strName;
    platform::CScopedFileReaderBackend m_installed{*this};
};

std::int32_t ItemByPath(const CFolderTree& tree, const std::string& strPath)
{
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        if (tree.FolderPath(i) == strPath)
            return i;
    return CFolderTree::kNone;
}

// With OSTREVANE_SHOTS set, the sheet is saved there as NAME_xSCALE.png.
void SaveShot(QWidget* pSheet, const char* pszName)
{
    const QString strShots = qEnvironmentVariable("OSTREVANE_SHOTS");
    if (strShots.isEmpty())
        return;
    const QString strScale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    QDir().mkpath(strShots);
    QVERIFY(pSheet->grab().save(
        QStringLiteral("%1/%2_x%3.png").arg(strShots, QLatin1String(pszName), strScale)));
}

} // namespace

// The set-up of a case on a real volume: skipped without loop devices, else
// the filled volume `name` with its drive selected for the wizard.
#define FILLED_VOLUME_OR_SKIP(name)                                                              \
    QSKIP_UNLESS_LOOP_DEVICES();                                                                 \
    const testsupport::CLoopVolume name;                                                         \
    if (const std::string strNotReady = SelectFilledVolume(name); !strNotReady.empty())          \
    QFAIL(strNotReady.c_str())

class TestPage43 : public CRealPageHarness
{
    Q_OBJECT

private slots:
    void realTestOnALoopVolume();
    void cancelDuringTheRealTest();
    void keyboardAloneRunsAndAborts();
    void driveThatDeliversNothing_data();
    void driveThatDeliversNothing();
    void progressWhileReadingAndWhatWasLeftOut();
    void hostileNamesShowWithoutTheirControls();
    void severalStreamsReportTheWholeRunAndEachRate();

private:
    // The loop volumes here are the only ones the pages see besides C:.
    testsupport::COwnVolumes m_ownVolumes;
};

void TestPage43::realTestOnALoopVolume()
{
    FILLED_VOLUME_OR_SKIP(volume);
    const char cLetter = volume.Letter();
    const std::string strDrive{cLetter, ':'};

    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    auto* pAbort = pPage->ControlAs<QPushButton>(res::IDC_ABORT);
    QVERIFY(pAbort);
    QLabel* pLabel = pPage->m_pFileLabel;
    QVERIFY(pLabel && pLabel->text().isEmpty());
    const std::int32_t nA = ItemByPath(pPage->Folders(), strDrive + "/a");
    QVERIFY(nA != CFolderTree::kNone);
    QVERIFY(ItemByPath(pPage->Folders(), strDrive + "/a/sub") != CFolderTree::kNone);

    // Nothing ticked: the walk reads nothing, the page stays.
    QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    QCOMPARE(m_boxes->Texts(),
             QStringList{QStringLiteral("You have not selected any folders to test.\n\nClick "
                                        "the check box next to the folders you want to test.")});
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    m_boxes->Clear();

    // Abort while a file of the ticked folder is being read.
    Click(pPage, nA, QStringLiteral("C"));
    {
        CGatedFileReader gate(1, Stopped);
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY(gate.Held());
        QVERIFY(pPage->IsTesting());
        QVERIFY(!pPage->m_tree->isEnabled());
        QVERIFY(!pSheet->BackButton()->isEnabled());
        QVERIFY(!pSheet->NextButton()->isEnabled());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The bare name of the file in hand, not its path.
        QTRY_VERIFY(QStringList({"one.bin", "small.txt", "big.bin"}).contains(pLabel->text()));
        QTest::mouseClick(pAbort, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    }
    QCOMPARE(m_boxes->Texts(), QStringList{QStringLiteral("Test aborted by the user")});
    QCOMPARE(m_boxes->Boxes().front().strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(m_boxes->Boxes().front().nType, unsigned(ui::kMbIconExclamation));
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    QVERIFY(pLabel->text().isEmpty());
    QVERIFY(pPage->m_tree->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    QVERIFY(g_strSummary.empty());
    QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
    QVERIFY(pPage->Folders().GetCheck(nA)); // the marks stay for another try
    m_boxes->Clear();

    // Again, to its end: a/ and a/sub/ are read, 5,000 + 1,023 + 3 MB + 2,048
    // bytes counting 4 + 0 + 3,072 + 2 KB.
    RunWithMeasurableTime(pSheet.get(),
                          [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    QVERIFY2(m_boxes->Boxes().empty(), qPrintable(m_boxes->Texts().join('|')));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString first = QString::fromStdString(g_strSummary);
    const QString firstNote =
        QString::fromStdString(TapeLogNote(g_reportFigures) + LastRunLine());
    QVERIFY2(RealReportPattern(cLetter, QStringLiteral("3.01")).match(first).hasMatch(),
             qPrintable(first));
    // The block, then its tape note, then when and where it ran.
    QCOMPARE(g_strEventLog,
             "earlier entry\r\n" + g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine());
    QCOMPARE(g_strLogAppend, g_strSummary + TapeLogNote(g_reportFigures) + LastRunLine());
    QVERIFY(pLabel->text().isEmpty());

    // Back to the page: a new tree, nothing ticked; the drive item ticks all,
    // adding top.bin (4 KB) and b/skip.bin (10 KB).
    QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    QTRY_VERIFY(!pPage->IsFilling());
    QVERIFY(!pPage->Folders().GetCheck(nA));
    Click(pPage, 0, QStringLiteral("L"));
    RunWithMeasurableTime(pSheet.get(),
                          [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString second = QString::fromStdString(g_strSummary);
    QVERIFY2(RealReportPattern(cLetter, QStringLiteral("3.02")).match(second).hasMatch(),
             qPrintable(second));
    QCOMPARE(QString::fromStdString(g_strEventLog),
             "earlier entry\r\n" + first + firstNote + second +
                 QString::fromStdString(TapeLogNote(g_reportFigures) + LastRunLine()));
    pSheet->close();
    platform::RefreshVolumes();
}

void TestPage43::cancelDuringTheRealTest()
{
    FILLED_VOLUME_OR_SKIP(volume);
    for (const bool bCloseBox : {false, true})
    {
        auto pSheet = OpenOnPage43();
        QVERIFY(pSheet);
        CperfPage43* pPage = pSheet->m_page43;
        Click(pPage, 0, QStringLiteral("C"));
        CGatedFileReader gate(2, Stopped);
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY(gate.Held());
        if (bCloseBox)
            QVERIFY(!pSheet->close()); // refused until the run has stopped
        else
            QTest::mouseClick(pSheet->CancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!pSheet->isVisible());
        QCOMPARE(pSheet->result(), int(QDialog::Rejected));
        QVERIFY(!pPage->IsTesting());
        QVERIFY(m_boxes->Boxes().empty());
        QVERIFY(g_strSummary.empty());
        QVERIFY(g_strLogAppend.empty());
        QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
        QVERIFY(!QApplication::overrideCursor());
    }
    platform::RefreshVolumes();
}

void TestPage43::keyboardAloneRunsAndAborts()
{
    FILLED_VOLUME_OR_SKIP(volume);
    const char cLetter = volume.Letter();
    const std::string strDrive{cLetter, ':'};
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    pSheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pSheet.get()));
    CperfPage43* pPage = pSheet->m_page43;
    auto press = [](Qt::Key key)
    {
        QWidget* pFocus = QApplication::focusWidget();
        QVERIFY(pFocus);
        QTest::keyClick(pFocus, key);
    };
    // The page arrives with the tree in hand and the caret on the drive item.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pPage->m_tree));
    const std::int32_t nA = ItemByPath(pPage->Folders(), strDrive + "/a");
    press(Qt::Key_Down);
    while (pPage->Model()->ItemOf(pPage->m_tree->currentIndex()) != nA &&
           pPage->Model()->ItemOf(pPage->m_tree->currentIndex()) < pPage->Folders().Count() - 1)
        press(Qt::Key_Down);
    QCOMPARE(pPage->Model()->ItemOf(pPage->m_tree->currentIndex()), nA);
    press(Qt::Key_Space);
    QVERIFY(pPage->Folders().GetCheck(nA));
    QVERIFY(pPage->Folders().GetCheck(ItemByPath(pPage->Folders(), strDrive + "/a/sub")));
    QVERIFY(!pPage->Folders().GetCheck(0));

    // Return is Next; during the run the focus is on Abort, and Space presses it.
    {
        CGatedFileReader gate(1, Stopped);
        press(Qt::Key_Return);
        QTRY_VERIFY(gate.Held());
        auto* pAbort = pPage->ControlAs<QPushButton>(res::IDC_ABORT);
        // The disabled tree hands the focus on to the only control left.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pAbort));
        press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    }
    QCOMPARE(m_boxes->Texts(), QStringList{QStringLiteral("Test aborted by the user")});
    m_boxes->Clear();
    // The focus is back on the tree by itself: Return runs it to its end and
    // moves on.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pPage->m_tree));
    RunWithMeasurableTime(pSheet.get(), [&] { press(Qt::Key_Return); });
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    QVERIFY(RealReportPattern(cLetter, QStringLiteral("3.01"))
                .match(QString::fromStdString(g_strSummary))
                .hasMatch());
    pSheet->close();
    platform::RefreshVolumes();
}

void TestPage43::driveThatDeliversNothing_data()
{
    QTest::addColumn<bool>("bDiskFails");
    QTest::addColumn<QString>("strBox");
    QTest::addColumn<int>("nPage");
    // The disk under the volume fails as the fifth file opens: the page stays.
    QTest::newRow("disk fails") << true
                                << QStringLiteral(
                                       "The drive stopped delivering data: Input/output error")
                                << kPage43;
    // Nothing but empty files: not one byte read, as if no time was measured.
    QTest::newRow("empty files") << false
                                 << QStringLiteral("Problem during the test or not enough data")
                                 << kPage5;
}

void TestPage43::driveThatDeliversNothing()
{
    QFETCH(bool, bDiskFails);
    QFETCH(QString, strBox);
    QFETCH(int, nPage);
    std::unique_ptr<testsupport::CFaultDisk> pDisk;
    std::unique_ptr<testsupport::CLoopVolume> pVolume;
    std::string strMount;
    if (bDiskFails)
    {
        if (const std::string why = testsupport::FaultDiskUnavailable(); !why.empty())
            QSKIP(why.c_str());
        pDisk = std::make_unique<testsupport::CFaultDisk>();
        QVERIFY2(pDisk->Valid(), pDisk->Error().c_str());
        strMount = pDisk->MountPoint();
    }
    else
    {
        QMAKE_LOOP_VOLUME_OR_SKIP(pVolume);
        strMount = pVolume->MountPoint();
    }
    QVERIFY(QDir().mkpath(QString::fromStdString(strMount + "/a")));
    for (int i = 0; i < 8; ++i)
    {
        QFile file(QString::fromStdString(strMount + "/a/f" + std::to_string(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (bDiskFails)
            QCOMPARE(file.write(QByteArray(1 << 20, char('a' + i))), qint64(1 << 20));
        QVERIFY(file.flush());
        QCOMPARE(::fsync(file.handle()), 0); // clean pages, which the run's reads drop
    }
    platform::RefreshVolumes();
    const char cLetter = platform::LetterForMountPoint(strMount);
    QVERIFY(cLetter);
    const std::string strDrive{cLetter, ':'};
    qstrcpy(g_selectedDrive, strDrive.c_str());

    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    Click(pPage, 0, QStringLiteral("C"));
    if (bDiskFails)
    {
        std::atomic<bool> bFailing{false};
        testsupport::COpenTrigger trigger(5, [&] { bFailing = pDisk->FailAll(); });
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
        QVERIFY(bFailing);
        QCOMPARE(trigger.Opens(), 5);
    }
    else
    {
        RunWithMeasurableTime(pSheet.get(),
                              [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    }
    QCOMPARE(m_boxes->Texts(), QStringList{strBox});
    QCOMPARE(m_boxes->Boxes().front().strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(m_boxes->Boxes().front().nType, unsigned(ui::kMbIconExclamation));
    QCOMPARE(pSheet->GetActiveIndex(), nPage);
    QVERIFY(g_strSummary.empty());
    QVERIFY(g_strLogAppend.empty());
    QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
    QVERIFY(!QApplication::overrideCursor());
    if (nPage == kPage43)
    {
        QVERIFY(pPage->m_tree->isEnabled());
        QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    }
    pSheet->close();
    platform::RefreshVolumes();
}

// While the test reads, the line under the file name tells the bytes read of
// what the ticked folders hold, legibly; Step 5 then says what could not be
// read, beside a report that leaves it out. With OSTREVANE_SHOTS set, the
// page mid-run and Step 5 are saved there.
void TestPage43::progressWhileReadingAndWhatWasLeftOut()
{
    FILLED_VOLUME_OR_SKIP(volume);

    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    auto* pLine = pPage->ControlAs<QLabel>(res::IDC_READ_PROGRESS);
    QVERIFY(pLine && pLine->text().isEmpty());
    Click(pPage, 0, QStringLiteral("L")); // the whole drive
    {
        CRefusingReader refusing("skip.bin");
        CGatedFileReader gate(3, Stopped);
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY(gate.Held());
        // 3,169,039 bytes listed in the ticked folders, skip.bin included.
        QTRY_VERIFY2(pLine->text().contains(QStringLiteral(" MB of 3.02 MB (")),
                     qPrintable(pLine->text()));
        QVERIFY(pLine->isVisible());
        // The longest line it may have to show fits its place, at this scale too.
        const QString strText = pLine->text();
        pLine->setText(
            QString::fromStdString(FormatReadProgress((1ull << 30) - 1, 9999ull << 30, 1000.0)));
        QVERIFY2(pLine->heightForWidth(pLine->width()) <= pLine->height() + 1,
                 qPrintable(pLine->text()));
        pLine->setText(strText);
        const auto* pAbort = pPage->ControlAs<QPushButton>(res::IDC_ABORT);
        QVERIFY(!pLine->geometry().intersects(pAbort->geometry()));
        QVERIFY(!pLine->geometry().intersects(pPage->m_pFileLabel->geometry()));
        QVERIFY(pPage->rect().contains(pLine->geometry()));
        SaveShot(pSheet.get(), "realtest_midrun");
        QTest::qWait(5); // time the stopwatch sees
        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    }
    QVERIFY2(m_boxes->Boxes().empty(), qPrintable(m_boxes->Texts().join('|')));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    QVERIFY(pLine->text().isEmpty());
    // The report leaves the 10,240 bytes out and is the report as ever.
    const QString strSummary = QString::fromStdString(g_strSummary);
    QVERIFY2(
        RealReportPattern(volume.Letter(), QStringLiteral("3.01")).match(strSummary).hasMatch(),
        qPrintable(strSummary));
    QWidget* pResults = pSheet->GetPage(kPage5);
    auto* pNote = ui::Control<QLabel>(pResults, res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote && pNote->isVisible());
    // A run this short also says so, on a line of its own after.
    QCOMPARE(pNote->text().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("1 file (10,240 bytes) could not be read."));
    QVERIFY2(
        pNote->text().count(QLatin1Char('\n')) == 0 ||
            pNote->text()
                .section(QLatin1Char('\n'), 1)
                .contains(QLatin1String("too short to trust: tick more folders, or larger ones.")),
        qPrintable(pNote->text()));
    QVERIFY(!pNote->geometry().intersects(
        ui::Control<QWidget>(pResults, res::IDC_SUMMARY)->geometry()));
    QVERIFY(!pNote->geometry().intersects(static_cast<CperfPage5*>(pResults)->TapeChart()->geometry()));
    QVERIFY(pNote->heightForWidth(pNote->width()) <= pNote->height() + 1);
    SaveShot(pSheet.get(), "step5_skipped");

    // Back and again with every file readable: nothing to say.
    QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
    QTRY_VERIFY(!pPage->IsFilling());
    Click(pPage, 0, QStringLiteral("L"));
    RunWithMeasurableTime(pSheet.get(),
                          [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    // Nothing left out; at most that so short a run is not to be trusted.
    QVERIFY2(pNote->text().isEmpty() || pNote->text().startsWith(QLatin1String("The reads took ")),
             qPrintable(pNote->text()));
    QVERIFY(!pNote->text().contains(QLatin1String("could not be read")));
    pSheet->close();
    platform::RefreshVolumes();
}

// A folder and a file whose names hold a C1 control (in its UTF-8 form), a
// right-to-left override and an isolate: the tree and the file label show
// '?' for each, while the walk still opens them by their bytes.
void TestPage43::hostileNamesShowWithoutTheirControls()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CLoopVolume volume;
    QVERIFY2(volume.Valid(), volume.Error().c_str());
    const std::string strFolder = "x\xc2\x9b"
                                  "2J\xe2\x81\xa6"
                                  "dir";
    const std::string strFile = "invoice\xe2\x80\xaetxt.exe";
    const std::string strPath = volume.MountPoint() + "/" + strFolder;
    QVERIFY(::mkdir(strPath.c_str(), 0755) == 0);
    {
        QFile file(QFile::decodeName(QByteArray::fromStdString(strPath + "/" + strFile)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(4096, 'x')) == 4096);
    }
    platform::RefreshVolumes();
    QVERIFY(volume.Letter());
    const std::string strDrive{volume.Letter(), ':'};
    qstrcpy(g_selectedDrive, strDrive.c_str());

    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    const std::int32_t nItem = ItemByPath(pPage->Folders(), strDrive + "/" + strFolder);
    QVERIFY(nItem != CFolderTree::kNone);
    const QModelIndex index = pPage->Model()->IndexOf(nItem);
    QCOMPARE(index.data().toString(), QStringLiteral("x?2J?dir"));
    QCOMPARE(index.data(CFolderTreeModel::RawNameRole).toByteArray().toStdString(), strFolder);
    Click(pPage, nItem, QStringLiteral("C"));
    {
        CGatedFileReader gate(1, Stopped);
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY(gate.Held());
        QTRY_COMPARE(pPage->m_pFileLabel->text(), QStringLiteral("invoice?txt.exe"));
        gate.Release();
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    }
}

// The number of streams: 1 at first, beside the text over the tree, clear of
// every other control; with 3 the report is the block for the whole run, and
// Step 5 says the readers' rates beside it. With OSTREVANE_SHOTS set, the page
// and Step 5 are saved there.
void TestPage43::severalStreamsReportTheWholeRunAndEachRate()
{
    FILLED_VOLUME_OR_SKIP(volume);

    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    auto* pStreams = pPage->findChild<QSpinBox*>(QStringLiteral("streams"));
    QVERIFY(pStreams && pStreams->isVisible());
    QCOMPARE(pStreams->value(), 1);
    QCOMPARE(pStreams->maximum(), kMaxRealStreams);
    for (QWidget* pOther : pPage->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (pOther != pStreams && pOther->isVisible() && pOther->objectName() != QString() &&
            pOther->objectName() != QLatin1String("streams"))
            QVERIFY2(!pStreams->geometry().intersects(pOther->geometry()),
                     qPrintable(pOther->objectName()));
    QVERIFY(pPage->rect().contains(pStreams->geometry()));
    QVERIFY(pStreams->width() >= pStreams->sizeHint().width() - 2);
    pStreams->setValue(3);
    Click(pPage, 0, QStringLiteral("L")); // the whole drive
    SaveShot(pSheet.get(), "realtest_streams");
    RunWithMeasurableTime(pSheet.get(),
                          [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    QVERIFY2(m_boxes->Boxes().empty(), qPrintable(m_boxes->Texts().join('|')));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString strSummary = QString::fromStdString(g_strSummary);
    QVERIFY2(
        RealReportPattern(volume.Letter(), QStringLiteral("3.02")).match(strSummary).hasMatch(),
        qPrintable(strSummary));
    QVERIFY(!strSummary.contains(QLatin1String("stream")));
    QWidget* pResults = pSheet->GetPage(kPage5);
    auto* pNote = ui::Control<QLabel>(pResults, res::IDC_SKIPPED_NOTE);
    QVERIFY(pNote && pNote->isVisible());
    QVERIFY2(pNote->text().startsWith(QLatin1String("3 streams, together ")),
             qPrintable(pNote->text()));
    QVERIFY(pNote->heightForWidth(pNote->width()) <= pNote->height() + 1);
    SaveShot(pSheet.get(), "step5_streams");
    pSheet->close();
    platform::RefreshVolumes();
}

QTEST_MAIN(TestPage43)
#include "tst_realpage_volume.moc"
