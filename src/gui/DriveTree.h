// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Fills and reads the drive page's tree: one root item per drive, its label,
// an image and a data word. The plain parts of filling it, the label format and
// the space queries, are in drives/DriveSpace.h.

#include <QIcon>
#include <QSize>
#include <vector>

#include "core/DriveSpace.h"

class QStandardItem;
class QStandardItemModel;
class QTreeView;

// The tree's images, in the order they were added; 28 x 18 pixels each.
struct CImageList
{
    QSize size;
    std::vector<QIcon> images;
};

class CDriveTree
{
public:
    // Takes the tree, fills the image list from bitmaps 137, 159, 136 and 135
    // and gives the tree a model and that image size.
    void Init(QTreeView* pTree, CImageList* pImageList);
    QStandardItem* InsertDrive(const QString& strLabel, int nImage);
    // The selected item's data word, its text into strText; -1 and strText
    // untouched when nothing is selected.
    int GetSelection(QString& strText) const;
    int GetCount() const;
    void DeleteAll();

private:
    QTreeView* m_pTree = nullptr;
    QStandardItem* m_pLastItem = nullptr;
    QStandardItemModel* m_pModel = nullptr;
    const CImageList* m_pImageList = nullptr;
};
