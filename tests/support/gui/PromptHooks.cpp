// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/PromptHooks.h"

#include <QPrinter>

namespace testsupport
{

CMessageBoxRecorder::CMessageBoxRecorder()
{
    // The lambda captures this, so the recorder has to stay at one address until its destructor
    // replaces the hook with an empty one.
    ui::SetMessageBoxHook([this](QWidget* p, const QString& text, const QString& caption,
                                 unsigned type) {
        m_boxes.push_back({p, text, caption, type});
        return ui::kIdOk;
    });
}
CMessageBoxRecorder::~CMessageBoxRecorder() { ui::SetMessageBoxHook({}); }

QStringList CMessageBoxRecorder::Texts() const
{
    QStringList texts;
    for (const RecordedBox& b : m_boxes)
        texts << b.strText;
    return texts;
}

CSaveDialogStub::CSaveDialogStub()
{
    ui::SetSaveDialogHook([this](QWidget*, const ui::SaveRequest& request) {
        // Recorded before the queue is looked at, so Shown() counts cancelled dialogs too: with
        // one queued name and two dialogs, the second gets an empty string and Shown() is 2.
        m_requests.push_back(request);
        if (m_names.empty())
            return QString();
        QString name = m_names.front();
        m_names.pop_front();
        return name;
    });
}
CSaveDialogStub::~CSaveDialogStub() { ui::SetSaveDialogHook({}); }

CPrintDialogStub::CPrintDialogStub()
{
    ui::SetPrintDialogHook([this](QPrinter* printer, QWidget*) {
        ++m_nShown;
        if (m_bCancel)
            return false;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(m_strPdf);
        // A first page of 0, the default, leaves the printer's range as it was; SetPageRange(2, 3)
        // limits the job to pages 2 and 3.
        if (m_nFrom > 0)
        {
            printer->setPrintRange(QPrinter::PageRange);
            printer->setFromTo(m_nFrom, m_nTo);
        }
        return true;
    });
}
CPrintDialogStub::~CPrintDialogStub() { ui::SetPrintDialogHook({}); }

} // namespace testsupport
