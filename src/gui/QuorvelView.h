// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The only view of the main window: the read-only event log that fills it, and
// the File menu's log commands. It also starts the test wizard, once by itself
// when the window is first drawn or the mouse first moves over it, and appends
// the wizard's report text to the log when the wizard closes.

#include <cstddef>
#include <QFont>
#include <QWidget>

class QPainter;
class QPlainTextEdit;
class QPrinter;

class CQuorvelView : public QWidget
{
    Q_OBJECT
public:
    explicit CQuorvelView(QWidget* pParent = nullptr);
    ~CQuorvelView() override;

    QPlainTextEdit* EventLog() const { return m_pEdit; }

public slots:
    void OnStartWizard();
    void OnSaveAs();
    void OnClearEventLog();
    void OnFilePrint();

public:
    // The print job's state, as the job leaves it (tests read it).
    int m_nLineHeight = 0;
    QFont m_font;
    int m_nLinesPerPage = 0;
    std::size_t m_nPrintPos = 0;
    bool m_bWizardStarted = false;

    // One page of a print job: the header, then the log lines from m_nPrintPos.
    void OnBeginPrinting(QPainter& dc, QPrinter& printer);
    void OnPrint(QPainter& dc, int nPage, int nPageCount);
    int m_nPageCount = 0; // 0: the job's page count was never set

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // The first drawing or mouse movement starts the wizard, through the event
    // queue (never from inside a paint).
    void StartWizardOnce();
    // Prints the job's pages; false when the printer could not be started (the
    // operator is told). *pEnded: the painter and every new page ended well.
    bool PrintPages(QPrinter& printer, bool* pEnded);

    QPlainTextEdit* m_pEdit = nullptr;
    QString m_strSaveFolder; // where Save As last saved in this run
};
