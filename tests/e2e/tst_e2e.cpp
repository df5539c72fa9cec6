// SPDX-License-Identifier: GPL-3.0-or-later
// A whole run of the program's window as an operator would do it: an Image
// test on a real loop-device volume from the first step to the log on screen,
// the saved file and the printed page (tst_e2e_wizard.cpp: the wizard opening
// by itself).
#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "EndToEndHarness.h"
#include "gui/RunHistory.h"
#include "gui/MainFrame.h"
#include "gui/PropSheet.h"
#include "gui/QuorvelView.h"
#include "gui/SharedState.h"
#include "platform/Volumes.h"
#include "res/ResourceIds.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "support/gui/Pdf.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/UiScript.h"

using namespace testsupport;

// Walks the wizard of a real main window through an Image test on a loop-mounted volume, then
// checks the resulting log block on screen, in the saved file and in the printed PDF. A script of
// condition and action pairs drives the sheet while the case waits for it to finish. The Step 2
// action fills in strDrive, which carries the drive's name to the later checks. The harness's
// cleanup empties the shared event log after the case.
class TestEndToEnd : public CEndToEndHarness
{
    Q_OBJECT

private slots:
    void imageTestFromStartToLogFileAndPaper()
    {
        // Has to stand ahead of the volume: where loop devices cannot be used, the check on
        // Valid() below would report a failure instead of a skip.
        QSKIP_UNLESS_LOOP_DEVICES();
        LoopOptions options;
        options.nSizeBytes = 640ull << 20; // sparse: more than the 512 MB read
        CLoopVolume volume(options);
        QVERIFY2(volume.Valid(), volume.Error().c_str());

        // Declared after the volume, so the window is destroyed first and never outlives the drive
        // it lists.
        CMainFrame frame;
        CMessageBoxRecorder boxes;
        QString strDrive;
        CUiScript script;
        script
            .Then(
                "Step 1", [] { return OnPage(0); }, [] { Click(Sheet()->NextButton()); })
            .Then(
                "Step 2 lists the volume",
                []
                {
                    if (!OnPage(1))
                        return false;
                    auto* pTree = Sheet()->findChild<QTreeView*>(QStringLiteral("1004"));
                    // Being on the page is not enough: the action needs a row to choose from, so
                    // the script waits for the list as well.
                    return pTree && pTree->model() && pTree->model()->rowCount() > 0;
                },
                [&]
                {
                    const char cLetter = platform::LetterForMountPoint(volume.MountPoint());
                    // A failed check in here leaves only the lambda; the test function itself goes
                    // on waiting for the script.
                    QVERIFY(cLetter != 0);
                    strDrive = QStringLiteral("%1:").arg(QLatin1Char(cLetter));
                    auto* pTree = Sheet()->findChild<QTreeView*>(QStringLiteral("1004"));
                    QModelIndex item;
                    // Only the start of the label is compared, such as "D:", so whatever follows
                    // it does not matter. Without a match, item stays invalid and the check after
                    // the loop names the drive.
                    for (int r = 0; r < pTree->model()->rowCount(); ++r)
                    {
                        const QModelIndex i = pTree->model()->index(r, 0);
                        if (i.data().toString().startsWith(strDrive))
                            item = i;
                    }
                    QVERIFY2(item.isValid(), qPrintable(strDrive));
                    // Scrolled first because visualRect() gives viewport coordinates, and the
                    // click must land on a row that is in view.
                    pTree->scrollTo(item);
                    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {},
                                      pTree->visualRect(item).center());
                    Click(Sheet()->NextButton());
                })
            .Then(
                "Step 3", [] { return OnPage(2); },
                []
                {
                    // This choice leads to the page at index 4. Page indexes are not step numbers
                    // less one: Step 4 is index 4 here and Step 5 is index 6.
                    Click(Sheet()->findChild<QRadioButton*>(QStringLiteral("1006")));
                    Click(Sheet()->NextButton());
                })
            .Then(
                "Step 4, the Image test page", [] { return OnPage(4); },
                [] { Click(Sheet()->NextButton()); })
            .Then(
                "Step 5 after the test", [] { return OnPage(6); },
                []
                {
                    // text() returns a copy, so dropping the mnemonic mark for the comparison
                    // ("&Finish" gives "Finish") leaves the button as it is.
                    QCOMPARE(Sheet()->NextButton()->text().remove(QLatin1Char('&')),
                             QStringLiteral("Finish"));
                    Click(Sheet()->NextButton());
                });
        // Started before show(), because the wizard opens by itself and the script must already be
        // watching for Step 1.
        script.Start(20, 120000);
        frame.show();
        QTRY_VERIFY_WITH_TIMEOUT(script.Done() || script.Failed(), 150000);
        QVERIFY2(!script.Failed(), qPrintable(script.Failure()));
        QTRY_VERIFY(!Sheet());
        QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join(QLatin1Char('|'))));

        // On screen.
        const QString strHeading =
            QStringLiteral("-> Result of the 'Image Test' for the drive %1 ").arg(strDrive);
        const QString screen = frame.View()->EventLog()->toPlainText();
        QVERIFY2(screen.startsWith(strHeading + QLatin1Char('\n')), qPrintable(screen));
        QVERIFY(screen.contains(QStringLiteral("(512MB Processed)")));
        QVERIFY(screen.contains(QStringLiteral("Mb/Sec")));
        // Publishing a run fills the summary and the append string; they must be empty again once
        // the block is on screen.
        QVERIFY(g_strSummary.empty() && g_strLogAppend.empty() && g_strDetails.empty());

        // In the saved file: the same block, every line ending in 13, 13, 10.
        QTemporaryDir dir;
        CSaveDialogStub save;
        save.QueueFileName(dir.filePath(QStringLiteral("Ulvoeventlog.txt")));
        frame.Command(res::ID_SAVE_AS)->trigger();
        QFile file(dir.filePath(QStringLiteral("Ulvoeventlog.txt")));
        // Opened without the Text flag, which would translate line ends and hide the very bytes
        // checked below.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.startsWith((strHeading + QStringLiteral("\r\r\n     Time: ")).toLatin1()),
                 bytes.constData());
        // The block, then the tape note after it, which ends as a block does,
        // then the line that says when and where it ran.
        const QByteArray when = QByteArray::fromStdString(LastRunLine()).replace("\r\n", "\r\r\n");
        QVERIFY2(when.startsWith("Run of "), when.constData());
        QVERIFY(bytes.endsWith(when));
        // With the dated line cut off, body holds the block and the tape note, and nNote is where
        // the two part.
        const QByteArray body = bytes.left(bytes.size() - when.size());
        const qsizetype nNote = body.indexOf("Tape verdict: ");
        // Above 0, not merely found: at 0 there would be no block ahead of the note.
        QVERIFY2(nNote > 0, bytes.constData());
        QVERIFY(body.left(nNote).endsWith(" \r\r\n \r\r\n"));
        // Five line ends: the heading's, three more, and that of the closing line, which is a
        // single space.
        QCOMPARE(body.left(nNote).count("\r\r\n"), 5);
        QVERIFY(body.endsWith(" \r\r\n"));
        // Equal counts mean that each line feed has its two carriage returns; a plain 13, 10 would
        // raise only the right-hand count.
        QCOMPARE(bytes.count("\r\r\n"), bytes.count("\n"));

        // On paper.
        CPrintDialogStub print;
        const QString strPdf = dir.filePath(QStringLiteral("log.pdf"));
        print.SetPdfPath(strPdf);
        frame.Command(res::ID_PRINT_EVENT_LOG)->trigger();
        const QString paper = PdfText(strPdf);
        QVERIFY2(paper.contains(
                     QStringLiteral("Result of the 'Image Test' for the drive %1").arg(strDrive)),
                 qPrintable(paper));
        QVERIFY(paper.contains(QStringLiteral("(512MB Processed)")));
        QVERIFY(paper.contains(QStringLiteral("(page 1 of 1)")));
    }

private:
    // The loop volume here is the only one the window sees besides C:.
    testsupport::COwnVolumes m_ownVolumes;
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
