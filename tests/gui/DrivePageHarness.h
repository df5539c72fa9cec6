// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the drive-page tests: a wizard sheet moved to Step 2, the tree's
// labels and rows, and the mountinfo line of a network share.
#include "core/Drive.h"
#include "gui/Bitmap.h"
#include "gui/DrivePage.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "platform/MemoryVolumes.h"
#include "platform/Volumes.h"
#include "res/ResourceIds.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/TempTree.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>
#include <sys/statvfs.h>

namespace drivepage
{

inline const QString kNoDrives =
    QStringLiteral("No drives can be selected!\n It's because this application run only under "
                   "NT4/2000 and need the administrator privileges.");
inline const QString kSelectFirst = QStringLiteral("You must select a hard drive first.");

// "Capacity:x.xxGB  Free space:y.yyGB" from statvfs itself.
inline QString SpaceText(const std::string& strMountPoint)
{
    struct statvfs st = {};
    if (::statvfs(strMountPoint.c_str(), &st) != 0)
        return {};
    const double dGb = 1073741824.0;
    const double dTotal = static_cast<double>(st.f_blocks) * st.f_frsize / dGb;
    const double dFree = static_cast<double>(st.f_bavail) * st.f_frsize / dGb;
    return QStringLiteral("Capacity:%1GB  Free space:%2GB")
        .arg(dTotal, 0, 'f', 2)
        .arg(dFree, 0, 'f', 2);
}

inline QImage ImageOf(const QIcon& icon)
{
    return icon.pixmap(QSize(28, 18), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Opens a sheet and moves it to Step 2.
inline std::unique_ptr<CPropSheet> OpenOnDrivePage()
{
    return testsupport::OpenSheetOnDrivePage();
}

inline QStandardItemModel* Model(CPropSheet& sheet)
{
    return qobject_cast<QStandardItemModel*>(sheet.m_page2->m_tree->model());
}

// Row of the item of drive cLetter, or -1.
inline int RowOf(CPropSheet& sheet, char cLetter)
{
    const QString strName = QStringLiteral("%1:").arg(QChar::fromLatin1(cLetter));
    QStandardItemModel* pModel = Model(sheet);
    for (int i = 0; pModel && i < pModel->rowCount(); ++i)
        if (pModel->item(i)->text().left(2) == strName)
            return i;
    return -1;
}

inline QStringList Labels(CPropSheet& sheet)
{
    QStringList labels;
    QStandardItemModel* pModel = Model(sheet);
    for (int i = 0; pModel && i < pModel->rowCount(); ++i)
        labels << pModel->item(i)->text();
    return labels;
}

// The labels with each free-space figure masked: a volume other tests write
// to (the root file system and folders on it) changes it between two looks.
inline QStringList WithoutFreeSpace(QStringList labels)
{
    static const QRegularExpression kFree(QStringLiteral("Free space:[0-9.]+GB"));
    for (QString& label : labels)
        label.replace(kFree, QStringLiteral("Free space:#GB"));
    return labels;
}

inline void ClickRow(CPropSheet& sheet, int nRow)
{
    QTreeView* pTree = sheet.m_page2->m_tree;
    const QModelIndex index = pTree->model()->index(nRow, 0);
    pTree->scrollTo(index);
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(index).center());
}

// The mountinfo line of an NFS share mounted at strMountPoint.
inline std::string ShareLine(const std::string& strMountPoint)
{
    return "9999 1 0:999 / " + strMountPoint +
           " rw,relatime shared:999 - nfs4 filer:/export/backup rw,vers=4.2\n";
}

// Fails when a test left a window open.
inline void CleanUp()
{
    g_bShowNetworkDrives = 0;
    testsupport::VerifyNoWindowLeft();
}

} // namespace drivepage
