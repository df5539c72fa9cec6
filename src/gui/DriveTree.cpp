// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DriveTree.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include "gui/Bitmap.h"
#include "res/ResourceIds.h"

// ---------------------------------------------------------------- tree

void CDriveTree::Init(QTreeView* pTree, CImageList* pImageList)
{
    m_pTree = pTree;
    m_pImageList = pImageList;
    // The list is sized and emptied before it is filled, so a second Init does not append another
    // four images behind the first ones.
    pImageList->size = QSize(28, 18);
    pImageList->images.clear();
    // The order here is the meaning of InsertDrive's nImage: the drive page passes 0 for a fixed
    // drive and 1 for a network drive. Put new images at the end.
    for (int nId : {res::IDB_DRIVE, res::IDB_NETWORK_DRIVE, res::IDB_HATCHED, res::IDB_ADAPTER})
    {
        // Rendered for both common scalings, so the image stays sharp at 200 %.
        QIcon icon;
        for (qreal dRatio : {1.0, 2.0})
            icon.addPixmap(ui::RenderBitmap(nId, pImageList->size, dRatio));
        pImageList->images.push_back(icon);
    }
    // Without a tree the image list is still filled, but no model exists: InsertDrive then answers
    // nullptr and GetCount 0.
    if (!m_pTree)
        return;
    // The view becomes the model's parent because setModel does not take ownership.
    m_pModel = new QStandardItemModel(m_pTree);
    m_pTree->setModel(m_pModel);
    m_pTree->setIconSize(pImageList->size);
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long labels scroll sideways, as in a native tree, instead of losing
    // their device and file-system type to an ellipsis.
    m_pTree->setTextElideMode(Qt::ElideNone);
    m_pTree->header()->setStretchLastSection(false);
    m_pTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

QStandardItem* CDriveTree::InsertDrive(const QString& strLabel, int nImage)
{
    if (!m_pModel)
        return nullptr;
    auto* pItem = new QStandardItem(strLabel);
    // An index outside the list gives an item without an icon; the index is stored all the same.
    if (m_pImageList && nImage >= 0 && nImage < static_cast<int>(m_pImageList->images.size()))
        pItem->setIcon(m_pImageList->images[static_cast<std::size_t>(nImage)]);
    pItem->setData(nImage, Qt::UserRole + 1); // the image index, for readers of the tree
    // GetSelection returns this word, so a selected drive answers 0 and only -1 means no
    // selection.
    pItem->setData(0, Qt::UserRole);          // the data word
    pItem->setEditable(false);
    m_pModel->appendRow(pItem);
    m_pLastItem = pItem;
    return pItem;
}

int CDriveTree::GetSelection(QString& strText) const
{
    if (!m_pTree || !m_pTree->selectionModel())
        return -1;
    const QModelIndexList selected = m_pTree->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return -1;
    strText = selected.first().data(Qt::DisplayRole).toString();
    return selected.first().data(Qt::UserRole).toInt();
}

int CDriveTree::GetCount() const
{
    return m_pModel ? m_pModel->rowCount() : 0;
}

void CDriveTree::DeleteAll()
{
    // Removing the rows deletes their items, so pointers returned by InsertDrive end here. The
    // model and its header settings stay for the next fill.
    if (m_pModel)
        m_pModel->removeRows(0, m_pModel->rowCount());
    m_pLastItem = nullptr;
}
