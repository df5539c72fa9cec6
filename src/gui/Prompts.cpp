// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include "platform/ShownName.h"

namespace ui
{
namespace
{
// Qt takes "*.*" literally, as names that contain a dot; in a filter the
// operator reads it as every file, also one without an extension.
QString MatchingFilter(QString strFilter)
{
    // Only a whole pattern matches, one with a bracket, blank or semicolon on both sides: "All
    // Files (*.*)" becomes "All Files (*)", while "*.*" inside a longer pattern such as "*.*.txt"
    // stays.
    static const QRegularExpression re(QStringLiteral("(?<=[( ;])\\*\\.\\*(?=[) ;])"));
    return strFilter.replace(re, QStringLiteral("*"));
}

// The three hooks live in function-local statics, created at first use and returned by reference,
// so the setters below can assign them. An empty std::function tests false, which selects the real
// dialog.
MessageBoxHook& BoxHook()
{
    static MessageBoxHook hook;
    return hook;
}
SaveDialogHook& SaveHook()
{
    static SaveDialogHook hook;
    return hook;
}
PrintDialogHook& PrintHook()
{
    static PrintDialogHook hook;
    return hook;
}
} // namespace

void SetMessageBoxHook(MessageBoxHook hook)
{
    BoxHook() = std::move(hook);
}
void SetSaveDialogHook(SaveDialogHook hook)
{
    SaveHook() = std::move(hook);
}
void SetPrintDialogHook(PrintDialogHook hook)
{
    PrintHook() = std::move(hook);
}

// The fixed paragraphs of the measurements' messages, for translation.
const char* const kMessageTexts[] = {
    QT_TRANSLATE_NOOP("Messages", "Problem during the sequential test"),
    QT_TRANSLATE_NOOP("Messages", "Problem during the full method test "),
    QT_TRANSLATE_NOOP("Messages", "Problem during the test or not enough data"),
    QT_TRANSLATE_NOOP("Messages", "You have not selected any folders to test."),
    QT_TRANSLATE_NOOP("Messages", "Click the check box next to the folders you want to test."),
    QT_TRANSLATE_NOOP("Messages", "Test aborted by the user"),
    QT_TRANSLATE_NOOP("Messages", "The drive does not answer: the test was given up."),
};

// Works on paragraphs divided by a blank line. In "Test aborted by the user\n\nsda: error" the
// first paragraph is translated and the second kept. A paragraph must equal a table text exactly,
// including the trailing space that one of them has.
QString TranslatedMessage(const std::string& strMessage)
{
    QStringList paragraphs = QString::fromStdString(strMessage).split(QStringLiteral("\n\n"));
    for (QString& strParagraph : paragraphs)
        for (const char* pszText : kMessageTexts)
            if (strParagraph == QLatin1String(pszText))
                strParagraph = QCoreApplication::translate("Messages", pszText);
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString BoxCaption()
{
    return QStringLiteral("Ulvo");
}

int MessageBox(QWidget* pParent, const QString& strText, const QString& strCaption, unsigned nType)
{
    // Settled before the hook is asked, so a hook receives the caption that the real box would
    // show.
    const QString caption = strCaption.isEmpty() ? BoxCaption() : strCaption;
    if (BoxHook())
        return BoxHook()(pParent, strText, caption, nType);
    QMessageBox box(pParent);
    box.setWindowTitle(caption);
    box.setText(strText);
    // The mask picks out the icon bits: 0x30 & 0xF0 is 0x30 and gives the warning icon, while
    // kMbOk leaves 0 and gives none.
    box.setIcon((nType & 0xF0) == kMbIconExclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    // With OK as the sole button the answer is kIdOk however the box is closed, so the result of
    // exec() is not needed.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kIdOk;
}

QString AskSaveFileName(QWidget* pParent, const SaveRequest& request)
{
    if (SaveHook())
        return SaveHook()(pParent, request);
    QFileDialog dialog(pParent);
    // The toolkit's own dialog on every desktop, so the filters below hold.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(request.strFolder.isEmpty() ? QDir::currentPath() : request.strFolder);
    QStringList matching;
    for (const QString& strFilter : request.filters)
        matching << MatchingFilter(strFilter);
    // The dialog filters by the rewritten patterns; the loop below only relabels the type list.
    // That list is a child widget of the toolkit's own dialog, and if its count differs from the
    // filters the rewritten texts stay visible.
    dialog.setNameFilters(matching);
    // The operator still reads the filters as given.
    if (auto* pTypes = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        pTypes && pTypes->count() == request.filters.size())
        for (int i = 0; i < pTypes->count(); ++i)
            pTypes->setItemText(i, request.filters[i]);
    dialog.setDefaultSuffix(request.strDefaultSuffix);
    dialog.selectFile(request.strDefaultName);
    // Qt asks before it overwrites an existing file unless this option is set.
    if (!request.bConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // A cancel and an empty selection both give the empty string, so the caller has one case to
    // test.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The operator's choices are stored in pPrinter itself, which must outlive the dialog; the return
// value only tells whether to go on.
bool AskPrintSetup(QPrinter* pPrinter, QWidget* pParent)
{
    if (PrintHook())
        return PrintHook()(pPrinter, pParent);
    QPrintDialog dialog(pPrinter, pParent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}

QString ShownName(std::string_view bytes)
{
    return QString::fromStdString(platform::ShownName(bytes));
}

QString ShownPath(const QString& strPath)
{
    // Converted back to the file system's bytes first, so that a path and a raw name go through
    // the same rules.
    return ShownName(QFile::encodeName(strPath).toStdString());
}

} // namespace ui
