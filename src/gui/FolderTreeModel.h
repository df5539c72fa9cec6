// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A thin item model over CFolderTree for a QTreeView: an index is an item of
// the flat arrays, nothing is copied per folder. The model shows the tree only
// while attached: during a fill the arrays grow on a worker, and the view must
// not look at them until the model is reset once after the walk.

#include <functional>
#include <QAbstractItemModel>
#include <QPixmap>
#include <QStyledItemDelegate>

class CFolderTree;

class CFolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum : int
    {
        // The item's name as the file system's bytes (QByteArray).
        RawNameRole = Qt::UserRole + 1,
        // The item's drive path ("C:/a/b") as bytes (QByteArray).
        FolderPathRole,
    };

    explicit CFolderTreeModel(CFolderTree* pTree, QObject* pParent = nullptr);

    // Hides the tree from the view (before a fill), or shows it afresh: one
    // reset each.
    void Detach();
    void Attach();

    QModelIndex IndexOf(std::int32_t nItem) const;
    std::int32_t ItemOf(const QModelIndex& index) const; // kNone for an invalid index
    // Boxes of nItem's subtree (the item included) have changed. Given
    // isOpen (whether the view shows an item's children), the rows below a
    // closed item are not announced one by one: a view reads them afresh when
    // it opens the item, and a drive of a million folders would otherwise
    // cost one signal per folder that holds folders.
    void NotifyChecks(std::int32_t nItem,
                      const std::function<bool(const QModelIndex&)>& isOpen = {});

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int nRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool Shows(const QModelIndex& index) const;

    CFolderTree* m_pTree;
    bool m_bAttached = false;
    QPixmap m_drive;  // image 0
    QPixmap m_folder; // image 1
};

class QAbstractItemView;
class QTreeView;

// Paints the folder rows as the standard delegate does but leaves every click
// and key to the page: a box changes only by the page's rules.
class CFolderTreeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override
    {
        return false;
    }
    // The style option the row is painted with, at the row's rectangle.
    QStyleOptionViewItem ItemOption(const QAbstractItemView* pView, const QModelIndex& index) const;
};

// Sets a tree view up for a folder tree of any size: the model and delegate,
// pictures of 28 x 18, uniform rows, full-row selection, no editing or
// dragging, long names scrolling sideways.
void SetUpFolderTreeView(QTreeView* pView, CFolderTreeModel* pModel,
                         CFolderTreeDelegate* pDelegate);
