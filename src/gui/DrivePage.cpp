// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DrivePage.h"

#include <cstring>
#include <functional>
#include <QApplication>
#include <QStandardItem>
#include <QCheckBox>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <string>
#include <vector>

#include "core/Drive.h"
#include "core/DriveSpace.h"
#include "core/NetworkCalls.h"
#include "gui/Prompts.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

std::int32_t g_bDriveSelected = 0;

namespace
{

// The wait cursor for the length of a scope.
class CWaitCursor
{
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

// While the page waits for network drives: the window repaints and Cancel
// acts at once (its button, Escape, the close box), and no other input
// reaches the sheet meanwhile. Cancelled() once the sheet has been rejected.
class CCancellableWait final : public QObject
{
public:
    explicit CCancellableWait(CPropSheet* pSheet) : m_pSheet(pSheet)
    {
        if (!m_pSheet)
            return;
        connect(m_pSheet, &QDialog::rejected, this, [this] { m_bCancelled = true; });
        qApp->installEventFilter(this);
    }
    ~CCancellableWait() override
    {
        if (m_pSheet)
            qApp->removeEventFilter(this);
    }
    CCancellableWait(const CCancellableWait&) = delete;
    CCancellableWait& operator=(const CCancellableWait&) = delete;

    bool Cancelled() const { return m_bCancelled; }
    std::function<void()> Step() const
    {
        if (!m_pSheet)
            return [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
        return [] { QCoreApplication::processEvents(); };
    }
    std::function<bool()> Stop() const
    {
        return [this] { return m_bCancelled; };
    }

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        switch (pEvent->type())
        {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Escape && !m_bCancelled)
                static_cast<QDialog*>(m_pSheet)->reject();
            return true;
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
            return pWatched != m_pSheet->CancelButton();
        default:
            return false;
        }
    }

private:
    CPropSheet* const m_pSheet;
    bool m_bCancelled = false;
};

} // namespace

CperfPage2::CperfPage2(QWidget* pParent)
    : CPropertyPage(res::IDD_PAGE2, pParent), m_pDriveTree(std::make_unique<CDriveTree>())
{
    m_tree = ControlAs<QTreeView>(res::IDC_DRIVE_TREE);
    if (auto* pReScan = ControlAs<QPushButton>(res::IDC_RESCAN))
        connect(pReScan, &QPushButton::clicked, this, [this] { OnReScan(); });
    if (QCheckBox* pBox = NetworkBox())
        connect(pBox, &QCheckBox::clicked, this, [this] { OnNetworkDrivesClicked(); });
}

CperfPage2::~CperfPage2() = default;

QCheckBox* CperfPage2::NetworkBox() const
{
    return ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
}

void CperfPage2::OnInitDialog()
{
    if (m_bInitialised)
        return;
    m_bInitialised = true;
    m_pDriveTree->Init(m_tree, &m_imageList);
    if (m_tree && m_tree->selectionModel())
    {
        QItemSelectionModel* pSelection = m_tree->selectionModel();
        connect(pSelection, &QItemSelectionModel::selectionChanged, this,
                [this]
                {
                    OnSelChangedDriveTree();
                    KeepCaretOnSelection();
                });
        connect(pSelection, &QItemSelectionModel::currentChanged, this,
                [this] { KeepCaretOnSelection(); });
    }
    if (m_tree)
        m_tree->installEventFilter(this);
}

void CperfPage2::KeepCaretOnSelection()
{
    // The tree draws its caret much like a selection. It stands on the selected
    // item or nowhere, so no item looks chosen before the operator chose one
    // (the tree would put it on the first item as it takes the focus).
    QItemSelectionModel* pSelection = m_tree ? m_tree->selectionModel() : nullptr;
    if (!pSelection)
        return;
    const QModelIndexList selected = pSelection->selectedIndexes();
    if (selected.isEmpty())
    {
        if (pSelection->currentIndex().isValid())
            pSelection->clearCurrentIndex();
    }
    else if (pSelection->currentIndex() != selected.first())
        pSelection->setCurrentIndex(selected.first(), QItemSelectionModel::NoUpdate);
}

bool CperfPage2::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // Without a selection there is no caret to move from: the first key that
    // moves, or Space, selects the first item (End the last one).
    if (pWatched == m_tree && pEvent->type() == QEvent::KeyPress && m_tree->selectionModel() &&
        !m_tree->selectionModel()->hasSelection() && m_tree->model() &&
        m_tree->model()->rowCount() > 0)
    {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        switch (pKey->key())
        {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
        case Qt::Key_Select:
        {
            const int nRow = pKey->key() == Qt::Key_End ? m_tree->model()->rowCount() - 1 : 0;
            m_tree->setCurrentIndex(m_tree->model()->index(nRow, 0)); // selects it too
            return true;
        }
        default:
            break;
        }
    }
    return CPropertyPage::eventFilter(pWatched, pEvent);
}

bool CperfPage2::OnSetActive()
{
    OnInitDialog(); // the sheet calls it first; a page used on its own needs it too
    m_bEnumerated = false;
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    if (QCheckBox* pBox = NetworkBox())
        pBox->setChecked(false);
    FillDriveTree();
    if (m_pDriveTree->GetCount() == 0 && !m_bWaitCancelled)
        ui::MessageBox(this,
                       tr("No drives can be selected!\n It's because this application "
                          "run only under NT4/2000 and need the administrator "
                          "privileges."),
                       QStringLiteral("Ulvo"), ui::kMbIconExclamation);
    return CPropertyPage::OnSetActive();
}

void CperfPage2::FillDriveTree()
{
    // While a slow space query lets timers and posted events run, a second
    // fill must not interleave with this one.
    if (m_bFilling)
        return;
    m_bFilling = true;
    const std::unique_ptr<bool, void (*)(bool*)> done(&m_bFilling, [](bool* p) { *p = false; });
    const QCheckBox* pBox = NetworkBox();
    g_bShowNetworkDrives = pBox && pBox->isChecked() ? 1 : 0;
    m_pDriveTree->DeleteAll();
    CWaitCursor wait;
    g_bDriveSelected = 0;
    // The window repaints while a dead server keeps a network drive's open or
    // space query waiting; Cancel ends the wait.
    const CCancellableWait cancellable(GetSheet());
    m_bWaitCancelled = false;
    if (!m_bEnumerated)
    {
        EnumerateDrives(&m_unanswered, cancellable.Step(), kRemoteOpenTimeout, cancellable.Stop());
        m_bEnumerated = true;
    }

    // A drive that gets no item needs no query.
    const std::vector<CListedDrive> entries = ListedDrives(g_bShowNetworkDrives == 1);
    std::vector<std::string> roots;
    for (const CListedDrive& entry : entries)
        roots.push_back(entry.strName + "\\");

    const std::vector<CDriveSpace> spaces =
        cancellable.Cancelled() ? std::vector<CDriveSpace>(roots.size())
                                : QueryDriveSpaces(roots, NetworkDeadlines().query,
                                                   cancellable.Step(), cancellable.Stop());
    m_bWaitCancelled = cancellable.Cancelled();

    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const CListedDrive& entry = entries[i];
        const std::string strNote = RawAccessNote(entry.strName);
        const QString strLabel =
            QString::fromStdString(ListedDriveLabel(entry, spaces[i], strNote));
        QStandardItem* pItem = nullptr;
        if (entry.IsFixed())
            pItem = m_pDriveTree->InsertDrive(strLabel, 0);
        else if (g_bShowNetworkDrives == 1)
            pItem = m_pDriveTree->InsertDrive(strLabel, 1);
        if (!pItem)
            continue;
        // The whole label, however narrow the page, and what its note means.
        QString strTip = strLabel;
        if (strNote == "needs authorization")
            strTip += tr("\nThe Image test and the Quick analysis ask for authorization "
                         "through udisks before they read this drive's device.");
        else if (!strNote.empty())
            strTip += tr("\nThe Image test and the Quick analysis cannot read this "
                         "drive's device: run Ostrevane as root, get read access to "
                         "the device (the disk group or a read-only ACL), or start "
                         "udisks. The Full analysis reads its files.");
        pItem->setToolTip(strTip);
        pItem->setData(strLabel, Qt::AccessibleTextRole);
        pItem->setData(strTip, Qt::AccessibleDescriptionRole);
    }
}

void CperfPage2::OnSelChangedDriveTree()
{
    QString strText;
    if (m_pDriveTree->GetSelection(strText) != -1)
    {
        g_bDriveSelected = 1;
        const QByteArray name = strText.left(2).toLocal8Bit();
        std::size_t n = static_cast<std::size_t>(name.size());
        if (n > sizeof g_selectedDrive - 1)
            n = sizeof g_selectedDrive - 1;
        std::memcpy(g_selectedDrive, name.constData(), n);
        g_selectedDrive[n] = '\0';
    }
    else
        g_bDriveSelected = 0;
}

long CperfPage2::OnWizardNext()
{
    if (g_bDriveSelected == 0)
    {
        ui::MessageBox(this, tr("You must select a hard drive first."));
        return -1;
    }
    return CPropertyPage::OnWizardNext();
}

void CperfPage2::OnNetworkDrivesClicked()
{
    FillDriveTree();
    // A share that does not answer would otherwise just be missing from the tree.
    const QCheckBox* pBox = NetworkBox();
    if (pBox && pBox->isChecked() && !m_unanswered.empty() && !m_bWaitCancelled)
        ui::MessageBox(this, QString::fromStdString(UnansweredDrivesMessage(m_unanswered)),
                       QStringLiteral("Ulvo"), ui::kMbIconExclamation);
}
