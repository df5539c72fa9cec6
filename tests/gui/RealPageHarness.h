// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the Real-test page's tests share: the pages' indexes, the shared state
// every case starts from and the leak check after it, the sheet opened on the
// page with its tree filled, and clicks on the tree as the operator makes them.
#include <memory>
#include <optional>
#include <QTreeView>
#include <QtTest>

#include "core/FolderTree.h"
#include "gui/FolderTreeModel.h"
#include "gui/PropSheet.h"
#include "gui/RealPage.h"
#include "gui/SharedState.h"
#include "support/core/OwnVolumes.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"

inline constexpr int kPage3 = testsupport::kMethodPage;
inline constexpr int kPage43 = testsupport::kRealPage;
inline constexpr int kPage5 = testsupport::kResultsPage;
inline constexpr int kWaitMs = 60000;

class CRealPageHarness : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    // A sheet opened on the Real-test page, its tree filled.
    std::unique_ptr<CPropSheet> OpenOnPage43();
    // Clicks a part of an item's row, as the operator would.
    static void Click(CperfPage43* pPage, std::int32_t nItem, const QString& strPart);

    std::optional<testsupport::CMessageBoxRecorder> m_boxes;
    // The case's volume table: the root and what the case mounts, so "M:"
    // is free whatever the machine has.
    std::optional<testsupport::COwnVolumes> m_volumes;
};

inline void CRealPageHarness::init()
{
    m_volumes.emplace();
    testsupport::ResetSharedState();
    g_nMethod = kMethodFull;
    qstrcpy(g_selectedDrive, "M:");
    g_strEventLog = "earlier entry\r\n";
    m_boxes.emplace();
}

inline void CRealPageHarness::cleanup()
{
    m_boxes.reset();
    testsupport::VerifyNoWindowLeft();
    m_volumes.reset();
}

inline std::unique_ptr<CPropSheet> CRealPageHarness::OpenOnPage43()
{
    auto pSheet = testsupport::OpenSheetOn(kPage43);
    if (!pSheet || !QTest::qWaitFor([&] { return !pSheet->m_page43->IsFilling(); }, kWaitMs))
        return nullptr;
    return pSheet;
}

// Parts: L label, I icon, C check box, B expand button, R right of the label,
// N the indent left of the button, D double click on the label, S Space on
// the item, < and > the Left and Right keys on it.
inline void CRealPageHarness::Click(CperfPage43* pPage, std::int32_t nItem, const QString& strPart)
{
    QTreeView* pTree = pPage->m_tree;
    const QModelIndex index = pPage->Model()->IndexOf(nItem);
    QVERIFY(index.isValid());
    pTree->scrollTo(index);
    const QRect row = pTree->visualRect(index);
    const QRect label = pPage->HitRect(nItem, FolderHit::Label);
    const int y = row.center().y();
    auto at = [&](const QPoint& pos, FolderHit expected)
    {
        FolderHit hit{};
        QCOMPARE(pPage->HitTest(pos, &hit), nItem);
        QCOMPARE(int(hit), int(expected));
        QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pos);
    };
    auto key = [&](Qt::Key k)
    {
        pTree->setCurrentIndex(index);
        QTest::keyClick(pTree, k);
    };
    const QChar c = strPart.at(0);
    if (c == 'L')
        at(label.center(), FolderHit::Label);
    else if (c == 'I')
        at(pPage->HitRect(nItem, FolderHit::Icon).center(), FolderHit::Icon);
    else if (c == 'C')
        at(pPage->HitRect(nItem, FolderHit::CheckBox).center(), FolderHit::CheckBox);
    else if (c == 'B')
        at(pPage->HitRect(nItem, FolderHit::Button).center(), FolderHit::Button);
    else if (c == 'R')
    {
        const QPoint pos(label.right() + 12, y);
        QVERIFY(pTree->viewport()->rect().contains(pos));
        at(pos, FolderHit::Elsewhere);
    }
    else if (c == 'N')
        at(QPoint(row.left() - pTree->indentation() - 4, y), FolderHit::Elsewhere);
    else if (c == 'D')
    {
        // What a window system delivers: a click, then a press that is a
        // double click, and its release.
        QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, label.center());
        QTest::mousePress(pTree->viewport(), Qt::LeftButton, {}, label.center());
        QTest::mouseDClick(pTree->viewport(), Qt::LeftButton, {}, label.center());
        QTest::mouseRelease(pTree->viewport(), Qt::LeftButton, {}, label.center());
    }
    else if (c == 'S')
        key(Qt::Key_Space);
    else if (c == '<')
        key(Qt::Key_Left);
    else if (c == '>')
        key(Qt::Key_Right);
    else
        QFAIL("bad part");
}
