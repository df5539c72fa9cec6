// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hooks that answer the program's message boxes, save dialog and print dialog in
// tests and record what they were asked. Each restores the real dialog when it
// goes out of scope.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <vector>

#include "gui/Prompts.h"

namespace testsupport
{

struct RecordedBox
{
    QPointer<QWidget> pParent;
    QString strText;
    QString strCaption;
    unsigned nType = 0;
};

// Records every message box and answers OK.
class CMessageBoxRecorder
{
public:
    CMessageBoxRecorder();
    ~CMessageBoxRecorder();
    const std::vector<RecordedBox>& Boxes() const { return m_boxes; }
    QStringList Texts() const;
    void Clear() { m_boxes.clear(); }

private:
    std::vector<RecordedBox> m_boxes;
};

// Returns the queued file names, one per dialog, then "cancel" (empty).
class CSaveDialogStub
{
public:
    CSaveDialogStub();
    ~CSaveDialogStub();
    void QueueFileName(const QString& strPath) { m_names.push_back(strPath); }
    int Shown() const { return static_cast<int>(m_requests.size()); }
    const std::vector<ui::SaveRequest>& Requests() const { return m_requests; }

private:
    std::deque<QString> m_names;
    std::vector<ui::SaveRequest> m_requests;
};

// Accepts the print dialog and sends the job to a PDF file; or cancels.
class CPrintDialogStub
{
public:
    CPrintDialogStub();
    ~CPrintDialogStub();
    void SetPdfPath(const QString& strPath) { m_strPdf = strPath; }
    void SetCancel(bool bCancel) { m_bCancel = bCancel; }
    void SetPageRange(int nFrom, int nTo) { m_nFrom = nFrom, m_nTo = nTo; }
    int Shown() const { return m_nShown; }

private:
    QString m_strPdf;
    bool m_bCancel = false;
    int m_nFrom = 0, m_nTo = 0;
    int m_nShown = 0;
};

} // namespace testsupport
