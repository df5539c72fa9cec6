// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message boxes, the save dialog and the print dialog, each behind one function
// that a test can replace to answer it and read what it said.

#include <functional>
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

class QPrinter;
class QWidget;

namespace ui
{

// Message box types, combined as the designed dialogs combine them.
enum : unsigned
{
    kMbOk = 0x00,
    kMbIconExclamation = 0x30,
};
inline constexpr int kIdOk = 1;

// Shows a modal message box on pParent. An empty caption shows BoxCaption(),
// so every box of the program carries the same one.
int MessageBox(QWidget* pParent, const QString& strText, const QString& strCaption = QString(),
               unsigned nType = kMbOk);

// A message of the measurements (a failure's reason, as ulvo prints it too) in
// the window's language: each paragraph that is one of the fixed texts is
// translated; what names devices, bytes and system errors stays as written.
QString TranslatedMessage(const std::string& strMessage);

struct SaveRequest
{
    QString strDefaultName;   // "Ulvoeventlog"
    QString strDefaultSuffix; // "txt": added when the operator types a name without one
    QStringList filters;      // "Text Files (*.txt)", "All Files (*.*)": "*.*" is every file
    bool bConfirmOverwrite = true;
    QString strFolder; // where the dialog opens; empty: the working folder
};
// Answers the chosen path, or an empty string when the operator cancelled.
QString AskSaveFileName(QWidget* pParent, const SaveRequest& request);

// Shows the print dialog for pPrinter; false when the operator cancelled.
bool AskPrintSetup(QPrinter* pPrinter, QWidget* pParent);

// A name as a box, a label or the tree shows it (platform/ShownName.h):
// from the file system's bytes, or a path as a QString. Controls and what
// turns the text around it show as '?'.
QString ShownName(std::string_view bytes);
QString ShownPath(const QString& strPath);

// Test seams: a hook replaces the real dialog while it is set; pass {} to
// restore the real one.
using MessageBoxHook = std::function<int(QWidget*, const QString&, const QString&, unsigned)>;
using SaveDialogHook = std::function<QString(QWidget*, const SaveRequest&)>;
using PrintDialogHook = std::function<bool(QPrinter*, QWidget*)>;
void SetMessageBoxHook(MessageBoxHook hook);
void SetSaveDialogHook(SaveDialogHook hook);
void SetPrintDialogHook(PrintDialogHook hook);

// The caption of the program's message boxes, "Ulvo"; also that of a box
// that passes none.
QString BoxCaption();

} // namespace ui
