// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and its event-log commands, as the operator meets them.
#include <filesystem>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>
#include <unistd.h>

#include "core/EventLog.h"
#include "gui/MainFrame.h"
#include "gui/PropSheet.h"
#include "gui/QuorvelApp.h"
#include "gui/QuorvelView.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"
#include "support/core/AsNobody.h"
#include "support/core/CheckoutTag.h"
#include "support/gui/Pdf.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/WindowCheck.h"

using namespace testsupport;

namespace
{
// Word boxes of the first page: (text, xMin, xMax) in order.
struct Word
{
    QString strText;
    // Left and right edges in the units pdftotext reports. The header check divides one distance
    // by another, so the unit itself cancels out.
    double dMin, dMax;
};
std::vector<Word> FirstPageWords(const QString& strPdf)
{
    // The -f 1 and -l 1 arguments limit the run to the first page, and the final "-" sends the
    // result to standard output instead of a file next to the PDF.
    const QString html =
        RunTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                 QStringLiteral("-l"), QStringLiteral("1"), strPdf, QStringLiteral("-")});
    // The three captures are left edge, right edge and text. The text stays as the HTML has it, so
    // a word with an ampersand would come back as an entity and not match a plain search.
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    std::vector<Word> words;
    for (auto it = re.globalMatch(html); it.hasNext();)
    {
        const auto m = it.next();
        words.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return words;
}

// Counts pages from the extracted text, so a page without any text still counts as one. The
// blank-page check in printRangeAndEmptyLog depends on that.
int PdfPages(const QString& strPdf)
{
    // pdftotext ends every page with a form feed.
    return PdfText(strPdf).count(QLatin1Char('\f'));
}

std::string NumberedLog(int nLines)
{
    std::string log;
    for (int i = 1; i <= nLines; ++i)
        log += "line " + std::to_string(i) + "\r\n";
    return log;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each test and each data row. A test that fails a check returns early, so what it must undo
// sits in destructors or scope guards.
class TestMainFrame : public QObject
{
    Q_OBJECT

private:
    // A member, not a local of initTestCase(), so that the folder exists until the last test has
    // run. It is deleted with the test object.
    QTemporaryDir m_config;

    // A frame whose automatic wizard is already spent, for the log commands.
    std::unique_ptr<CMainFrame> QuietFrame()
    {
        auto pFrame = std::make_unique<CMainFrame>();
        // Set before show(), so that the frame is already marked when it first appears and no
        // wizard comes up over the test.
        pFrame->View()->m_bWizardStarted = true;
        pFrame->show();
        // QVERIFY leaves its function with a bare return, which does not compile where a value is
        // returned. So this can only warn, and the caller gets the frame in either case.
        if (!QTest::qWaitForWindowExposed(pFrame.get()))
            qWarning("frame not exposed");
        return pFrame;
    }

private slots:
    void initTestCase()
    {
        // The toolkit's file dialog keeps its state in the user's settings;
        // keep the test's out of the real ones.
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        // The shell's "command -v" exits with 0 only if the tool is found. A failure here in
        // initTestCase() stops the whole class from running, rather than letting each print test
        // fail for an unclear reason.
        QVERIFY2(
            QProcess::execute(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("command -v pdftotext")}) == 0,
            "pdftotext (poppler-utils) is needed");
    }

    // The log, details and summary strings are globals that outlive any one frame, so text from
    // one test would otherwise reach the next.
    void init() { testsupport::ResetSharedState(); }

    // Runs when the test function has returned and its local frame is destroyed, so a window found
    // now is one that nobody released.
    void cleanup() { testsupport::VerifyNoWindowLeft(); }

    void windowIsSmallFixedAndCentred()
    {
        auto pFrame = QuietFrame();
        QCOMPARE(pFrame->windowTitle(), QStringLiteral("Ostrevane"));
        // frameGeometry() includes the title bar and borders, which the window system may report
        // only some time after the window is exposed. Hence the retrying compare.
        QTRY_COMPARE(pFrame->frameGeometry().size(), QSize(500, 400));
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(pFrame->minimumSize(), pFrame->maximumSize());
        const Qt::WindowFlags flags = pFrame->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        // The available area leaves out panels and docks, and its corner need not be 0,0. With an
        // area of 1920 by 1080 at the origin, the window must stand at (710, 340).
        const QRect screen = pFrame->screen()->availableGeometry();
        QCOMPARE(pFrame->frameGeometry().topLeft(),
                 screen.topLeft() +
                     QPoint((screen.width() - 500) / 2, (screen.height() - 400) / 2));

        // The log fills the client area, is read-only and empty, and does not wrap.
        QPlainTextEdit* pLog = pFrame->View()->EventLog();
        QCOMPARE(pLog->objectName(), QStringLiteral("1046"));
        QVERIFY(pLog->isReadOnly());
        QVERIFY(pLog->toPlainText().isEmpty());
        QCOMPARE(pLog->frameShape(), QFrame::NoFrame);
        QCOMPARE(pLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(pLog->geometry(), pFrame->View()->rect());
        QCOMPARE(pFrame->View()->geometry(), pFrame->centralWidget()->geometry());
    }

    // The Estimation's table lines up: a fixed-width font, and a line wider
    // than the window scrolls sideways instead of being cut off.
    void logIsFixedWidthAndScrollsSideways()
    {
        auto pFrame = QuietFrame();
        QPlainTextEdit* pLog = pFrame->View()->EventLog();
        // QFontInfo describes the font that was really matched, while QFont would only repeat what
        // was asked for.
        QVERIFY(QFontInfo(pLog->font()).fixedPitch());
        // Measures narrow against wide letters as well, so the check does not rest on the font's
        // own fixed-pitch flag alone.
        QCOMPARE(QFontMetrics(pLog->font()).horizontalAdvance(QStringLiteral("iiii")),
                 QFontMetrics(pLog->font()).horizontalAdvance(QStringLiteral("MMMM")));
        // 1 + 30 + 10 + 120 = 161 characters. In a window 500 pixels wide they would fit only at
        // about 3 pixels each, so the line has to overflow.
        const QString strLine = QStringLiteral("|") + QString(30, QLatin1Char('-')) +
                                QStringLiteral("| 1234.5 |") + QString(120, QLatin1Char('x'));
        pLog->setPlainText(strLine);
        QCOMPARE(pLog->toPlainText(), strLine);
        // The scroll range follows from the layout, which may be updated after setPlainText()
        // returns. A maximum above 0 means that part of the line lies outside the view.
        QTRY_VERIFY(pLog->horizontalScrollBar()->maximum() > 0);
        // A range alone is not enough: with the bar always off, the operator would have nothing to
        // drag.
        QVERIFY(pLog->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
    }

    void windowIsReleasedByExitInstanceOnly()
    {
        // When the display goes, the toolkit calls exit(), which destroys
        // statics after the toolkit itself: the application object, a static,
        // must not take the window with it.
        QPointer<CMainFrame> pLeft;
        {
            // The inner block ends the application object's life without ExitInstance(), as
            // happens to a static when the process exits. The QPointer turns null if the window is
            // deleted with it.
            CQuorvelApp app;
            QVERIFY(app.InitInstance());
            pLeft = app.MainFrame();
            QVERIFY(pLeft);
            // These frames come from InitInstance() and not from QuietFrame(), so the wizard flag
            // has to be set by hand.
            pLeft->View()->m_bWizardStarted = true;
        }
        QVERIFY2(pLeft, "the application object's destructor destroyed the window");
        // The window has outlived its application object, so the test must delete it, or cleanup()
        // would find it.
        delete pLeft.data();

        CQuorvelApp app;
        QVERIFY(app.InitInstance());
        const QPointer<CMainFrame> pFrame = app.MainFrame();
        pFrame->View()->m_bWizardStarted = true;
        // The counterpart of the first half: here the window must be gone at once, and the
        // application object must not keep a pointer to it.
        app.ExitInstance();
        QVERIFY(!pFrame);
        QCOMPARE(app.MainFrame(), nullptr);
    }

    void fileMenu()
    {
        auto pFrame = QuietFrame();
        const QList<QMenu*> menus = pFrame->menuBar()->findChildren<QMenu*>();
        QCOMPARE(pFrame->menuBar()->actions().size(), 1);
        QCOMPARE(pFrame->menuBar()->actions().constFirst()->text(), QStringLiteral("&File"));
        QMenu* pFile = pFrame->menuBar()->actions().constFirst()->menu();
        QStringList items;
        // Each entry becomes "text=object name", the object name being the command's number, and a
        // separator becomes "-". One list compare then covers wording, numbers, order and
        // grouping.
        for (QAction* a : pFile->actions())
            items << (a->isSeparator() ? QStringLiteral("-")
                                       : a->text() + QLatin1Char('=') + a->objectName());
        QCOMPARE(items, QStringList({"&Start the Test Wizard=32771", "-", "Save &As...=32777",
                                     "&Print Event Log=32779", "&Clear Event Log=32775", "-",
                                     "E&xit=57665"}));
        pFrame->Command(res::ID_APP_EXIT)->trigger();
        QTRY_VERIFY(!pFrame->isVisible());
    }

    void clearEmptiesLogAndDetailsOnly()
    {
        auto pFrame = QuietFrame();
        QPlainTextEdit* pLog = pFrame->View()->EventLog();
        // All four strings get a value, so the checks below can tell the two that Clear empties
        // from the two it must leave alone.
        g_strLogAppend = "-> report\r\n";
        g_strDetails = "details\r\n";
        g_strSummary = "summary\r\n";
        g_strEventLog = "-> report\r\n";
        // Text reaches the log the way a wizard run puts it there.
        QTextCursor cursor(pLog->document());
        // An insertion through a cursor can be recorded for undo, whereas setPlainText() would
        // reset the undo history and leave the isUndoAvailable() check nothing to find.
        cursor.insertText(QStringLiteral("-> an earlier report\n"));
        pFrame->Command(res::ID_CLEAR_EVENT_LOG)->trigger();
        QVERIFY(pLog->toPlainText().isEmpty());
        QVERIFY(pLog->isReadOnly());
        // With an undo step left, cleared text could be brought back into the log.
        QVERIFY(!pLog->document()->isUndoAvailable());
        QVERIFY(g_strEventLog.empty());
        QVERIFY(g_strDetails.empty());
        QCOMPARE(QString::fromStdString(g_strSummary), QStringLiteral("summary\r\n"));
        QCOMPARE(QString::fromStdString(g_strLogAppend), QStringLiteral("-> report\r\n"));
    }

    void saveAs()
    {
        auto pFrame = QuietFrame();
        CSaveDialogStub dialog;
        CMessageBoxRecorder boxes;
        QTemporaryDir dir;

        // An empty log shows no dialog and writes nothing.
        pFrame->Command(res::ID_SAVE_AS)->trigger();
        QCOMPARE(dialog.Shown(), 0);

        // Only the global string is filled and the log widget stays empty, so the saved bytes
        // below can come from the string alone.
        g_strEventLog = "A\r\nB\r\n";
        const QString strPath = dir.filePath(QStringLiteral("Ulvoeventlog.txt"));
        dialog.QueueFileName(strPath);
        pFrame->Command(res::ID_SAVE_AS)->trigger();
        QCOMPARE(dialog.Shown(), 1);
        const ui::SaveRequest& request = dialog.Requests().front();
        // The proposed name carries no suffix; that travels separately in strDefaultSuffix.
        QCOMPARE(request.strDefaultName, QStringLiteral("Ulvoeventlog"));
        QCOMPARE(request.strDefaultSuffix, QStringLiteral("txt"));
        QCOMPARE(request.filters, QStringList({"Text Files (*.txt)", "All Files (*.*)"}));
        QVERIFY(request.bConfirmOverwrite);
        QFile file(strPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Every LF is written as CR LF even where a CR already stands before it, so "A\r\n"
        // becomes "A\r\r\n". The file is opened without the Text flag, so that reading does not
        // hide the extra CR.
        QCOMPARE(file.readAll(), QByteArray("A\r\r\nB\r\r\n"));
        file.close();

        // Cancelled: nothing written, nothing said.
        pFrame->Command(res::ID_SAVE_AS)->trigger();
        // The one queued name was used up by the save before, and with none left the stub answers
        // as a cancel. The count shows that the dialog did come up.
        QCOMPARE(dialog.Shown(), 2);
        QVERIFY(boxes.Boxes().empty());

        // A file that cannot be written: the operator is told why.
        dialog.QueueFileName(dir.filePath(QStringLiteral("missing/folder/log.txt")));
        // The folder does not exist, so opening fails for root too, which a file merely lacking
        // write permission would not ensure.
        pFrame->Command(res::ID_SAVE_AS)->trigger();
        QCOMPARE(boxes.Boxes().size(), std::size_t(1));
        QCOMPARE(boxes.Boxes()[0].strCaption, QStringLiteral("Ulvo"));
        QCOMPARE(boxes.Boxes()[0].nType, unsigned(ui::kMbIconExclamation));
        QVERIFY(boxes.Boxes()[0].strText.contains(QStringLiteral("missing/folder/log.txt")));
    }

    // Save As and Print to PDF onto a symbolic link, as root: the link is
    // followed only where the kernel's protected_symlinks rule would. Refused,
    // the box says why and root's private file keeps its bytes.
    void saveAndPrintThroughAnotherUsersLink_data()
    {
        QTest::addColumn<bool>("bNobodysLink");
        QTest::addColumn<bool>("bNobodysFolder");
        QTest::addColumn<bool>("bFollowed");
        // The link's owner is neither the user following it nor the owner of the sticky folder,
        // which is the one combination refused.
        QTest::newRow("nobody's link in a folder as /tmp") << true << false << false;
        // Followed because root, who saves, owns the link.
        QTest::newRow("own link in a folder as /tmp") << false << false << true;
        // Followed because the link and the folder have the same owner, although root is someone
        // else.
        QTest::newRow("nobody's link in nobody's sticky folder") << true << true << true;
    }
    void saveAndPrintThroughAnotherUsersLink()
    {
        QFETCH(bool, bNobodysLink);
        QFETCH(bool, bNobodysFolder);
        QFETCH(bool, bFollowed);
        // Only root can give the folder to another user and then act as that user.
        if (::geteuid() != 0)
            QSKIP("nobody's links and root's private files need root");
        const std::string strDir = testsupport::MakeTaggedFolder("/tmp", "savelink");
        QVERIFY(!strDir.empty());
        // Runs on every way out, including a failed QVERIFY. It stands after the check for an
        // empty name, and remove_all() deletes a symbolic link itself, not what it points to.
        const auto removeDir = qScopeGuard([&] { std::filesystem::remove_all(strDir); });
        // Nobody must be able to pass through this folder to reach "shared" and make the link
        // there.
        QVERIFY(::chmod(strDir.c_str(), 0755) == 0);
        const std::string strShared = strDir + "/shared";
        const std::string strPrivate = strDir + "/private";
        // "private" stays at 0700, closed to nobody. The link can be made all the same, since
        // symlink() does not look at its target.
        QVERIFY(::mkdir(strShared.c_str(), 0700) == 0 && ::mkdir(strPrivate.c_str(), 0700) == 0);
        const uid_t nFolderOwner = bNobodysFolder ? 65534 : 0;
        QVERIFY(::chown(strShared.c_str(), nFolderOwner, nFolderOwner) == 0);
        // The sticky, world-writable mode is set with chmod() because mkdir() would have the umask
        // take bits away from it.
        QVERIFY(::chmod(strShared.c_str(), 01777) == 0);
        const QByteArray secret("root's own\n");
        // The block below closes the file, so the bytes are on their way out of QFile's buffer
        // before anything reads or replaces them.
        const std::string strTarget = strPrivate + "/target.txt";
        {
            QFile file(QString::fromStdString(strTarget));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(secret) == secret.size());
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        const std::string strLink = strShared + "/trap.txt";
        auto makeLink = [&] { return ::symlink(strTarget.c_str(), strLink.c_str()) == 0; };
        // The outcome comes back through strOut as text, so success is reported as a word that the
        // caller can compare.
        const auto byNobody = [&] { return std::string(makeLink() ? "made" : "no"); };
        if (bNobodysLink)
            QCOMPARE(testsupport::RunAsNobody(byNobody).strOut, std::string("made"));
        else
            QVERIFY(makeLink());
        const QString strLinkPath = QString::fromStdString(strLink);
        const QString strReason =
            QStringLiteral("The symbolic link %1 belongs to nobody (uid 65534) and lies in %2, a "
                           "sticky folder anyone may write to")
                .arg(strLinkPath, QString::fromStdString(strShared));
        // Reads the target by its real path, afresh on each call, so the result does not depend on
        // the link. A file that cannot be opened gives an empty array, which matches none of the
        // expected contents.
        auto content = [&]
        {
            QFile file(QString::fromStdString(strTarget));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };

        auto pFrame = QuietFrame();
        CSaveDialogStub save;
        CPrintDialogStub print;
        // One recorder serves both commands, so a refused row has one box after Save As and two
        // after printing.
        CMessageBoxRecorder boxes;
        g_strEventLog = "A\r\nB\r\n";
        save.QueueFileName(strLinkPath);
        pFrame->Command(res::ID_SAVE_AS)->trigger();
        if (bFollowed)
        {
            QVERIFY(boxes.Boxes().empty());
            QCOMPARE(content(), QByteArray("A\r\r\nB\r\r\n"));
        }
        else
        {
            QCOMPARE(boxes.Boxes().size(), std::size_t(1));
            QVERIFY2(boxes.Boxes()[0].strText.contains(strReason),
                     qPrintable(boxes.Boxes()[0].strText));
            QCOMPARE(content(), secret);
        }
        print.SetPdfPath(strLinkPath);
        pFrame->Command(res::ID_PRINT_EVENT_LOG)->trigger();
        // Neither command may swap the link for a regular file of its own, which would leave the
        // target untouched for the wrong reason.
        QVERIFY(QFileInfo(strLinkPath).isSymLink());
        if (bFollowed)
        {
            QVERIFY(boxes.Boxes().empty());
            // "%PDF-" is how a PDF file begins, so the print job has replaced the log text saved
            // through the same link.
            QVERIFY(content().startsWith("%PDF-"));
        }
        else
        {
            QCOMPARE(boxes.Boxes().size(), std::size_t(2));
            QVERIFY2(boxes.Boxes()[1].strText.startsWith(
                         QStringLiteral("The event log could not be printed to %1.\n%2")
                             .arg(strLinkPath, strReason)),
                     qPrintable(boxes.Boxes()[1].strText));
            QCOMPARE(content(), secret);
        }
    }

    void saveDialogShowsEveryFileAndOpensWhereTheLastSaveWent()
    {
        auto pFrame = QuietFrame();
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("logs")));
        const QString strLogs = dir.filePath(QStringLiteral("logs"));
        // One name without a suffix, one .txt and one .md. The first has no dot, so it would be
        // missing if "*.*" were matched literally.
        for (const char* pszName : {"Ulvoeventlog", "old.txt", "notes.md"})
        {
            QFile file(strLogs + QLatin1Char('/') + QLatin1String(pszName));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        g_strEventLog = "A\r\n";

        // The real dialog, answered as the operator would; each answer notes
        // where the dialog opened and what it listed.
        struct Seen
        {
            QString strFolder;
            QStringList filterTexts;
            QStringList txtNames, allNames;
        };
        std::vector<Seen> seen;
        // What the dialog lists, once it lists the expected names (it reads
        // the folder on a thread of its own) or after three seconds.
        const QStringList txtExpected = {"old.txt", "saved.txt"};
        const QStringList allExpected = {"Ulvoeventlog", "notes.md", "old.txt", "saved.txt"};
        // Finds the list by the object name it has in Qt's own file dialog. If the wait runs out,
        // the last names seen are returned, so the later compare shows what was there instead.
        auto listed = [](QFileDialog* pDialog, const QStringList& expected)
        {
            QListView* pList = pDialog->findChild<QListView*>(QStringLiteral("listView"));
            QStringList names;
            (void)QTest::qWaitFor(
                [&]
                {
                    names.clear();
                    const QModelIndex root = pList->rootIndex();
                    for (int i = 0; i < pList->model()->rowCount(root); ++i)
                        names << pList->model()->index(i, 0, root).data().toString();
                    // Sorting makes the compare independent of the view's order. It goes by
                    // character code, which is why "Ulvoeventlog" comes before the lower-case
                    // names in the expected list.
                    names.sort();
                    return names == expected;
                },
                3000);
            return names;
        };
        // A non-empty path is typed in full and saved to; an empty one browses
        // to the logs, lists them under each filter and cancels.
        auto answer = [&](const QString& strPath)
        {
            // Must be armed before Save As is triggered: the command does not return while the
            // modal dialog is open, and it is the dialog's event loop that fires the timer. The
            // path is captured by value because the caller's string may be gone by then.
            QTimer::singleShot(
                0, this,
                [&, strPath]
                {
                    auto* pDialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                    // With no file dialog up, nothing is added to "seen", and the size check at
                    // the end fails.
                    if (!pDialog)
                        return;
                    Seen s;
                    s.strFolder = pDialog->directory().absolutePath();
                    auto* pTypes = pDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
                    for (int i = 0; i < pTypes->count(); ++i)
                        s.filterTexts << pTypes->itemText(i);
                    if (!strPath.isEmpty())
                    {
                        // Recorded before Return is pressed, since that key closes the dialog.
                        seen.push_back(s);
                        auto* pName =
                            pDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        pName->setText(strPath);
                        QTest::keyClick(pName, Qt::Key_Return);
                        return;
                    }
                    pDialog->setDirectory(strLogs);
                    s.txtNames = listed(pDialog, txtExpected);
                    // "All Files (*.*)" picked with the keyboard.
                    pTypes->setFocus();
                    // The key press acts as a user's choice and makes the combo box emit its
                    // activated signals; setCurrentIndex() would change the entry without them.
                    QTest::keyClick(pTypes, Qt::Key_Down);
                    s.allNames = listed(pDialog, allExpected);
                    seen.push_back(s);
                    // Ends the modal loop without a save, so the second command can return.
                    pDialog->reject();
                });
        };

        const QString strSaved = strLogs + QStringLiteral("/saved.txt");
        answer(strSaved);
        pFrame->Command(res::ID_SAVE_AS)->trigger();
        answer(QString());
        pFrame->Command(res::ID_SAVE_AS)->trigger();

        QCOMPARE(seen.size(), std::size_t(2));
        QCOMPARE(seen[0].strFolder, QDir::current().absolutePath());
        QCOMPARE(seen[0].filterTexts, QStringList({"Text Files (*.txt)", "All Files (*.*)"}));
        QVERIFY(QFile::exists(strSaved));
        // The second time the dialog opens where the first one saved.
        QCOMPARE(seen[1].strFolder, strLogs);
        QCOMPARE(seen[1].filterTexts, seen[0].filterTexts);
        QCOMPARE(seen[1].txtNames, txtExpected);
        QCOMPARE(seen[1].allNames, allExpected);
    }

    void printsPagesWithHeadersToPdf()
    {
        auto pFrame = QuietFrame();
        CPrintDialogStub dialog;
        QTemporaryDir dir;
        // 114 numbered lines and the one with the tab make the 115 that PageCount() is given
        // below.
        g_strEventLog = NumberedLog(114) + "tab\there\r\n";
        const QString strPdf = dir.filePath(QStringLiteral("log.pdf"));
        dialog.SetPdfPath(strPdf);
        pFrame->Command(res::ID_PRINT_EVENT_LOG)->trigger();
        QCOMPARE(dialog.Shown(), 1);

        CQuorvelView* pView = pFrame->View();
        QVERIFY(pView->m_nLinesPerPage > 3);
        // The number of lines on a page depends on the font and page metrics of the machine, so
        // the expected count is worked out from the view's value and not written as a constant.
        const int nPages = PageCount(115, pView->m_nLinesPerPage);
        QCOMPARE(pView->m_nPageCount, nPages);
        QVERIFY2(nPages >= 2, "the log should need more than one page");
        QCOMPARE(PdfPages(strPdf), nPages);
        const QString text = PdfText(strPdf);
        // Each page must carry its own number and the total. The " +" accepts any run of spaces,
        // as the text extraction need not keep the exact gap.
        for (int n = 1; n <= nPages; ++n)
            QVERIFY2(text.contains(QRegularExpression(
                         QStringLiteral("Ulvo \\(Ostrevane\\) +\\(page %1 of %2\\)")
                             .arg(n)
                             .arg(nPages))),
                     qPrintable(text.left(400)));
        // The header's parenthesis stands 16 + 27 character cells after its start,
        // in a fixed-pitch face.
        const std::vector<Word> words = FirstPageWords(strPdf);
        auto find = [&](const QString& w) {
            return std::find_if(words.begin(), words.end(),
                                [&](const Word& x) { return x.strText == w; });
        };
        const auto title = find(QStringLiteral("Ulvo"));
        const auto page = find(QStringLiteral("(page"));
        QVERIFY(title != words.end() && page != words.end());
        // "Ulvo" has four letters, so a quarter of its width is one character cell.
        const double dCell = (title->dMax - title->dMin) / 4.0;
        // "Ulvo (Ostrevane)" is 16 characters long, which leaves 27 cells before "(page". At 6
        // units a cell the two words would start 258 units apart; rounding absorbs small errors in
        // the reported edges.
        QCOMPARE(qRound((page->dMin - title->dMin) / dCell), 16 + 27);
        const QString fonts = RunTool(QStringLiteral("pdffonts"), {strPdf});
        // Liberation Mono has the same character widths as Courier New and commonly stands in for
        // it, so either one is accepted.
        QVERIFY2(fonts.contains(QStringLiteral("CourierNew")) ||
                     fonts.contains(QStringLiteral("LiberationMono")),
                 qPrintable(fonts));
        QVERIFY(text.contains(QStringLiteral("line 1\n")));
        QVERIFY(text.contains(QStringLiteral("line 114")));
        QVERIFY(text.contains(QStringLiteral("tab here")));
        // The printing font exists only during the job.
        QCOMPARE(pView->m_font, QFont());
    }

    void printRangeAndEmptyLog()
    {
        auto pFrame = QuietFrame();
        CPrintDialogStub dialog;
        QTemporaryDir dir;
        g_strEventLog = NumberedLog(300);

        // A range that starts on page 2 starts with page 2's lines.
        const QString strRange = dir.filePath(QStringLiteral("range.pdf"));
        dialog.SetPdfPath(strRange);
        dialog.SetPageRange(2, 2);
        pFrame->Command(res::ID_PRINT_EVENT_LOG)->trigger();
        const int nPerPage = TextLinesPerPage(pFrame->View()->m_nLinesPerPage);
        QCOMPARE(PdfPages(strRange), 1);
        const QString range = PdfText(strRange);
        // Only one page is printed, but the header still gives its place in the whole log.
        QVERIFY(range.contains(QStringLiteral("(page 2 of %1)").arg(pFrame->View()->m_nPageCount)));
        QVERIFY(range.contains(QStringLiteral("line %1\n").arg(nPerPage + 1)));
        QVERIFY(!range.contains(QStringLiteral("line 1\n")));

        // After Clear, printing gives one blank page.
        pFrame->Command(res::ID_CLEAR_EVENT_LOG)->trigger();
        const QString strBlank = dir.filePath(QStringLiteral("blank.pdf"));
        dialog.SetPdfPath(strBlank);
        // Takes back the range of 2 to 2 set above, which would not suit a document of one page.
        dialog.SetPageRange(0, 0);
        pFrame->Command(res::ID_PRINT_EVENT_LOG)->trigger();
        QCOMPARE(PdfPages(strBlank), 1);
        // trimmed() also strips the form feed that ends the page, so empty here means that not
        // even a header was printed.
        QVERIFY(PdfText(strBlank).trimmed().isEmpty());

        // Cancelling the print dialog prints nothing.
        g_strEventLog = NumberedLog(3);
        const QString strNone = dir.filePath(QStringLiteral("none.pdf"));
        dialog.SetPdfPath(strNone);
        dialog.SetCancel(true);
        pFrame->Command(res::ID_PRINT_EVENT_LOG)->trigger();
        QVERIFY(!QFile::exists(strNone));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
