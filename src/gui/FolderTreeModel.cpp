// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FolderTreeModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTreeView>

#include "core/FolderTree.h"
#include "gui/Bitmap.h"
#include "gui/Prompts.h"
#include "res/ResourceIds.h"

namespace
{
// Pictures are rendered at this size and SetUpFolderTreeView gives the view the same icon size, so
// they need no scaling when drawn.
constexpr int kImageWidth = 28;
constexpr int kImageHeight = 18;
constexpr int kFolderBitmap = 141;

QPixmap TreeImage(int nBitmap)
{
    // A picture that is missing leaves its image out; the tree still works.
    if (!ui::HasBitmap(nBitmap))
        return {};
    return ui::RenderBitmap(nBitmap, QSize(kImageWidth, kImageHeight),
                            qApp ? qApp->devicePixelRatio() : 1.0);
}

// Copies the bytes, so the result stays valid when the tree changes, and decodes nothing, so a
// name that is not valid text survives unchanged.
QByteArray Bytes(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

// The pictures are rendered once here and shared by all rows. pTree must not be null and has to
// outlive the model's use of it.
CFolderTreeModel::CFolderTreeModel(CFolderTree* pTree, QObject* pParent)
    : QAbstractItemModel(pParent), m_pTree(pTree), m_drive(TreeImage(res::IDB_DRIVE)),
      m_folder(TreeImage(kFolderBitmap))
{
}

// Until Attach the model looks empty, because its queries test m_bAttached before they touch the
// tree; the tree can be rebuilt meanwhile. The reset makes views drop their old indexes, whose
// item numbers would no longer fit. The flag has to change between the begin and end calls.
void CFolderTreeModel::Detach()
{
    beginResetModel();
    m_bAttached = false;
    endResetModel();
}

void CFolderTreeModel::Attach()
{
    beginResetModel();
    m_bAttached = true;
    endResetModel();
}

bool CFolderTreeModel::Shows(const QModelIndex& index) const
{
    // An index of another model is turned away here, since its internal id would be misread as an
    // item number.
    return m_bAttached && index.isValid() && index.model() == this;
}

QModelIndex CFolderTreeModel::IndexOf(std::int32_t nItem) const
{
    if (!m_bAttached || nItem < 0 || nItem >= m_pTree->Count())
        return {};
    // The internal id is the item number itself, so ItemOf needs no lookup. Such an index holds
    // only as long as the tree keeps its numbering.
    return createIndex(m_pTree->Row(nItem), 0, static_cast<quintptr>(nItem));
}

std::int32_t CFolderTreeModel::ItemOf(const QModelIndex& index) const
{
    return Shows(index) ? static_cast<std::int32_t>(index.internalId()) : CFolderTree::kNone;
}

// Items are numbered so that a subtree is one run from nItem up to SubtreeEnd. Say 0 has the
// children 1 and 4, and 1 has 2 and 3: for item 0 the signals are 0 itself, then rows 0 to 1 below
// 0, then rows 0 to 1 below 1. If isOpen says that 1 is closed, the last one is left out and the
// walk goes on at 4. Without isOpen every folder counts as open.
void CFolderTreeModel::NotifyChecks(std::int32_t nItem,
                                    const std::function<bool(const QModelIndex&)>& isOpen)
{
    if (!m_bAttached || nItem < 0 || nItem >= m_pTree->Count())
        return;
    const QList<int> roles{Qt::CheckStateRole};
    const QModelIndex item = IndexOf(nItem);
    // The item gets a signal of its own, as the loop announces only children.
    emit dataChanged(item, item, roles);
    // One signal per folder with sub-folders in the range, not per folder.
    const std::int32_t nEnd = m_pTree->SubtreeEnd(nItem);
    // Each branch moves i on itself: by one, or past a closed folder's whole subtree.
    for (std::int32_t i = nItem; i < nEnd;)
    {
        const std::int32_t nChildren = m_pTree->ChildCount(i);
        if (nChildren == 0)
        {
            ++i;
            continue;
        }
        const QModelIndex parent = IndexOf(i);
        // Rows below a closed folder are not on screen, and the view asks for their state when it
        // opens. Open folders further down are skipped with it.
        if (isOpen && !isOpen(parent))
        {
            i = m_pTree->SubtreeEnd(i);
            continue;
        }
        // dataChanged needs both corners under the same parent, hence one range for each parent.
        emit dataChanged(index(0, 0, parent), index(nChildren - 1, 0, parent), roles);
        ++i;
    }
}

QModelIndex CFolderTreeModel::index(int nRow, int nColumn, const QModelIndex& parent) const
{
    if (!m_bAttached || nColumn != 0 || nRow < 0)
        return {};
    // The invalid parent has a single row, item 0, from which the whole tree hangs.
    if (!parent.isValid())
        return nRow == 0 && m_pTree->Count() > 0 ? createIndex(0, 0, quintptr(0)) : QModelIndex();
    // A row past the last child comes back as kNone and so becomes an invalid index.
    const std::int32_t nChild = m_pTree->ChildAt(ItemOf(parent), nRow);
    return nChild == CFolderTree::kNone ? QModelIndex()
                                        : createIndex(nRow, 0, static_cast<quintptr>(nChild));
}

QModelIndex CFolderTreeModel::parent(const QModelIndex& child) const
{
    const std::int32_t nItem = ItemOf(child);
    if (nItem == CFolderTree::kNone)
        return {};
    // The parent of item 0 must lie outside the range of items: IndexOf then gives the invalid
    // index that marks the top level.
    return IndexOf(m_pTree->Parent(nItem));
}

int CFolderTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!m_bAttached)
        return 0;
    if (!parent.isValid())
        return m_pTree->Count() > 0 ? 1 : 0;
    // Only column 0 has children, as Qt's models are expected to answer.
    if (parent.column() != 0)
        return 0;
    return m_pTree->ChildCount(ItemOf(parent));
}

int CFolderTreeModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() && parent.column() != 0 ? 0 : 1;
}

bool CFolderTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant CFolderTreeModel::data(const QModelIndex& index, int nRole) const
{
    const std::int32_t nItem = ItemOf(index);
    if (nItem == CFolderTree::kNone)
        return {};
    switch (nRole)
    {
    case Qt::DisplayRole:
        // Shown without what a name may hold to hide itself; the bytes stay
        // in the tree.
        return ui::ShownName(m_pTree->Text(nItem));
    case Qt::DecorationRole:
    {
        const QPixmap& image = nItem == 0 ? m_drive : m_folder;
        // An empty variant tells the delegate that there is no decoration.
        return image.isNull() ? QVariant() : QVariant(image);
    }
    case Qt::CheckStateRole:
        return m_pTree->GetCheck(nItem) ? Qt::Checked : Qt::Unchecked;
    // Code that works with the folders takes these two roles, as the display text may differ from
    // the real name.
    case RawNameRole:
        return Bytes(m_pTree->Text(nItem));
    case FolderPathRole:
        return Bytes(m_pTree->FolderPath(nItem));
    default:
        return {};
    }
}

bool CFolderTreeModel::setData(const QModelIndex& index, const QVariant& value, int nRole)
{
    const std::int32_t nItem = ItemOf(index);
    if (nItem == CFolderTree::kNone || nRole != Qt::CheckStateRole)
        return false;
    // Only Checked, which is 2, sets the check; a partial state, 1, clears it like 0. The signal
    // below covers this one index, and NotifyChecks is there for a whole subtree.
    m_pTree->SetCheck(nItem, value.toInt() == Qt::Checked);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CFolderTreeModel::flags(const QModelIndex& index) const
{
    if (ItemOf(index) == CFolderTree::kNone)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

QStyleOptionViewItem CFolderTreeDelegate::ItemOption(const QAbstractItemView* pView,
                                                     const QModelIndex& index) const
{
    // What QAbstractItemView::initViewItemOption fills, for a view whose own
    // filling is not public.
    QStyleOptionViewItem opt;
    opt.initFrom(pView);
    // initFrom copies the state of the view as a widget; its focus and hover would otherwise be
    // taken for the item's.
    opt.state &= ~QStyle::State_HasFocus;
    opt.state &= ~QStyle::State_MouseOver;
    opt.font = pView->font();
    opt.decorationSize = pView->iconSize().isValid()
                             ? pView->iconSize()
                             : QSize(pView->style()->pixelMetric(QStyle::PM_SmallIconSize),
                                     pView->style()->pixelMetric(QStyle::PM_SmallIconSize));
    opt.decorationPosition = QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.textElideMode = pView->textElideMode();
    opt.showDecorationSelected =
        pView->style()->styleHint(QStyle::SH_ItemView_ShowDecorationSelected, nullptr, pView);
    opt.widget = pView;
    // The rectangle is in viewport coordinates, and empty for an item the view does not show.
    opt.rect = pView->visualRect(index);
    // Comes last, because it adds the item's own text, check state and picture to the view's
    // defaults set above.
    initStyleOption(&opt, index);
    return opt;
}

void SetUpFolderTreeView(QTreeView* pView, CFolderTreeModel* pModel, CFolderTreeDelegate* pDelegate)
{
    // The view takes ownership of neither the model nor the delegate, so the caller keeps both
    // alive as long as the view uses them.
    pView->setModel(pModel);
    pView->setItemDelegate(pDelegate);
    pView->setIconSize(QSize(kImageWidth, kImageHeight));
    // Rows of one height: the view then never asks every row for its size.
    pView->setUniformRowHeights(true);
    pView->setSelectionMode(QAbstractItemView::SingleSelection);
    pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    pView->setAllColumnsShowFocus(true);
    pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pView->setDragEnabled(false);
    // Long names scroll sideways; the header measures only the rows near the
    // visible ones, so this stays cheap on a big tree.
    pView->header()->setStretchLastSection(false);
    pView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}
