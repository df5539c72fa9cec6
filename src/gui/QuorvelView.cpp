// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/QuorvelView.h"

#include <cerrno>
#include <cstring>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QTextCursor>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/EventLog.h"
#include "gui/DialogBuilder.h"
#include "gui/Prompts.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "platform/AtomicFile.h"
#include "res/ResourceIds.h"

namespace
{
// The log's lines end in CR LF; the edit shows plain line breaks.
QString ForScreen(const std::string& strText)
{
    QString text = QString::fromUtf8(strText.data(), static_cast<qsizetype>(strText.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// A file in memory, which the printer opens by its name under /proc.
class CMemoryFile
{
public:
    CMemoryFile() : m_fd(::memfd_create("ulvo-print", MFD_CLOEXEC)), m_nErrno(m_fd < 0 ? errno : 0)
    {
    }
    ~CMemoryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;
    bool Valid() const { return m_fd >= 0; }
    int Errno() const { return m_nErrno; }
    QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }
    bool Read(std::string* pBytes, int* pErr) const
    {
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0)
        {
            *pErr = errno;
            return false;
        }
        pBytes->resize(static_cast<std::size_t>(st.st_size));
        for (std::size_t nDone = 0; nDone < pBytes->size();)
        {
            const ssize_t n = ::pread(m_fd, pBytes->data() + nDone, pBytes->size() - nDone,
                                      static_cast<off_t>(nDone));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                *pErr = n < 0 ? errno : EIO;
                return false;
            }
            nDone += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    int m_nErrno;
};

// A PDF that was written to its end: its header first, its trailer last.
bool IsWholePdf(const std::string& pdf)
{
    const std::size_t nEnd = pdf.find_last_not_of(" \r\n");
    return pdf.rfind("%PDF-", 0) == 0 && nEnd != std::string::npos && nEnd >= 4 &&
           pdf.compare(nEnd - 4, 5, "%%EOF") == 0;
}
} // namespace

CQuorvelView::CQuorvelView(QWidget* pParent) : QWidget(pParent)
{
    setObjectName(QString::number(res::IDD_VIEW));
    g_strSummary.clear();
    g_reportFigures = {};
    g_strRunFailure.clear();
    g_strLogAppend.clear();
    g_strDetails.clear();

    ui::BuildDialog(*ui::FindDialogTemplate(res::IDD_VIEW), this);
    // A form view is as large as its frame lets it be; the log fills it.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_pEdit = ui::Control<QPlainTextEdit>(this, res::IDC_EVENT_LOG);
    // The reports' tables line up in columns: the system's fixed-width font,
    // and long lines scroll sideways rather than being cut at the edge.
    m_pEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The program only ever appends; nothing on screen can be undone.
    m_pEdit->setUndoRedoEnabled(false);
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
    m_bWizardStarted = true;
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
        CPropSheet sheet(QStringLiteral("Property Sheet"), this, 0);
        sheet.SetWizardMode();
        sheet.exec();
    }
    // A failure belongs to the wizard run that had it.
    g_strRunFailure.clear();
    if (!g_strLogAppend.empty())
    {
        QTextCursor cursor(m_pEdit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(ForScreen(g_strLogAppend));
        m_pEdit->verticalScrollBar()->setValue(m_pEdit->verticalScrollBar()->maximum());
        g_strLogAppend.clear();
        g_strDetails.clear();
        g_strSummary.clear();
        g_reportFigures = {};
    }
}

void CQuorvelView::OnClearEventLog()
{
    g_strDetails.clear();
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
    request.filters = {tr("Text Files (*.txt)"), tr("All Files (*.*)")};
    request.bConfirmOverwrite = true;
    request.strFolder = m_strSaveFolder;
    const QString strPath = ui::AskSaveFileName(this, request);
    if (strPath.isEmpty())
        return;
    m_strSaveFolder = QFileInfo(strPath).absolutePath();
    QString strError;
    if (!SaveEventLog(strPath, g_strEventLog, &strError))
        ui::MessageBox(this,
                       tr("The event log could not be saved to %1.\n%2")
                           .arg(ui::ShownPath(strPath), ui::ShownPath(strError)),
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
    int y = 3 * m_nLineHeight;
    for (const std::string& line : reader.NextPage(m_nLinesPerPage))
    {
        dc.drawText(0, y + nAscent,
                    QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
        y += m_nLineHeight;
    }
    m_nPrintPos = reader.Position();
}

bool CQuorvelView::PrintPages(QPrinter& printer, bool* pEnded)
{
    QPainter dc;
    if (!dc.begin(&printer))
    {
        ui::MessageBox(this, tr("The printer could not be started."),
                       QStringLiteral("Ulvo"), ui::kMbIconExclamation);
        return false;
    }
    OnBeginPrinting(dc, printer);
    // Without a page count (an empty log) the job is a single blank page.
    const int nPages = m_nPageCount > 0 ? m_nPageCount : 1;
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
        reader.SkipPages(nFirst - 1, m_nLinesPerPage);
        m_nPrintPos = reader.Position();
    }
    bool bPaged = true;
    for (int nPage = nFirst; nPage <= nLast; ++nPage)
    {
        if (nPage > nFirst)
            bPaged = printer.newPage() && bPaged;
        OnPrint(dc, nPage, nPages);
    }
    *pEnded = dc.end() && bPaged;
    // The printing font lives only for the job.
    m_font = QFont();
    return true;
}

void CQuorvelView::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Ulvo (Ostrevane)"));
    if (!ui::AskPrintSetup(&printer, this))
        return;
    bool bEnded = false;
    const QString strFile = printer.outputFileName();
    if (strFile.isEmpty())
    {
        PrintPages(printer, &bEnded);
        return;
    }
    // The printer's writes to a file are not checked: the job goes to memory
    // and is then saved as Save As saves, so a full or failing disk never
    // leaves a cut or empty file in place of the old one.
    QString strWhy;
    CMemoryFile buffer;
    std::string pdf;
    int nErr = 0;
    if (!buffer.Valid())
        strWhy = QString::fromLocal8Bit(std::strerror(buffer.Errno()));
    else
    {
        printer.setOutputFileName(buffer.Path());
        if (!PrintPages(printer, &bEnded))
            return;
        std::string strSaveWhy;
        if (!buffer.Read(&pdf, &nErr))
            strWhy = QString::fromLocal8Bit(std::strerror(nErr));
        else if (!bEnded || !IsWholePdf(pdf))
            strWhy = tr("The printed document is incomplete");
        else if (!platform::WriteFileAtomically(QFile::encodeName(strFile).toStdString(), pdf,
                                                &strSaveWhy))
            strWhy = QString::fromLocal8Bit(strSaveWhy);
    }
    if (!strWhy.isEmpty())
        ui::MessageBox(this,
                       tr("The event log could not be printed to %1.\n%2")
                           .arg(ui::ShownPath(strFile), ui::ShownPath(strWhy)),
                       QStringLiteral("Ulvo"), ui::kMbIconExclamation);
}
