// SPDX-License-Identifier: GPL-3.0-or-later
// Every page of the wizard (Step 5 also as a failed test leaves it), the main
// window and the History view, walked as a translator and a screen reader see
// them:
// - under a pseudo-translation made from the window's own source list (every
//   text wrapped in brackets and 30 % longer), no text the window itself shows
//   is left untranslated, and no translated text is cut off by its control;
// - every control that takes the focus has a name for screen readers, and no
//   two controls of a page (with the sheet's buttons) share a mnemonic;
// - the window's own message boxes (the wizard's two guards) are translated.
#include <functional>
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include "gui/DialogBuilder.h"
#include "gui/DrivePage.h"
#include "gui/HistoryDialog.h"
#include "gui/MainFrame.h"
#include "gui/PropSheet.h"
#include "gui/RealPage.h"
#include "gui/QuorvelView.h"
#include "gui/RunHistory.h"
#include "gui/SharedState.h"
#include "core/ImageRead.h"
#include "core/ReportFigures.h"
#include "platform/Listing.h"
#include "platform/MemoryDevice.h"
#include "platform/MemoryListing.h"
#include "platform/MemoryVolumes.h"
#include "res/ResourceIds.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"

namespace
{

// A translation: "[" + each line of the source + a tail of 30 % of its
// length, in words + "]"; mnemonics and %1 markers stay.
QString Pseudo(const QString& strSource)
{
    // Splitting by line keeps the source's line breaks, and an empty line between paragraphs
    // passes through as it is. The brackets go round the whole text, not round each line, so "A",
    // an empty line and "B" become "[A~", an empty line and "B~]". Just the first piece of such a
    // text opens with a bracket.
    QStringList lines = strSource.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (!line.trimmed().isEmpty())
        {
            // Words of five, as a longer language's would break.
            QString strTail;
            // The length is rounded up: 4 characters give (12 + 9) / 10 = 2, so "Next" becomes
            // "Next~~". With 20 characters it is 6, one word of a space and four tildes and then a
            // single tilde. Mnemonic marks and %1 count as characters here.
            for (int n = (line.size() * 3 + 9) / 10; n > 0; n -= 5)
                strTail += n >= 5 ? QStringLiteral(" ~~~~") : QString(n, QLatin1Char('~'));
            line += strTail;
        }
    return QLatin1Char('[') + lines.join(QLatin1Char('\n')) + QLatin1Char(']');
}

// Writes the pseudo-translation of the source list as a .ts file and turns it
// into a .qm with lrelease; answers the .qm's path, or empty with the reason.
QString MakePseudoTranslation(const QString& strFolder, QString* pWhy)
{
    // The path is a macro holding a string literal, which is why it can also be joined to the
    // message below at compile time.
    QFile in(QStringLiteral(OSTREVANE_SOURCE_TS));
    if (!in.open(QIODevice::ReadOnly))
    {
        *pWhy = QStringLiteral("no source list at " OSTREVANE_SOURCE_TS);
        return {};
    }
    const QString strTs = strFolder + QStringLiteral("/pseudo.ts");
    QFile out(strTs);
    if (!out.open(QIODevice::WriteOnly))
    {
        *pWhy = QStringLiteral("cannot write ") + strTs;
        return {};
    }
    QXmlStreamReader reader(&in);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeDTD(QStringLiteral("<!DOCTYPE TS>"));
    writer.writeStartElement(QStringLiteral("TS"));
    writer.writeAttribute(QStringLiteral("version"), QStringLiteral("2.1"));
    writer.writeAttribute(QStringLiteral("language"), QStringLiteral("en_XA"));
    int nMessages = 0;
    QString strContext;
    while (!reader.atEnd())
    {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        // A context's name stands before its messages in the list, so the last name read belongs
        // to each source that follows until the next name. readElementText() also moves the reader
        // on to the closing tag, so the loop goes on behind the element.
        if (reader.name() == QLatin1String("name"))
            strContext = reader.readElementText();
        else if (reader.name() == QLatin1String("source"))
        {
            const QString strSource = reader.readElementText();
            // Each message is written in a context element of its own under the last name read.
            // Nothing has to be held back until a context ends; the same name simply occurs as
            // often as it has messages.
            writer.writeStartElement(QStringLiteral("context"));
            writer.writeTextElement(QStringLiteral("name"), strContext);
            writer.writeStartElement(QStringLiteral("message"));
            // The source must go out unchanged, because a translator looks a text up by its
            // context and source. With one character altered, the window would show the original
            // text.
            writer.writeTextElement(QStringLiteral("source"), strSource);
            writer.writeTextElement(QStringLiteral("translation"), Pseudo(strSource));
            writer.writeEndElement();
            writer.writeEndElement();
            ++nMessages;
        }
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // Closed before lrelease starts, so that no buffered text is missing when the other process
    // reads the file.
    out.close();
    // Without the second condition, a list with no source element would give an empty .qm, and the
    // walk would then report the window's texts one by one instead of the real cause.
    if (reader.hasError() || nMessages == 0)
    {
        *pWhy = QStringLiteral("the source list does not parse or is empty: ") + reader.errorString();
        return {};
    }
    const QString strQm = strFolder + QStringLiteral("/pseudo.qm");
    QProcess lrelease;
    lrelease.start(QStringLiteral(OSTREVANE_LRELEASE), {QStringLiteral("-silent"), strTs,
                                                        QStringLiteral("-qm"), strQm});
    // waitForFinished() answers false both when lrelease could not be started and when it has not
    // ended within a minute. The exit code is therefore looked at only for a process that did end.
    if (!lrelease.waitForFinished(60000) || lrelease.exitCode() != 0)
    {
        *pWhy = QStringLiteral("lrelease failed: ") + QString::fromLocal8Bit(lrelease.readAll());
        return {};
    }
    return strQm;
}

// The text a widget shows, or a null string for widgets that show none.
QString ShownText(const QWidget* w)
{
    // The three button kinds (push buttons, check boxes, radio buttons) all answer through
    // QAbstractButton. Line edits and trees fall through to the null string, which the walk takes
    // for blank; it looks at their placeholders and headings separately.
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(w))
        return box->title();
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    return {};
}

// Texts of the measurements and of the machine, not of the window: figures,
// drive and folder names, reports, progress and verdict lines.
bool ShowsValues(const QWidget* w)
{
    static const QList<int> kValueIds = {
        res::IDC_SUMMARY,       res::IDC_TAPE_VERDICT, res::IDC_SKIPPED_NOTE,
        res::IDC_FILE_LABEL,    res::IDC_READ_PROGRESS, res::IDC_LOWEST_BOUND};
    bool bNumber = false;
    // Controls made from the resource ids carry the number as their object name. A name such as
    // "compare" makes toInt() answer 0, so bNumber has to be asked before nId means anything.
    const int nId = w->objectName().toInt(&bNumber);
    // After a failed test Step 5's summary says so in the window's words.
    if (bNumber && nId == res::IDC_SUMMARY && !g_strRunFailure.empty())
        return false;
    if (bNumber && kValueIds.contains(nId))
        return true;
    const QString strText = ShownText(w).trimmed();
    // Anchored at both ends, the pattern takes "12.5", "1:30", "12.5 est." and the empty text, but
    // not "12 files". A text that mixes a figure with words must therefore still be translated.
    static const QRegularExpression kFigure(QStringLiteral("^[0-9.,:]*( est\\.)?$"));
    return kFigure.match(strText).hasMatch() || w->objectName() == QLatin1String("statusLine");
}

// Whether the text fits the widget's box in the widget's font.
bool Fits(const QWidget* w, const QString& strText, QString* pHow)
{
    const QFontMetrics metrics(w->font());
    QString strPlain = strText;
    // Removes the mark that is not drawn: "&Next" is measured as "Next". Of "&&" the first
    // ampersand stays, because another follows it, and the second goes, which leaves the single
    // one that the control shows.
    strPlain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (const auto* label = qobject_cast<const QLabel*>(w))
    {
        const QRect box = label->contentsRect();
        if (label->wordWrap())
        {
            // The label lays out its own text at its present width, so a text that is too long
            // shows up as more lines than the box is high. One pixel over still passes.
            const int nNeeded = label->heightForWidth(box.width());
            *pHow = QStringLiteral("needs %1 px of height, has %2").arg(nNeeded).arg(box.height());
            return nNeeded <= box.height() + 1;
        }
        // The huge rectangle sets no limit, so the text is measured without wrapping. Line breaks
        // within it still count, which is why the height is compared as well as the width.
        const QRect needed = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, strPlain);
        *pHow = QStringLiteral("needs %1 x %2 px, has %3 x %4")
                    .arg(needed.width())
                    .arg(needed.height())
                    .arg(box.width())
                    .arg(box.height());
        return needed.width() <= box.width() + 1 && needed.height() <= box.height() + 1;
    }
    // Has to come before the QAbstractButton cases, since a QPushButton is one too and would
    // otherwise be judged by its size hint. The 6 pixels are added to the bare text width, so a
    // text of 70 pixels needs a button of 76.
    if (const auto* button = qobject_cast<const QPushButton*>(w))
    {
        const int nNeeded = metrics.horizontalAdvance(strPlain) + 6;
        *pHow = QStringLiteral("needs %1 px, has %2").arg(nNeeded).arg(button->width());
        return nNeeded <= button->width();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w);
        button && button->property(ui::kWrapsTextProperty).toBool())
    {
        // A button that wraps its text beside its indicator.
        const QRect needed = metrics.boundingRect(QRect(0, 0, button->width() - 24, 100000),
                                                  Qt::TextWordWrap | Qt::TextShowMnemonic, strText);
        *pHow = QStringLiteral("needs %1 px of height, has %2").arg(needed.height()).arg(button->height());
        return needed.height() <= button->height() + 1;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
    {
        // Check boxes and radio buttons: their text beside the indicator.
        const QSize hint = button->sizeHint();
        *pHow = QStringLiteral("needs %1 x %2 px, has %3 x %4")
                    .arg(hint.width())
                    .arg(hint.height())
                    .arg(button->width())
                    .arg(button->height());
        return hint.width() <= button->width() + 1 && hint.height() <= button->height() + 1;
    }
    // Group boxes and combo boxes end here and are not measured; the caller still checks that
    // their text is translated.
    return true;
}

// The shown widgets of a page or window (itself included) whose state a
// reader of the screen meets.
QList<QWidget*> ShownWidgets(QWidget* pTop)
{
    QList<QWidget*> widgets;
    // findChildren() goes through all levels below pTop but does not return pTop, whose title the
    // walk checks by itself. isVisibleTo() leaves out controls hidden on the page, and the
    // comparison of windows leaves out children that are windows of their own, such as menus.
    for (QWidget* w : pTop->findChildren<QWidget*>())
        if (w->isVisibleTo(pTop) && w->window() == pTop->window())
            widgets.push_back(w);
    return widgets;
}

// A standard button of a button box, which the toolkit's own translation names.
bool IsToolkitButton(const QWidget* w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    const auto* box = w->parentWidget() ? qobject_cast<const QDialogButtonBox*>(w->parentWidget())
                                        : nullptr;
    // A button added with a text of its own answers NoButton and so is still checked. The cast is
    // needed because standardButton() takes a pointer to a non-const button, though it changes
    // nothing.
    return button && box &&
           box->standardButton(const_cast<QAbstractButton*>(button)) != QDialogButtonBox::NoButton;
}

QChar Mnemonic(const QString& strText)
{
    // Doubled ampersands are taken out first, or the second of a pair could be read as a mark.
    // "Save && &Exit" thus gives "e". The letter is lowered so that "&Next" and "ne&w" can be
    // compared with others regardless of case, and a text without a mark gives a null QChar.
    static const QRegularExpression kMark(QStringLiteral("&([^&])"));
    const QRegularExpressionMatch m = kMark.match(QString(strText).replace(QStringLiteral("&&"),
                                                                           QString()));
    return m.hasMatch() ? m.captured(1).at(0).toLower() : QChar();
}

} // namespace

// Both tests hand a visitor to WalkEveryPage(), which opens each window, brings it to a settled
// state and calls the visitor with it. The visitors collect their findings in lists, and the test
// fails at the end with the full list, so that one run names each fault and its window. The wizard
// reads its drive, method and failure from globals, so these are set before a sheet opens and
// reset between tests.
class TestPageWalk : public QObject
{
    Q_OBJECT

private:
    // One volume of the test's own at C:, a device and folders held in memory.
    platform::CMemoryVolumes m_volumes{"20 1 254:0 / / rw - ext4 /dev/ostrevane-walk rw\n"};
    platform::CMemoryDevice m_device{"\\\\.\\C:", 64ull << 20, 512};
    platform::CMemoryListing m_listing;
    // Filled in by initTestCase() once the folders exist. It stands after m_listing, so it is
    // destroyed first and never refers to a listing that is gone.
    std::optional<platform::CScopedListingBackend> m_scopedListing;
    QTemporaryDir m_config; // the settings and the results database

    // Calls visit with every page of the wizard shown in turn, and with the
    // main window.
    void WalkEveryPage(const std::function<void(QWidget*, const QString&)>& visit)
    {
        {
            // Each window lives in a block of its own and is destroyed before the next one opens.
            // A QVERIFY that fails in here returns from the walk, not from the test that called
            // it; the test is marked as failed all the same.
            auto pFrame = std::make_unique<CMainFrame>();
            pFrame->View()->m_bWizardStarted = true;
            pFrame->show();
            QVERIFY(QTest::qWaitForWindowExposed(pFrame.get()));
            visit(pFrame.get(), QStringLiteral("the main window"));
            pFrame->close();
        }
        {
            // With two recorded runs, so that its list and status are filled
            // and the two can be compared.
            for (double dSeconds : {2.0, 4.0})
                PublishImageReport(FormatImageReport("C:", "512", dSeconds),
                                   ImageReportFigures("512", dSeconds, 512ull << 20));
            CHistoryDialog history;
            history.show();
            QVERIFY(QTest::qWaitForWindowExposed(&history));
            QTreeWidget* pRuns = history.Runs();
            // At least two, not exactly two: each walk publishes two runs, and both tests walk.
            QVERIFY(pRuns->topLevelItemCount() >= 2);
            visit(&history, QStringLiteral("the History view"));
            pRuns->clearSelection();
            for (int i : {0, 1})
                pRuns->topLevelItem(i)->setSelected(true);
            bool bCompared = false;
            // Set up before the click, because bCompared is checked as soon as click() returns. By
            // then the dialog must have been shown, visited and closed by this callback.
            testsupport::WhenShown(
                [](QWidget* p) { return p->objectName() == QLatin1String("CompareDialog"); },
                [&](QWidget* p)
                {
                    bCompared = true;
                    visit(p, QStringLiteral("the comparison of two runs"));
                    p->close();
                });
            history.findChild<QPushButton*>(QStringLiteral("compare"))->click();
            QVERIFY(bCompared);
            history.close();
            // The published runs leave shared state behind; without the reset the first wizard
            // pages would open on it.
            testsupport::ResetSharedState();
        }
        const struct
        {
            int nPage;
            int nMethod;
            const char* pszName;
            const char* pszFailure = nullptr; // the failure the last test left
        } pages[] = {
            {0, kMethodNone, "Step 1"},
            {testsupport::kDrivePage, kMethodNone, "Step 2"},
            {testsupport::kMethodPage, kMethodNone, "Step 3"},
            {testsupport::kEstimationPage, kMethodQuick, "the Estimation page"},
            {testsupport::kImagePage, kMethodSequential, "the Image-test page"},
            {testsupport::kRealPage, kMethodFull, "the Real-test page"},
            {testsupport::kResultsPage, kMethodNone, "Step 5"},
            {testsupport::kResultsPage, kMethodSequential, "Step 5 after a failed test",
             "Problem during the sequential test"},
        };
        for (const auto& p : pages)
        {
            // Declared before the sheet, so it outlives it and also catches a message box raised
            // while the sheet is opened or destroyed.
            testsupport::CMessageBoxRecorder boxes;
            qstrcpy(g_selectedDrive, "C:");
            g_nMethod = p.nMethod;
            if (p.pszFailure)
                PublishRunFailure(p.pszFailure);
            auto pSheet = testsupport::OpenSheetOn(p.nPage);
            QVERIFY2(pSheet, p.pszName);
            // The folder tree is filled on a worker. Visited earlier, the page would show its
            // passing state and not the one the operator works with.
            if (p.nPage == testsupport::kRealPage)
                QVERIFY(QTest::qWaitFor([&] { return !pSheet->m_page43->IsFilling(); }, 30000));
            visit(pSheet.get(), QString::fromLatin1(p.pszName));
            QVERIFY2(boxes.Texts().isEmpty(), qPrintable(boxes.Texts().join('|')));
            pSheet->close();
            // ShowsValues() reads this string: while it is set, the summary of Step 5 counts as
            // the window's own words, and while it is empty, as values. Left set, it would also
            // leak into the next page or test.
            g_strRunFailure.clear();
        }
    }

private slots:
    void initTestCase()
    {
        for (const char* psz : {"C:/home", "C:/home/ann", "C:/srv"})
            QVERIFY(m_listing.AddFolder(psz));
        QVERIFY(m_listing.AddFile("C:/home/ann/notes.txt", 4096));
        m_scopedListing.emplace(m_listing);
        QVERIFY(m_config.isValid());
        // Set before any window is made, so that settings are read from and written to the
        // temporary folder instead of the user's configuration.
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
        platform::RefreshVolumes();
        SetWindowStore((m_config.path() + QStringLiteral("/results.sqlite")).toStdString(), true);
    }
    void init() { testsupport::ResetSharedState(); }
    void cleanup() { testsupport::VerifyNoWindowLeft(); }

    void pseudoTranslationReachesEveryTextAndNothingIsCut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString strWhy;
        const QString strQm = MakePseudoTranslation(dir.path(), &strWhy);
        QVERIFY2(!strQm.isEmpty(), qPrintable(strWhy));
        QTranslator translator;
        QVERIFY(translator.load(strQm));
        // Installed before the first window is built, because the texts are looked up while the
        // controls are created.
        QVERIFY(QCoreApplication::installTranslator(&translator));

        QStringList untranslated, cut;
        WalkEveryPage(
            [&](QWidget* pTop, const QString& strWhere)
            {
                // OSTREVANE_WALK_SHOTS=folder keeps a picture of each, to look at.
                if (const QString strShots = qEnvironmentVariable("OSTREVANE_WALK_SHOTS");
                    !strShots.isEmpty())
                    pTop->grab().save(strShots + QLatin1Char('/') +
                                      QString(strWhere).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                      QStringLiteral(".png"));
                // A title passes when it is translated or is the bare program name, which stays
                // the same in each language.
                if (!pTop->windowTitle().startsWith(QLatin1Char('[')) &&
                    pTop->windowTitle() != QLatin1String("Ostrevane"))
                    untranslated << strWhere + ": window title \"" + pTop->windowTitle() + "\"";
                for (QWidget* w : ShownWidgets(pTop))
                {
                    const QString strText = ShownText(w);
                    // Three kinds are left out: controls with no text, those showing measured
                    // values or machine names, and standard buttons, whose words come from Qt's
                    // own translation and so never carry the bracket.
                    if (strText.trimmed().isEmpty() || ShowsValues(w) || IsToolkitButton(w))
                        continue;
                    if (!strText.trimmed().startsWith(QLatin1Char('[')))
                        untranslated << strWhere + ": \"" + strText + "\"";
                    QString strHow;
                    if (!Fits(w, strText, &strHow))
                        cut << strWhere + ": \"" + strText.left(40) + "\" " + strHow;
                    if (!w->toolTip().isEmpty() && !w->toolTip().startsWith(QLatin1Char('[')))
                        untranslated << strWhere + ": tooltip \"" + w->toolTip() + "\"";
                }
                // A second loop, because line edits and trees have no ShownText() and the first
                // loop leaves them at its continue.
                for (QWidget* w : ShownWidgets(pTop))
                {
                    if (const auto* edit = qobject_cast<const QLineEdit*>(w);
                        edit && !edit->placeholderText().isEmpty() &&
                        !edit->placeholderText().startsWith(QLatin1Char('[')))
                        untranslated << strWhere + ": placeholder \"" + edit->placeholderText() + "\"";
                    // Four pixels of the width are kept back for the frame: in an edit 200 pixels
                    // wide, a placeholder of 196 passes and one of 197 is reported as cut.
                    if (const auto* edit = qobject_cast<const QLineEdit*>(w);
                        edit && edit->fontMetrics().horizontalAdvance(edit->placeholderText()) >
                                    edit->width() - 4)
                        cut << strWhere + ": placeholder \"" + edit->placeholderText() +
                                   QStringLiteral("\" needs %1 px, has %2")
                                       .arg(edit->fontMetrics().horizontalAdvance(
                                           edit->placeholderText()))
                                       .arg(edit->width() - 4);
                    if (const auto* tree = qobject_cast<const QTreeWidget*>(w))
                        for (int i = 0; i < tree->columnCount(); ++i)
                            if (!tree->headerItem()->text(i).startsWith(QLatin1Char('[')))
                                untranslated << strWhere + ": heading \"" +
                                                    tree->headerItem()->text(i) + "\"";
                }
                // Menu entries are actions and not child widgets of the shown window, so
                // ShownWidgets() cannot find them. Separators have no text and are passed over.
                if (auto* pFrame = qobject_cast<CMainFrame*>(pTop))
                    for (QAction* a : pFrame->menuBar()->actions())
                    {
                        if (!a->text().startsWith(QLatin1Char('[')))
                            untranslated << strWhere + ": menu \"" + a->text() + "\"";
                        if (a->menu())
                            for (QAction* item : a->menu()->actions())
                                if (!item->isSeparator() && !item->text().startsWith('['))
                                    untranslated << strWhere + ": menu item \"" + item->text() + "\"";
                    }
            });
        // The wizard's guards (Next on Step 2 with no drive, on Step 3 with no
        // method) and a measurement's refusal (the Real test with no folder
        // ticked): every paragraph of each box.
        for (int nPage : {testsupport::kDrivePage, testsupport::kMethodPage, testsupport::kRealPage})
        {
            testsupport::CMessageBoxRecorder boxes;
            qstrcpy(g_selectedDrive, "C:");
            g_nMethod = nPage == testsupport::kRealPage ? kMethodFull : kMethodNone;
            auto pSheet = testsupport::OpenSheetOn(nPage);
            QVERIFY(pSheet);
            if (nPage == testsupport::kRealPage)
                QVERIFY(QTest::qWaitFor([&] { return !pSheet->m_page43->IsFilling(); }, 30000));
            // Cleared after the sheet is open, so that nothing done while opening it can leave a
            // drive or a method chosen when Next is clicked. On the Real-test page it is the
            // unticked tree that brings up the box.
            g_bDriveSelected = 0;
            g_nMethod = kMethodNone;
            QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
            QTRY_COMPARE(boxes.Texts().size(), 1);
            // Since Pseudo() brackets a text as a whole, a second paragraph opens with a bracket
            // only if it was translated as a text of its own. A box with one paragraph left out of
            // translation is found this way.
            for (const QString& strParagraph : boxes.Texts()[0].split(QStringLiteral("\n\n")))
                if (!strParagraph.startsWith(QLatin1Char('[')))
                    untranslated << QStringLiteral("message box \"") + strParagraph + "\"";
            pSheet->close();
        }
        // Taken out before the two checks below, as a failing check returns at once.
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(untranslated.isEmpty(), qPrintable("not translated:\n" + untranslated.join('\n')));
        QVERIFY2(cut.isEmpty(), qPrintable("cut off at +30 %:\n" + cut.join('\n')));
    }

    void everyControlHasANameAndEveryMnemonicIsUnique()
    {
        QStringList unnamed, doubled;
        WalkEveryPage(
            [&](QWidget* pTop, const QString& strWhere)
            {
                QMap<QChar, QString> mnemonics;
                for (QWidget* w : ShownWidgets(pTop))
                {
                    // Leaves out disabled controls, those that pass their focus on to another, the
                    // menu bar, and the direct children of a scroll area, such as its viewport,
                    // where the area itself is what has the name.
                    if (w->focusPolicy() != Qt::NoFocus && w->isEnabledTo(pTop) &&
                        !w->focusProxy() && !qobject_cast<QMenuBar*>(w) &&
                        w->parentWidget() && !w->parentWidget()->inherits("QAbstractScrollArea"))
                    {
                        QAccessibleInterface* pAccessible = QAccessible::queryAccessibleInterface(w);
                        // A control without an accessible interface gets an empty name and is
                        // listed like one whose name is blank.
                        const QString strName =
                            pAccessible ? pAccessible->text(QAccessible::Name) : QString();
                        if (strName.trimmed().isEmpty())
                            unnamed << strWhere + ": " + w->metaObject()->className() + " " +
                                           w->objectName();
                    }
                    // Labels count too, even though they take no focus, because a label's mnemonic
                    // leads to its buddy and can clash with a button's. The map is new for each
                    // window, so the same letter may be used on two pages.
                    const QChar c = Mnemonic(ShownText(w));
                    if (c.isNull())
                        continue;
                    if (mnemonics.contains(c))
                        doubled << strWhere + ": &" + c + " in \"" + mnemonics[c] + "\" and \"" +
                                       ShownText(w) + "\"";
                    // The latest holder replaces the earlier one, so a letter used three times
                    // gives two lines: first with second, then second with third.
                    mnemonics[c] = ShownText(w);
                }
            });
        QVERIFY2(unnamed.isEmpty(), qPrintable("without a name:\n" + unnamed.join('\n')));
        QVERIFY2(doubled.isEmpty(), qPrintable("mnemonics used twice:\n" + doubled.join('\n')));
    }
};

// The moc file has to be included below, because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestPageWalk)
#include "tst_pagewalk.moc"
