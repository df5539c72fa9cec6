/*
 * Shows the event log in an edit that fills the main window, runs the wizard, and saves, clears or
 * prints the log. The first paint or mouse movement starts the wizard once; when its sheet closes,
 * the text waiting in the shared g_strLogAppend is added to the edit. Saving and printing work
 * from g_strEventLog, not from the edit. To print, OnFilePrint calls OnBeginPrinting for the
 * layout, sets the start position, then calls OnPrint page by page, with m_nPrintPos carrying the
 * place in the log from one page to the next.
 */
#include "app/QuorvelView.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTextCursor>

#include "app/EventLog.h"
#include "app/SharedState.h"
#include "ResourceIds.h"
#include "ui/DialogBuilder.h"
#include "ui/Prompts.h"
#include "wizard/PropSheet.h"

namespace
{
// The log's lines end in CR LF; the edit shows plain line breaks.
QString ForScreen(const std::string& strText)
{
    QString text = QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}
} // namespace

CQuorvelView::CQuorvelView(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QString::number(res::IDD_VIEW));
    g_strSummary.clear();
    g_strLogAppend.clear();
    g_strDetails.clear();

    ui::BuildDialog(*ui::FindDialogTemplate(res::IDD_VIEW), this);
    // A form view is as large as its frame lets it be; the log fills it.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_pEdit = ui::Control<QPlainTextEdit>(this, res::IDC_EVENT_LOG);
    // The program only ever appends; nothing on screen can be undone.
    m_pEdit->setUndoRedoEnabled(false);
    // Without tracking, Qt reports mouse movement only while a button is held down.
    m_pEdit->setMouseTracking(true);
    m_pEdit->viewport()->setMouseTracking(true);
    m_pEdit->viewport()->installEventFilter(this);
    setMouseTracking(true);
}

CQuorvelView::~CQuorvelView() = default;

void CQuorvelView::resizeEvent(QResizeEvent*)
{
    m_pEdit->setGeometry(rect());
}

void CQuorvelView::StartWizardOnce()
{
    if (m_bWizardStarted)
        return;
    // Set before the call is queued, so paints that arrive while the sheet is open do not start a
    // second wizard.
    m_bWizardStarted = true;
    // Queued so that the modal sheet opens from the event loop, after the paint event that
    // triggered it has returned.
    QMetaObject::invokeMethod(this, &CQuorvelView::OnStartWizard, Qt::QueuedConnection);
}

void CQuorvelView::paintEvent(QPaintEvent*)
{
    StartWizardOnce();
}

void CQuorvelView::mouseMoveEvent(QMouseEvent* pEvent)
{
    StartWizardOnce();
    QWidget::mouseMoveEvent(pEvent);
}

bool CQuorvelView::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The log covers the whole view, so its first paint or mouse movement is
    // the view's.
    if (pWatched == m_pEdit->viewport() &&
        (pEvent->type() == QEvent::Paint || pEvent->type() == QEvent::MouseMove))
        StartWizardOnce();
    return QWidget::eventFilter(pWatched, pEvent);
}

void CQuorvelView::OnStartWizard()
{
    {
        // The inner block destroys the sheet before the shared log text is examined.
        CPropSheet sheet(QStringLiteral("Property Sheet"), this, 0);
        sheet.SetWizardMode();
        sheet.exec();
    }
    if (!g_strLogAppend.empty())
    {
        // The cursor edits the document directly, which works although the edit is read-only for
        // the user.
        QTextCursor cursor(m_pEdit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(ForScreen(g_strLogAppend));
        m_pEdit->verticalScrollBar()->setValue(m_pEdit->verticalScrollBar()->maximum());
        // Emptied once shown, or the next run of the wizard would add the same text again.
        g_strLogAppend.clear();
        g_strDetails.clear();
        g_strSummary.clear();
    }
}

void CQuorvelView::OnClearEventLog()
{
    g_strDetails.clear();
    // With the stored log empty, OnSaveAs returns at once and OnFilePrint prints a single page
    // without text.
    g_strEventLog.clear();
    m_pEdit->clear();
    m_pEdit->setReadOnly(true);
    m_pEdit->document()->clearUndoRedoStacks();
    update();
}

void CQuorvelView::OnSaveAs()
{
    if (g_strEventLog.empty())
        return;
    ui::SaveRequest request;
    request.strDefaultName = QStringLiteral("Ulvoeventlog");
    request.strDefaultSuffix = QStringLiteral("txt");
    request.filters = {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*.*)")};
    request.bConfirmOverwrite = true;
    request.strFolder = m_strSaveFolder;
    const QString strPath = ui::AskSaveFileName(this, request);
    if (strPath.isEmpty())
        return;
    // Remembered before the save is attempted, so the next request carries this folder even if
    // writing fails.
    m_strSaveFolder = QFileInfo(strPath).absolutePath();
    QString strError;
    if (!SaveEventLog(strPath, g_strEventLog, &strError))
        ui::MessageBox(
            this,
            QStringLiteral("The event log could not be saved to %1.\n%2").arg(strPath, strError),
            QStringLiteral("Ulvo"), ui::kMbIconExclamation);
}

void CQuorvelView::OnBeginPrinting(QPainter& dc, QPrinter& printer)
{
    m_nPageCount = 0;
    m_nPrintPos = 0;
    if (g_strEventLog.empty())
        return;
    const int nLines = CountLogLines(g_strEventLog);
    // The line height is that of the font the printer starts with.
    const QFontMetrics metrics(dc.font(), &printer);
    m_nLineHeight = metrics.height() + metrics.leading();
    m_font = QFont();
    m_font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono")});
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setPointSizeF(dc.font().pointSizeF());
    m_font.setWeight(QFont::Normal);
    m_nLinesPerPage = LinesPerPage(printer.height(), m_nLineHeight);
    m_nPageCount = PageCount(nLines, m_nLinesPerPage);
    // Set last, because the line height and the point size above are taken from the font the
    // painter started with.
    dc.setFont(m_font);
}

void CQuorvelView::OnPrint(QPainter& dc, int nPage, int nPageCount)
{
    if (g_strEventLog.empty())
        return;
    const QFontMetrics metrics(dc.font(), dc.device());
    // TextOut places a line's top at y; QPainter draws at the baseline.
    const int nAscent = metrics.ascent();
    dc.drawText(0, m_nLineHeight + nAscent,
                QString::fromStdString(FormatPageHeader(nPage, nPageCount)));
    // Each page continues where the previous one stopped.
    CLogLineReader reader(g_strEventLog, m_nPrintPos);
    // The header's top is at one line height and the log starts at three, which leaves one blank
    // line between them: with a line height of 100, the header is at 100 and the log lines at 300,
    // 400 and so on.
    int y = 3 * m_nLineHeight;
    for (const std::string& line : reader.NextPage(m_nLinesPerPage))
    {
        dc.drawText(0, y + nAscent,
                    QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        y += m_nLineHeight;
    }
    // OnPrint must therefore be called for consecutive pages in ascending order; the page number
    // it is given affects only the header.
    m_nPrintPos = reader.Position();
}

void CQuorvelView::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Ulvo (Ostrevane)"));
    if (!ui::AskPrintSetup(&printer, this))
        return;
    QPainter dc;
    if (!dc.begin(&printer))
    {
        ui::MessageBox(this, QStringLiteral("The printer could not be started."),
                       QStringLiteral("Ulvo"), ui::kMbIconExclamation);
        return;
    }
    OnBeginPrinting(dc, printer);
    // Without a page count (an empty log) the job is a single blank page.
    const int nPages = m_nPageCount > 0 ? m_nPageCount : 1;
    // The chosen range is cut to the pages that exist: 2 to 9 of a 4-page log prints 2 to 4. An
    // end page of 0 means the last page.
    int nFirst = 1, nLast = nPages;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0)
    {
        nFirst = std::max(1, printer.fromPage());
        nLast = std::min(nPages, printer.toPage() > 0 ? printer.toPage() : nPages);
    }
    if (m_nPageCount > 0)
    {
        // A job that starts after page 1 starts at that page's lines.
        CLogLineReader reader(g_strEventLog);
        // Printing from page 3 skips two pages. This has to follow OnBeginPrinting, which works
        // out the lines per page and resets the position to 0.
        reader.SkipPages(nFirst - 1, m_nLinesPerPage);
        m_nPrintPos = reader.Position();
    }
    for (int nPage = nFirst; nPage <= nLast; ++nPage)
    {
        // QPainter::begin has already opened the first sheet, so a new one is requested only
        // between pages; otherwise the job would start with a blank sheet.
        if (nPage > nFirst)
            printer.newPage();
        OnPrint(dc, nPage, nPages);
    }
    dc.end();
    // The printing font lives only for the job.
    m_font = QFont();
}
