// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/HistoryDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>

#include "gui/RunHistory.h"
#include "store/Compare.h"
#include "store/HtmlReport.h"
#include "store/ResultStore.h"

namespace
{

// Lists the recorded runs of the result store in a dialog, compares two of them, writes the HTML
// report and changes which database is used. The constructor builds the widgets and ends with a
// Refresh, which turns the filter fields into a query and fills the list. Each row carries its
// full run id in Qt::UserRole of column 0, and CompareSelected finds the two runs again by it.
// Refresh, CompareSelected and WriteReport each open the store afresh at WindowStorePath(), so a
// path typed into the edit counts only once ApplyStore has set it. Failures are told in the status
// label.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// Hands out a reference to one function-local static, so an assignment to it changes how reports
// are shown for every dialog of the process. WriteReport calls whatever it holds; an empty
// std::function there would throw.
std::function<void(const QString&)>& CHistoryDialog::OpenReport()
{
    static std::function<void(const QString&)> open = [](const QString& strFile)
    { QDesktopServices::openUrl(QUrl::fromLocalFile(strFile)); };
    return open;
}

CHistoryDialog::CHistoryDialog(QWidget* pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("HistoryDialog"));
    setWindowTitle(tr("History of the runs"));
    auto* pLayout = new QVBoxLayout(this);

    auto* pFilters = new QHBoxLayout;
    // Appends a label and its edit to the filter row, so the order of the calls is the order on
    // screen. Return in an edit refreshes the list.
    auto field = [&](const QString& strLabel, const QString& strName, const QString& strHint)
    {
        auto* pEdit = new QLineEdit(this);
        pEdit->setObjectName(strName);
        pEdit->setPlaceholderText(strHint);
        // Wide enough for its hint, in whatever language.
        pEdit->setMinimumWidth(pEdit->fontMetrics().horizontalAdvance(strHint) +
                               pEdit->fontMetrics().averageCharWidth() * 3);
        auto* pLabel = new QLabel(strLabel, this);
        pLabel->setBuddy(pEdit);
        pFilters->addWidget(pLabel);
        pFilters->addWidget(pEdit);
        connect(pEdit, &QLineEdit::returnPressed, this, &CHistoryDialog::Refresh);
        return pEdit;
    };
    m_pHost = field(tr("H&ost:"), QStringLiteral("host"), tr("any"));
    m_pDrive = field(tr("&Drive:"), QStringLiteral("drive"), tr("D: or /srv"));
    m_pTest = new QComboBox(this);
    m_pTest->setObjectName(QStringLiteral("test"));
    // The item data, not the translated label, goes into the filter, so the query is the same in
    // every language.
    m_pTest->addItem(tr("any test"), QString());
    m_pTest->addItem(tr("Image Test"), QStringLiteral("image"));
    m_pTest->addItem(tr("Estimation Test"), QStringLiteral("estimate"));
    m_pTest->addItem(tr("Real Test"), QStringLiteral("real"));
    pFilters->addWidget(m_pTest);
    // Connected after the items are in: the first addItem moves the current index from -1 to 0 and
    // would otherwise run Refresh while the list and the date edits do not exist yet.
    connect(m_pTest, &QComboBox::currentIndexChanged, this, &CHistoryDialog::Refresh);
    m_pSince = field(tr("&Since:"), QStringLiteral("since"), tr("YYYY-MM-DD"));
    m_pUntil = field(tr("&Until:"), QStringLiteral("until"), tr("YYYY-MM-DD"));
    auto* pShow = new QPushButton(tr("S&how"), this);
    pShow->setObjectName(QStringLiteral("show"));
    connect(pShow, &QPushButton::clicked, this, &CHistoryDialog::Refresh);
    pFilters->addWidget(pShow);
    pLayout->addLayout(pFilters);

    m_pRuns = new QTreeWidget(this);
    m_pRuns->setObjectName(QStringLiteral("runs"));
    m_pRuns->setAccessibleName(tr("Recorded runs"));
    m_pTest->setAccessibleName(tr("Test"));
    m_pRuns->setRootIsDecorated(false);
    m_pRuns->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pRuns->setHeaderLabels({tr("Time (UTC)"), tr("Host"),
                              tr("Drive"), tr("Mount point"),
                              tr("Test"), tr("MB/s"),
                              tr("Exit"), tr("Keeps streaming"),
                              tr("Run")});
    connect(m_pRuns, &QTreeWidget::itemSelectionChanged, this, &CHistoryDialog::UpdateButtons);
    pLayout->addWidget(m_pRuns, 1);
    m_pStatus = new QLabel(this);
    m_pStatus->setObjectName(QStringLiteral("status"));
    m_pStatus->setWordWrap(true);
    pLayout->addWidget(m_pStatus);

    auto* pStore = new QHBoxLayout;
    m_pStorePath = new QLineEdit(Q(WindowStorePath()), this);
    m_pStorePath->setObjectName(QStringLiteral("storePath"));
    auto* pStoreLabel = new QLabel(tr("Data&base:"), this);
    pStoreLabel->setBuddy(m_pStorePath);
    m_pRecord = new QCheckBox(tr("&Record the window's runs"), this);
    m_pRecord->setObjectName(QStringLiteral("record"));
    m_pRecord->setChecked(WindowRecords());
    auto* pApply = new QPushButton(tr("&Apply"), this);
    pApply->setObjectName(QStringLiteral("apply"));
    connect(pApply, &QPushButton::clicked, this, &CHistoryDialog::ApplyStore);
    pStore->addWidget(pStoreLabel);
    pStore->addWidget(m_pStorePath, 1);
    pStore->addWidget(m_pRecord);
    pStore->addWidget(pApply);
    pLayout->addLayout(pStore);

    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_pCompare = pButtons->addButton(tr("&Compare the two"), QDialogButtonBox::ActionRole);
    m_pCompare->setObjectName(QStringLiteral("compare"));
    m_pReport = pButtons->addButton(tr("Re&port..."), QDialogButtonBox::ActionRole);
    m_pReport->setObjectName(QStringLiteral("report"));
    connect(m_pCompare, &QPushButton::clicked, this, &CHistoryDialog::CompareSelected);
    connect(m_pReport, &QPushButton::clicked, this, &CHistoryDialog::WriteReport);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    pLayout->addWidget(pButtons);
    resize(900, 420);
    // Has to stay last, since Refresh uses the filters, the list, the status label and both action
    // buttons.
    Refresh();
}

// The list is emptied first, so a bad date or a store that does not open leaves no rows of an
// earlier query behind, and both action buttons go grey.
void CHistoryDialog::Refresh()
{
    m_pRuns->clear();
    store::CHistoryFilter filter;
    filter.strHost = m_pHost->text().trimmed().toStdString();
    filter.strDrive = m_pDrive->text().trimmed().toStdString();
    filter.strTest = m_pTest->currentData().toString().toStdString();
    filter.strSince = m_pSince->text().trimmed().toStdString();
    filter.strUntil = m_pUntil->text().trimmed().toStdString();
    // Dates are checked before the store is opened. An empty bound passes, and the first bad one
    // ends the refresh with its text in the status.
    for (const std::string* p : {&filter.strSince, &filter.strUntil})
        if (!p->empty() && !store::IsTimeBound(*p))
        {
            m_pStatus->setText(
                tr("'%1' is no date: give 2027-01-04 or 2027-01-04T10:30:00Z (UTC)").arg(Q(*p)));
            UpdateButtons();
            return;
        }
    store::CResultStore db;
    std::string strWhy;
    if (!db.Open(WindowStorePath(), false, &strWhy))
    {
        m_pStatus->setText(Q(strWhy));
        UpdateButtons();
        return;
    }
    int nRuns = 0;
    QList<QTreeWidgetItem*> items;
    const bool bOk = db.History(
        filter,
        [&](const store::CStoredRun& r)
        {
            // The dash stays for a negative rate; otherwise two decimals are shown, 123.456 as
            // 123.46.
            char szRate[32] = "-";
            if (r.dMBps >= 0)
                std::snprintf(szRate, sizeof szRate, "%.2f", r.dMBps);
            // The cells follow the order of the header labels. A run without a test name shows its
            // command instead, and the last column shows just the first 8 characters of the id.
            auto* pItem = new QTreeWidgetItem(
                {Q(r.strTime), Q(r.strHost), Q(r.strDrive), Q(r.strMountPoint),
                 Q(r.strTest.empty() ? r.strCommand : r.strTest), QString::fromLatin1(szRate),
                 QString::number(r.nExitStatus), Q(r.strKeeps), Q(r.strRunId.substr(0, 8))});
            pItem->setData(0, Qt::UserRole, Q(r.strRunId));
            pItem->setTextAlignment(5, Qt::AlignRight | Qt::AlignVCenter);
            if (r.nExitStatus != 0)
                pItem->setToolTip(0, Q(r.strError));
            // The row is appended before the count is tested: at the 5000th run nRuns becomes
            // 5000, the lambda answers false, and that run is still in the list.
            items.append(pItem);
            // A window lists the latest thousands; the command line has them all.
            return ++nRuns < 5000;
        },
        &strWhy);
    // Until here the items have no owner; the tree takes them over. This also happens when History
    // failed part way, so rows already delivered are shown beside the reason.
    m_pRuns->addTopLevelItems(items);
    for (int i = 0; i < m_pRuns->columnCount(); ++i)
        m_pRuns->resizeColumnToContents(i);
    QString strStatus = !bOk       ? Q(strWhy)
                        : nRuns == 1 ? tr("1 run in %1").arg(Q(db.Path()))
                                     : tr("%1 runs in %2").arg(nRuns).arg(Q(db.Path()));
    if (db.ReadOnly())
        strStatus += QStringLiteral(" (") + Q(db.Notice()) + QStringLiteral(")");
    m_pStatus->setText(strStatus);
    UpdateButtons();
}

// Refresh has to call this itself, because adding rows does not emit itemSelectionChanged and the
// report button depends on the row count.
void CHistoryDialog::UpdateButtons()
{
    m_pCompare->setEnabled(m_pRuns->selectedItems().size() == 2);
    m_pReport->setEnabled(m_pRuns->topLevelItemCount() > 0);
}

// The count is checked again because this is a public slot and can be called whatever state the
// button is in.
void CHistoryDialog::CompareSelected()
{
    const QList<QTreeWidgetItem*> selected = m_pRuns->selectedItems();
    if (selected.size() != 2)
        return;
    store::CResultStore db;
    std::string strWhy;
    if (!db.Open(WindowStorePath(), false, &strWhy))
    {
        m_pStatus->setText(Q(strWhy));
        return;
    }
    // Older first, as A.
    const auto a = db.Find(selected[1]->data(0, Qt::UserRole).toString().toStdString(), &strWhy);
    const auto b = db.Find(selected[0]->data(0, Qt::UserRole).toString().toStdString(), &strWhy);
    if (!a || !b)
    {
        m_pStatus->setText(Q(strWhy));
        return;
    }
    // The order of the selection says nothing about age, so the times decide. They are compared as
    // text, which sorts dates written year first: 2027-01-05 is greater than 2027-01-04, so a run
    // of the 5th found as a is swapped behind b. Equal times are not swapped.
    const bool bSwap = a->strTime > b->strTime;
    m_strComparison = Q(store::CompareText(bSwap ? *b : *a, bSwap ? *a : *b));
    QDialog box(this);
    box.setObjectName(QStringLiteral("CompareDialog"));
    box.setWindowTitle(tr("Two runs compared"));
    auto* pLayout = new QVBoxLayout(&box);
    auto* pText = new QPlainTextEdit(m_strComparison, &box);
    pText->setAccessibleName(tr("The two runs compared"));
    pText->setReadOnly(true);
    // Without wrapping and in a fixed-width font, text lined up with spaces stays lined up.
    pText->setLineWrapMode(QPlainTextEdit::NoWrap);
    pText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pLayout->addWidget(pText);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    connect(pButtons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    pLayout->addWidget(pButtons);
    box.resize(860, 460);
    box.exec();
}

// The report goes into a .part file that is renamed at the end, so a failed write leaves the
// earlier report.html as it was. The list's filters are not passed on to the report.
void CHistoryDialog::WriteReport()
{
    store::CResultStore db;
    std::string strWhy;
    if (!db.Open(WindowStorePath(), false, &strWhy))
    {
        m_pStatus->setText(Q(strWhy));
        return;
    }
    // Beside the database, replaced each time.
    const std::string strPath = WindowStorePath();
    // Keeps the path up to and including the last slash: /srv/ulvo/runs.db has it at 9, so 10
    // characters remain and the file is /srv/ulvo/report.html. Without a slash, npos + 1 wraps to
    // 0 and the report lands in the current directory.
    const std::string strFile = strPath.substr(0, strPath.find_last_of('/') + 1) + "report.html";
    std::FILE* f = std::fopen((strFile + ".part").c_str(), "w");
    bool bOk = f && store::WriteHtmlReport(db, f, "Ostrevane: disk rates for backup", &strWhy);
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // Its result counts because buffered data may reach the disk only now, and a full disk shows
    // up here.
    if (f)
        bOk = std::fclose(f) == 0 && bOk;
    if (!bOk || std::rename((strFile + ".part").c_str(), strFile.c_str()) != 0)
    {
        std::remove((strFile + ".part").c_str());
        m_pStatus->setText(strWhy.empty() ? tr("cannot write %1").arg(Q(strFile))
                                          : tr("cannot write %1: %2").arg(Q(strFile), Q(strWhy)));
        return;
    }
    m_pStatus->setText(tr("report written to %1").arg(Q(strFile)));
    OpenReport()(Q(strFile));
}

void CHistoryDialog::ApplyStore()
{
    SetWindowStore(m_pStorePath->text().trimmed().toStdString(), m_pRecord->isChecked());
    // Shows the path now in force, which need not be the text as typed: at the least, surrounding
    // blanks are gone. Refresh then lists that store.
    m_pStorePath->setText(Q(WindowStorePath()));
    Refresh();
}
