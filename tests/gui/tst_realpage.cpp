// SPDX-License-Identifier: GPL-3.0-or-later
// The Real-test page inside a real wizard sheet, on an in-memory listing: its
// folder tree (model, click and expand rules, keyboard, rebuilding on every
// activation, the fill on a worker). tst_realpage_volume.cpp runs the Real
// test from it on a loop volume.
#include <memory>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>

#include "core/FolderTree.h"
#include "gui/FolderTreeModel.h"
#include "gui/PropSheet.h"
#include "gui/RealPage.h"
#include "platform/MemoryListing.h"
#include "RealPageHarness.h"
#include "res/ResourceIds.h"
#include "support/core/CallGate.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"

namespace
{

// M:
//   a
//     a1
//       a1x
//     a2
//   b
//   c
//     c1
void AddSampleFolders(platform::CMemoryListing& listing)
{
    // Only the deepest folders are named; the listing adds the ones above them. With the drive
    // this makes 8 rows, and the file must not become a ninth.
    for (const char* psz : {"M:/a/a1/a1x", "M:/a/a2", "M:/b", "M:/c/c1"})
        QVERIFY(listing.AddFolder(psz));
    QVERIFY(listing.AddFile("M:/a/f.txt", 10));
}

// One digit for each row in the tree's own order, where a folder is followed at once by what lies
// below it. For the sample this is drive, a, a1, a1x, a2, b, c, c1, so "01111000" means a and its
// subfolders.
std::string Checks(const CFolderTree& tree)
{
    std::string s;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        s += tree.GetCheck(i) ? '1' : '0';
    return s;
}

using testsupport::CGatedListing;

// A held listing goes on once the run is cancelled, as a slow folder would.
bool Cancelled()
{
    return g_bCancel.load();
}

} // namespace

// Most tests put a listing in place, open the sheet on the page, act through Click() or real key
// events, and compare Checks() with a string. Two of them hold the listing at a chosen call
// instead, to look at the page while its worker is still busy. The listing or gate is declared
// before the sheet each time, so that it outlives the worker reading from it.
class TestPage43 : public CRealPageHarness
{
    Q_OBJECT

private slots:
    void modelFollowsTheTree();
    void clickAndExpandRules_data();
    void clickAndExpandRules();
    void keyboardMovesAndTicks();
    void everyActivationRebuildsCleared();
    void fillRunsBesideTheWindow();
    void nextDuringTheFillWaitsForTheTree();
    void millionFolders();

private:
    static void ExpandEverything(CperfPage43* pPage);
};

// Going up by index is enough, because a parent's index is lower than its children's and so it is
// open before they are. Expanding hands a folder's state down, so this must come before anything
// is ticked.
void TestPage43::ExpandEverything(CperfPage43* pPage)
{
    // One by one, as the operator opens them (a small tree).
    for (std::int32_t i = 0; i < pPage->Folders().Count(); ++i)
        if (pPage->Folders().HasChildren(i))
            pPage->m_tree->expand(pPage->Model()->IndexOf(i));
}

void TestPage43::modelFollowsTheTree()
{
    CFolderTree tree;
    CFolderTreeModel model(&tree);
    // Watches the model from here on and reports a broken index, parent or reset as a failure of
    // this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);

    // The last byte is no valid UTF-8 by itself. The item therefore shows whether the model keeps
    // the raw name beside the decoded one.
    const QByteArray latin1("caf\xe9");
    tree.AddRoot("C:", true);
    tree.AddItem("a", 0, true);
    tree.AddItem(latin1.toStdString(), 1, true);
    tree.AddItem("b", 0, true);
    // Not shown until attached: a fill writes the arrays meanwhile.
    QCOMPARE(model.rowCount(), 0);
    model.Attach();
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex drive = model.index(0, 0);
    QCOMPARE(drive.data().toString(), QStringLiteral("C:"));
    QCOMPARE(model.rowCount(drive), 2);
    const QModelIndex a = model.index(0, 0, drive);
    const QModelIndex cafe = model.index(0, 0, a);
    QCOMPARE(model.index(1, 0, drive).data().toString(), QStringLiteral("b"));
    QCOMPARE(cafe.parent(), a);
    QCOMPARE(a.parent(), drive);
    QVERIFY(!drive.parent().isValid());
    // One row past the last child and one column past the only one must both give an invalid
    // index.
    QVERIFY(!model.index(2, 0, drive).isValid());
    QVERIFY(!model.index(0, 1, drive).isValid());
    // The name shows decoded; its bytes and its path keep what the disk holds.
    QVERIFY(!cafe.data().toString().isEmpty());
    QCOMPARE(cafe.data(CFolderTreeModel::RawNameRole).toByteArray(), latin1);
    QCOMPARE(cafe.data(CFolderTreeModel::FolderPathRole).toByteArray(), "C:/a/" + latin1);
    // Image 0 for the drive, image 1 for folders, both 28 x 18.
    const QPixmap driveImage = drive.data(Qt::DecorationRole).value<QPixmap>();
    const QPixmap folderImage = a.data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(driveImage.deviceIndependentSize().toSize(), QSize(28, 18));
    QCOMPARE(folderImage.deviceIndependentSize().toSize(), QSize(28, 18));
    QVERIFY(driveImage.toImage() != folderImage.toImage());
    QVERIFY(model.flags(a) & Qt::ItemIsUserCheckable);

    // A tick of the drive item reaches every row, one signal per parent.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    tree.SetCheck(0, true);
    // Starting at a, the drive's first child, this reaches a's child and also its sibling b, as
    // the loop below confirms. The drive item is not part of it and is ticked separately.
    tree.SetCheckSubtree(1, true);
    model.NotifyChecks(0);
    QCOMPARE(changed.count(), 3); // the drive item, its children, a's child
    for (const QModelIndex& i : {drive, a, cafe, model.index(1, 0, drive)})
        QCOMPARE(i.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // An edit through the model must write to the tree itself, not to a copy of the states.
    QVERIFY(model.setData(cafe, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!tree.GetCheck(2));

    // Detached before the tree is emptied, so that no view can ask for a row whose data is gone.
    // Attaching to an empty tree is allowed and shows no rows.
    model.Detach();
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.IndexOf(0).isValid());
    tree.DeleteAll();
    model.Attach();
    QCOMPARE(model.rowCount(), 0);
}

void TestPage43::clickAndExpandRules_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("checks"); // drive a a1 a1x a2 b c c1

    QTest::newRow("drive label ticks every folder") << "L0"
                                                    << "11111111";
    QTest::newRow("drive label again clears them") << "L0 L0"
                                                   << "00000000";
    QTest::newRow("drive check box ticks every folder") << "C0"
                                                        << "11111111";
    QTest::newRow("folder label") << "L1"
                                  << "01111000";
    QTest::newRow("folder icon") << "I1"
                                 << "01111000";
    QTest::newRow("folder check box") << "C1"
                                      << "01111000";
    QTest::newRow("folder check box twice") << "C1 C1"
                                            << "00000000";
    // Ticks go down and never up: a1x is on while a1, a and the drive stay off.
    QTest::newRow("a ticked folder under an unticked one") << "C3"
                                                           << "00010000";
    // With a off, its subfolders take the opposite, on, and a itself stays 0. In the next row a is
    // on, so they go off and a stays 1.
    QTest::newRow("right of the label: below takes the opposite, the box stays") << "R1"
                                                                                 << "00111000";
    QTest::newRow("right of a ticked folder's label") << "C1 R1"
                                                      << "01000000";
    QTest::newRow("indent: as right of the label") << "N2"
                                                   << "00010000";
    // C1 ticks rows 1 to 4 and C4 clears a2; closing a with its button then hands a's own tick
    // down again and a2 is back.
    QTest::newRow("expand button gives the folder's state again") << "C1 C4 B1"
                                                                  << "01111000";
    QTest::newRow("expand button of an unticked folder clears below") << "C2 B1"
                                                                      << "00000000";
    QTest::newRow("expand button of the drive item") << "C1 C6 B0"
                                                     << "00000000";
    QTest::newRow("collapse and expand by keys") << "L1 C2 <1"
                                                 << "01111000";
    // L6 ticks c and c1, the closing key changes nothing, R6 clears c1, and the opening key gives
    // c1 the state of c again. Opening hands the state down just as closing does.
    QTest::newRow("expand by key") << "L6 <6 R6 >6"
                                   << "00000011";
    // C7 ticks c1 alone. The first click of the double click ticks c with all below it, and the
    // collapse that follows gives c1 the same state once more.
    QTest::newRow("double click: a click, then the collapse") << "C7 D6"
                                                              << "00000011";
    QTest::newRow("space on a folder") << "S1"
                                       << "01111000";
    QTest::newRow("space on the drive item, twice") << "S0 S0"
                                                    << "00000000";
    QTest::newRow("space on a leaf") << "S5"
                                     << "00000100";
}

void TestPage43::clickAndExpandRules()
{
    QFETCH(QString, script);
    QFETCH(QString, checks);
    platform::CMemoryListing listing;
    AddSampleFolders(listing);
    platform::CScopedListingBackend scoped(listing);
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    QAbstractItemModelTester tester(pPage->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(pPage->Folders().Count(), 8);
    QVERIFY(pPage->m_tree->isExpanded(pPage->Model()->IndexOf(0)));
    ExpandEverything(pPage);
    // Opening the folders has handed down cleared states, so each script starts from a tree with
    // nothing ticked.
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("00000000"));
    for (const QString& token : script.split(' '))
    {
        Click(pPage, token.mid(1).toInt(), token.left(1));
        // A check that fails within Click() returns from Click() alone. Without this test the
        // script would go on and report a misleading string.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), checks);
    // What the view shows is what the tree holds.
    for (std::int32_t i = 0; i < pPage->Folders().Count(); ++i)
        QCOMPARE(pPage->Model()->IndexOf(i).data(Qt::CheckStateRole).toInt() == Qt::Checked,
                 pPage->Folders().GetCheck(i));
    pSheet->close();
}

void TestPage43::keyboardMovesAndTicks()
{
    platform::CMemoryListing listing;
    AddSampleFolders(listing);
    platform::CScopedListingBackend scoped(listing);
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    QTreeView* pTree = pPage->m_tree;
    pTree->setFocus(Qt::TabFocusReason);
    // Focus may arrive later through the window system, and key events sent before that would
    // prove nothing.
    QTRY_VERIFY(pTree->hasFocus());
    auto current = [&] { return pPage->Model()->ItemOf(pTree->currentIndex()); };
    pTree->setCurrentIndex(pPage->Model()->IndexOf(0));
    QTest::keyClick(pTree, Qt::Key_Down);
    QCOMPARE(current(), 1); // a
    QTest::keyClick(pTree, Qt::Key_Down);
    QCOMPARE(current(), 5); // b: a is closed
    QTest::keyClick(pTree, Qt::Key_Up);
    QTest::keyClick(pTree, Qt::Key_Right); // opens a
    QVERIFY(pTree->isExpanded(pPage->Model()->IndexOf(1)));
    QTest::keyClick(pTree, Qt::Key_Down);
    QCOMPARE(current(), 2); // a1
    QTest::keyClick(pTree, Qt::Key_Space);
    // Opening a came before the tick, so it handed down nothing; the space key then ticks a1 and
    // a1x, rows 2 and 3.
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("00110000"));
    QTest::keyClick(pTree, Qt::Key_Home);
    QCOMPARE(current(), 0);
    QTest::keyClick(pTree, Qt::Key_Space);
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("11111111"));
    // "*" would open every folder of the drive at once: it does nothing here.
    QTest::keyClick(pTree, Qt::Key_Asterisk);
    // Row 6, c, has a subfolder and was never opened here, so it would be open now had the key
    // worked as it does in a plain QTreeView.
    QVERIFY(!pTree->isExpanded(pPage->Model()->IndexOf(6)));
    pSheet->close();
}

void TestPage43::everyActivationRebuildsCleared()
{
    platform::CMemoryListing listing;
    AddSampleFolders(listing);
    platform::CScopedListingBackend scoped(listing);
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    // The resets of every activation and fill, as any view sees them.
    QAbstractItemModelTester tester(pPage->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Everything is ticked first, or a tree that kept its old ticks would look the same as a
    // cleared one.
    Click(pPage, 0, QStringLiteral("L"));
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("11111111"));
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
        QCOMPARE(pSheet->GetActiveIndex(), kPage3);
        // Chosen again on Step 3 so that Next leads back to this page and not to another method's.
        QTest::mouseClick(pSheet->GetActivePage()->ControlAs<QRadioButton>(res::IDC_RADIO_FULL),
                          Qt::LeftButton);
        // The drive has changed meanwhile: the tree is read afresh.
        QVERIFY(listing.AddFolder(nRound == 0 ? "M:/d" : "M:/b/b1"));
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QCOMPARE(pSheet->GetActiveIndex(), kPage43);
        QTRY_VERIFY(!pPage->IsFilling());
        // The first round adds d and gives 9 rows, the second adds b1 and gives 10.
        QCOMPARE(pPage->Folders().Count(), 9 + nRound);
        QCOMPARE(QString::fromStdString(Checks(pPage->Folders())),
                 QString(9 + nRound, QLatin1Char('0')));
        QCOMPARE(pPage->Model()->IndexOf(0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Leaves ticks behind for the next round to clear.
        Click(pPage, 1, QStringLiteral("C"));
    }
    // The new folder stands right behind its parent b, row 5, and moves c to row 7; it is not
    // added at the end.
    QCOMPARE(pPage->Folders().FolderPath(6), std::string("M:/b/b1"));
    pSheet->close();
}

void TestPage43::fillRunsBesideTheWindow()
{
    platform::CMemoryListing listing;
    AddSampleFolders(listing);
    // One walking thread, so the folders met before the hold are known.
    const unsigned nThreads = SurveyThreads();
    SetSurveyThreads(1);
    // The thread count is global. The guard puts it back even when a QVERIFY leaves the test
    // early.
    const auto restore = qScopeGuard([&] { SetSurveyThreads(nThreads); });
    for (int i = 0; i < 3; ++i)
    {
        // Back, the close box and Cancel each stop a walk held on its fourth
        // listing, a/a1/a1x, after those of M:, a and a1 have shown 6 folders.
        CGatedListing gate(listing, 4, Cancelled);
        // The sheet is built here step by step because the test has to look at the page while the
        // walk is still held.
        auto pSheet =
            std::make_unique<CPropSheet>(QStringLiteral("Property Sheet"), nullptr, kPage43);
        pSheet->SetWizardMode();
        g_nMethod = kMethodFull;
        pSheet->show();
        CperfPage43* pPage = pSheet->m_page43;
        QTRY_VERIFY(gate.Held());
        QVERIFY(pPage->IsFilling());
        // Nothing of the growing arrays is shown; the count of folders met is.
        QCOMPARE(pPage->Model()->rowCount(), 0);
        auto* pNote = pPage->m_tree->viewport()->findChild<QLabel*>();
        QVERIFY(pNote);
        // M: shows a, b and c, then a shows a1 and a2, then a1 shows a1x: 3 + 2 + 1 = 6. The drive
        // is not counted. The text comes from the worker's progress and may lag behind the hold,
        // so it is waited for.
        QTRY_COMPARE(pNote->text(), QStringLiteral("Folders found: 6"));
        QVERIFY(pNote->isVisible());
        QVERIFY(pSheet->BackButton()->isEnabled());
        if (i == 0)
        {
            QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
            QCOMPARE(pSheet->GetActiveIndex(), kPage3);
            // Asked without waiting: the fill must be over by the time Back has changed the page.
            QVERIFY(!pPage->IsFilling());
            QVERIFY(pSheet->isVisible());
            QVERIFY(pSheet->close());
        }
        else if (i == 1)
            QVERIFY(pSheet->close());
        else
            QTest::mouseClick(pSheet->CancelButton(), Qt::LeftButton);
        QVERIFY(!pSheet->isVisible());
        QCOMPARE(pSheet->result(), int(QDialog::Rejected));
        // The wizard goes with the walk's end.
        pSheet.reset();
        // Checked after the sheet is destroyed, when the worker has ended. A walk stopped halfway
        // must still have closed each folder it had opened, and stopping it must not have raised a
        // message.
        QCOMPARE(listing.OpenHandles(), 0);
        QVERIFY(m_boxes->Boxes().empty());
    }
}

void TestPage43::nextDuringTheFillWaitsForTheTree()
{
    platform::CMemoryListing listing;
    AddSampleFolders(listing);
    // Held on the second listing, so the tree is certain to be unfinished when Next is clicked.
    CGatedListing gate(listing, 2, Cancelled);
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, kPage43);
    sheet.SetWizardMode();
    g_nMethod = kMethodFull;
    sheet.show();
    CperfPage43* pPage = sheet.m_page43;
    QTRY_VERIFY(gate.Held());
    QTest::mouseClick(sheet.NextButton(), Qt::LeftButton);
    // The click is remembered and not refused: the question about ticked folders cannot be
    // answered before the tree is complete.
    QVERIFY(sheet.IsStepPending());
    QVERIFY(m_boxes->Boxes().empty());
    gate.Release();
    // The step goes on over the finished tree; nothing is ticked in a new one.
    QTRY_VERIFY(!sheet.IsStepPending());
    // Exactly one box: the postponed step ran once, found no folder ticked and stayed on the page.
    // The lines below check that the page can be used again.
    QCOMPARE(m_boxes->Texts(),
             QStringList{QStringLiteral("You have not selected any folders to test.\n\nClick "
                                        "the check box next to the folders you want to test.")});
    QCOMPARE(m_boxes->Boxes().front().strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(m_boxes->Boxes().front().nType, unsigned(ui::kMbIconExclamation));
    QCOMPARE(sheet.GetActiveIndex(), kPage43);
    QCOMPARE(pPage->Folders().Count(), 8);
    QVERIFY(pPage->m_tree->isEnabled());
    QCOMPARE(sheet.WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    sheet.close();
}

void TestPage43::millionFolders()
{
    // 100 folders of 100 folders of 99 folders, straight from the memory
    // listing: listed, scrolled to the end, ticked, opened and closed.
    platform::CMemoryListing listing;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j)
            for (int k = 0; k < 99; ++k)
                QVERIFY(listing.AddFolder("M:/d" + std::to_string(i) + "/e" + std::to_string(j) +
                                          "/f" + std::to_string(k)));
    platform::CScopedListingBackend scoped(listing);
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    CFolderTree& tree = pPage->Folders();
    // Each e with its 99 folders takes 100 rows and each d takes 1 + 100 * 100 = 10001, so with
    // the drive there are 1000101 rows.
    QCOMPARE(tree.Count(), 1 + 100 * (1 + 100 * 100));
    // These indexes rest on parents standing before their subfolders: d99 starts after the drive
    // and 99 blocks of 10001, at 990100, and e99 is the 100th row from the end. The path check
    // below confirms the order.
    const std::int32_t nLastD = 1 + 99 * 10001;
    const std::int32_t nLastE = tree.Count() - 100;
    const std::int32_t nLast = tree.Count() - 1;
    QCOMPARE(tree.FolderPath(nLastE), std::string("M:/d99/e99"));
    QTreeView* pTree = pPage->m_tree;
    pTree->expand(pPage->Model()->IndexOf(nLastD));
    pTree->expand(pPage->Model()->IndexOf(nLastE));
    pTree->scrollToBottom();
    const QRect lastRow = pTree->visualRect(pPage->Model()->IndexOf(nLast));
    QVERIFY(pTree->viewport()->rect().contains(lastRow));
    QCOMPARE(pTree->verticalScrollBar()->value(), pTree->verticalScrollBar()->maximum());
    FolderHit hit{};
    // Two pixels from the right edge lies beyond the short label, so the row is found but the
    // place counts as none of its parts.
    QCOMPARE(pPage->HitTest(QPoint(pTree->viewport()->width() - 2, lastRow.center().y()), &hit),
             nLast);
    QCOMPARE(int(hit), int(FolderHit::Elsewhere));
    Click(pPage, 0, QStringLiteral("S"));
    QVERIFY(tree.GetCheck(nLast));
    QVERIFY(tree.GetCheck(500000));
    Click(pPage, nLastD, QStringLiteral("C")); // d99 off, its folders too
    QVERIFY(!tree.GetCheck(nLast));
    // The row just before d99 is the last folder under d98, which shows that clearing d99 did not
    // spill over to its neighbour.
    QVERIFY(tree.GetCheck(nLastD - 1));
    // Clearing d99 did not clear the drive item above it, so the state handed down here is still a
    // tick.
    Click(pPage, 0, QStringLiteral("<")); // closing the drive gives everything its state
    QVERIFY(tree.GetCheck(nLast));
    Click(pPage, 0, QStringLiteral(">"));
    QVERIFY(pTree->isExpanded(pPage->Model()->IndexOf(0)));
    pSheet->close();
}

// As the class with Q_OBJECT is defined in this source file, its moc output has to be included
// after it.
QTEST_MAIN(TestPage43)
#include "tst_realpage.moc"
