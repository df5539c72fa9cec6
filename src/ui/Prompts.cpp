/*
 * Shows the program's message, save and print dialogs, each behind a hook that can replace it. A
 * setter stores its hook in a function-local static; the matching prompt looks there first and, if
 * a hook is set, returns its answer without building a dialog. With an empty hook the prompt runs
 * a modal Qt dialog and returns when that closes.
 */
#include "ui/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace ui
{
namespace
{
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

QString ApplicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("ostrevane") : name;
}

int MessageBox(QWidget* pParent, const QString& strText, const QString& strCaption, unsigned nType)
{
    // Settled before the hook is tried, so a hook receives the caption a user would see.
    const QString caption = strCaption.isEmpty() ? ApplicationName() : strCaption;
    if (BoxHook())
        return BoxHook()(pParent, strText, caption, nType);
    QMessageBox box(pParent);
    box.setWindowTitle(caption);
    box.setText(strText);
    // The mask keeps bits 4 to 7 of nType, so button bits in the low four cannot upset the
    // comparison.
    box.setIcon((nType & 0xF0) == kMbIconExclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return kIdOk;
}

QString AskSaveFileName(QWidget* pParent, const SaveRequest& request)
{
    if (SaveHook())
        return SaveHook()(pParent, request);
    QFileDialog dialog(pParent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(request.filters);
    dialog.setDefaultSuffix(request.strDefaultSuffix);
    dialog.selectFile(request.strDefaultName);
    if (!request.bConfirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Cancelling gives an empty string, which callers must take as no file chosen.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool AskPrintSetup(QPrinter* pPrinter, QWidget* pParent)
{
    if (PrintHook())
        return PrintHook()(pPrinter, pParent);
    QPrintDialog dialog(pPrinter, pParent);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace ui
