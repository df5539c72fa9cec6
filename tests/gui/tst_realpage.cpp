// The Real-test page: its folder tree (model, click and expand rules,
// keyboard, rebuilding on every activation, the fill on a worker) and the Real
// test run from it inside a real wizard sheet.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTreeView>
#include <QtTest>
#include <thread>

#include "core/FolderTree.h"
#include "gui/FolderTreeModel.h"
#include "gui/PropSheet.h"
#include "gui/RealPage.h"
#include "gui/SharedState.h"
#include "platform/FileReader.h"
#include "platform/MemoryListing.h"
#include "platform/Volumes.h"
#include "res/ResourceIds.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"

namespace
{

constexpr int kPage3 = 2;
constexpr int kPage43 = 5;
constexpr int kPage5 = 6;
constexpr int kWaitMs = 60000;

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
    for (const char* psz : {"M:/a/a1/a1x", "M:/a/a2", "M:/b", "M:/c/c1"})
        QVERIFY(listing.AddFolder(psz));
    QVERIFY(listing.AddFile("M:/a/f.txt", 10));
}

std::string Checks(const CFolderTree& tree)
{
    std::string s;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        s += tree.GetCheck(i) ? '1' : '0';
    return s;
}

// Passes every call to a memory listing but holds listing number nHoldAt until
// released or the run is cancelled, as a slow folder would.
class CGatedListing final : public platform::CListingForwarder
{
public:
    CGatedListing(platform::CMemoryListing& inner, int nHoldAt)
        : CListingForwarder(inner), m_nHoldAt(nHoldAt)
    {
    }
    ~CGatedListing() override { Release(); }
    bool Held() const { return m_bHeld; }
    void Release() { m_bReleased = true; }

    bool List(platform::FolderHandle h, const platform::EntryVisitor& visit, int* pErr) override
    {
        if (++m_nLists == m_nHoldAt)
        {
            m_bHeld = true;
            while (!m_bReleased && !g_bCancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Inner().List(h, visit, pErr);
    }

private:
    const int m_nHoldAt;
    std::atomic<int> m_nLists{0};
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bReleased{false};
    platform::CScopedListingBackend m_installed{*this};
};

// Passes every call to the Linux file reader but holds the first read of a
// file once nHoldAfter reads have been made, until released or the run is
// aborted or cancelled: the test then acts while the run certainly goes on.
class CGatedReader final : public platform::CFileReaderForwarder
{
public:
    explicit CGatedReader(int nHoldAt)
        : CFileReaderForwarder(platform::LinuxFileReaderBackend()), m_nHoldAt(nHoldAt)
    {
    }
    ~CGatedReader() override { Release(); }
    bool Held() const { return m_bHeld; }
    void Release() { m_bReleased = true; }
    int Reads() const { return m_nReads; }

    bool Read(platform::FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
              int* pErr) override
    {
        if (++m_nReads == m_nHoldAt)
        {
            m_bHeld = true;
            while (!m_bReleased && !g_bAbort && !g_bCancel)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Inner().Read(h, pBuffer, nBytes, pRead, pErr);
    }

private:
    const int m_nHoldAt;
    std::atomic<int> m_nReads{0};
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bReleased{false};
    platform::CScopedFileReaderBackend m_installed{*this};
};

// Runs one step through its pending run with the first read held a few
// milliseconds: a run of a few MB from the page cache can end within the
// stopwatch's millisecond, which the page rightly reports as no measured time.
template <class Start> void RunWithMeasurableTime(CPropSheet* pSheet, Start start)
{
    CGatedReader gate(1);
    start();
    QTRY_VERIFY(gate.Held());
    QTest::qWait(5);
    gate.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
}

} // namespace

class TestPage43 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void modelFollowsTheTree();
    void clickAndExpandRules_data();
    void clickAndExpandRules();
    void keyboardMovesAndTicks();
    void everyActivationRebuildsCleared();
    void fillRunsBesideTheWindow();
    void nextDuringTheFillWaitsForTheTree();
    void millionFolders();
    void realTestOnALoopVolume();
    void cancelDuringTheRealTest();
    void keyboardAloneRunsAndAborts();

private:
    // A sheet opened on the Real-test page, its tree filled.
    std::unique_ptr<CPropSheet> OpenOnPage43();
    // Clicks a part of an item's row, as the operator would.
    static void Click(CperfPage43* pPage, std::int32_t nItem, const QString& strPart);
    static void ExpandEverything(CperfPage43* pPage);

    std::optional<testsupport::CMessageBoxRecorder> m_boxes;
};

void TestPage43::init()
{
    testsupport::ResetSharedState();
    g_nMethod = kMethodFull;
    qstrcpy(g_selectedDrive, "M:");
    g_strEventLog = "earlier entry\r\n";
    m_boxes.emplace();
}

void TestPage43::cleanup()
{
    m_boxes.reset();
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), "a test left a window open");
}

std::unique_ptr<CPropSheet> TestPage43::OpenOnPage43()
{
    auto pSheet = std::make_unique<CPropSheet>(QStringLiteral("Property Sheet"), nullptr, kPage43);
    pSheet->SetWizardMode();
    g_nMethod = kMethodFull; // the method page presets its own choice when built
    pSheet->show();
    if (pSheet->GetActiveIndex() != kPage43)
    {
        qWarning("the sheet opened on page %d", pSheet->GetActiveIndex());
        return nullptr;
    }
    CperfPage43* pPage = pSheet->m_page43;
    if (!QTest::qWaitFor([&] { return !pPage->IsFilling(); }, kWaitMs))
        return nullptr;
    return pSheet;
}

void TestPage43::ExpandEverything(CperfPage43* pPage)
{
    // One by one, as the operator opens them (a small tree).
    for (std::int32_t i = 0; i < pPage->Folders().Count(); ++i)
        if (pPage->Folders().HasChildren(i))
            pPage->m_tree->expand(pPage->Model()->IndexOf(i));
}

// Parts: L label, I icon, C check box, B expand button, R right of the label,
// N the indent left of the button, D double click on the label, S Space on
// the item, < and > the Left and Right keys on it.
void TestPage43::Click(CperfPage43* pPage, std::int32_t nItem, const QString& strPart)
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

void TestPage43::modelFollowsTheTree()
{
    CFolderTree tree;
    CFolderTreeModel model(&tree);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 0);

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
    tree.SetCheckSubtree(1, true);
    model.NotifyChecks(0);
    QCOMPARE(changed.count(), 3); // the drive item, its children, a's child
    for (const QModelIndex& i : {drive, a, cafe, model.index(1, 0, drive)})
        QCOMPARE(i.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(model.setData(cafe, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!tree.GetCheck(2));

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
    QTest::newRow("a ticked folder under an unticked one") << "C3"
                                                           << "00010000";
    QTest::newRow("right of the label: below takes the opposite, the box stays") << "R1"
                                                                                 << "00111000";
    QTest::newRow("right of a ticked folder's label") << "C1 R1"
                                                      << "01000000";
    QTest::newRow("indent: as right of the label") << "N2"
                                                   << "00010000";
    QTest::newRow("expand button gives the folder's state again") << "C1 C4 B1"
                                                                  << "01111000";
    QTest::newRow("expand button of an unticked folder clears below") << "C2 B1"
                                                                      << "00000000";
    QTest::newRow("expand button of the drive item") << "C1 C6 B0"
                                                     << "00000000";
    QTest::newRow("collapse and expand by keys") << "L1 C2 <1"
                                                 << "01111000";
    QTest::newRow("expand by key") << "L6 <6 R6 >6"
                                   << "00000011";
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
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("00000000"));
    for (const QString& token : script.split(' '))
    {
        Click(pPage, token.mid(1).toInt(), token.left(1));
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
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("00110000"));
    QTest::keyClick(pTree, Qt::Key_Home);
    QCOMPARE(current(), 0);
    QTest::keyClick(pTree, Qt::Key_Space);
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("11111111"));
    // "*" would open every folder of the drive at once: it does nothing here.
    QTest::keyClick(pTree, Qt::Key_Asterisk);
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
    Click(pPage, 0, QStringLiteral("L"));
    QCOMPARE(QString::fromStdString(Checks(pPage->Folders())), QStringLiteral("11111111"));
    for (int nRound = 0; nRound < 2; ++nRound)
    {
        QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
        QCOMPARE(pSheet->GetActiveIndex(), kPage3);
        QTest::mouseClick(pSheet->GetActivePage()->ControlAs<QRadioButton>(res::IDC_RADIO_FULL),
                          Qt::LeftButton);
        // The drive has changed meanwhile: the tree is read afresh.
        QVERIFY(listing.AddFolder(nRound == 0 ? "M:/d" : "M:/b/b1"));
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QCOMPARE(pSheet->GetActiveIndex(), kPage43);
        QTRY_VERIFY(!pPage->IsFilling());
        QCOMPARE(pPage->Folders().Count(), 9 + nRound);
        QCOMPARE(QString::fromStdString(Checks(pPage->Folders())),
                 QString(9 + nRound, QLatin1Char('0')));
        QCOMPARE(pPage->Model()->IndexOf(0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        Click(pPage, 1, QStringLiteral("C"));
    }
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
    const auto restore = qScopeGuard([&] { SetSurveyThreads(nThreads); });
    for (int i = 0; i < 3; ++i)
    {
        // Back, the close box and Cancel each stop a walk held on its fourth
        // listing, a/a1/a1x, after those of M:, a and a1 have shown 6 folders.
        CGatedListing gate(listing, 4);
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
        QTRY_COMPARE(pNote->text(), QStringLiteral("Folders found: 6"));
        QVERIFY(pNote->isVisible());
        QVERIFY(pSheet->BackButton()->isEnabled());
        if (i == 0)
        {
            QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
            QCOMPARE(pSheet->GetActiveIndex(), kPage3);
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
        QCOMPARE(listing.OpenHandles(), 0);
        QVERIFY(m_boxes->Boxes().empty());
    }
}

void TestPage43::nextDuringTheFillWaitsForTheTree()
{
    platform::CMemoryListing listing;
    AddSampleFolders(listing);
    CGatedListing gate(listing, 2);
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, kPage43);
    sheet.SetWizardMode();
    g_nMethod = kMethodFull;
    sheet.show();
    CperfPage43* pPage = sheet.m_page43;
    QTRY_VERIFY(gate.Held());
    QTest::mouseClick(sheet.NextButton(), Qt::LeftButton);
    QVERIFY(sheet.IsStepPending());
    QVERIFY(m_boxes->Boxes().empty());
    gate.Release();
    // The step goes on over the finished tree; nothing is ticked in a new one.
    QTRY_VERIFY(!sheet.IsStepPending());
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
    QCOMPARE(tree.Count(), 1 + 100 * (1 + 100 * 100));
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
    QCOMPARE(pPage->HitTest(QPoint(pTree->viewport()->width() - 2, lastRow.center().y()), &hit),
             nLast);
    QCOMPARE(int(hit), int(FolderHit::Elsewhere));
    Click(pPage, 0, QStringLiteral("S"));
    QVERIFY(tree.GetCheck(nLast));
    QVERIFY(tree.GetCheck(500000));
    Click(pPage, nLastD, QStringLiteral("C")); // d99 off, its folders too
    QVERIFY(!tree.GetCheck(nLast));
    QVERIFY(tree.GetCheck(nLastD - 1));
    Click(pPage, 0, QStringLiteral("<")); // closing the drive gives everything its state
    QVERIFY(tree.GetCheck(nLast));
    Click(pPage, 0, QStringLiteral(">"));
    QVERIFY(pTree->isExpanded(pPage->Model()->IndexOf(0)));
    pSheet->close();
}

namespace
{

QRegularExpression RealReportPattern(char cLetter, const QString& strAmount)
{
    return QRegularExpression(
        QStringLiteral("^-> Result of the 'Real Test' for the drive %1: \r\n"
                       "     Time: \\d+min\\., \\d+sec\\.  \\(%2MB Processed\\)\r\n"
                       "     Transfer rate: \\d+\\.\\d\\dMb/Sec \r\n \r\n \r\n$")
            .arg(QChar::fromLatin1(cLetter), QRegularExpression::escape(strAmount)));
}

// Files of the volume: the root's own, two folders and one below the first.
bool FillVolume(const std::string& strRoot)
{
    const auto add = [&](const std::string& strName, std::size_t nBytes)
    {
        QFile file(QString::fromStdString(strRoot + "/" + strName));
        return file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray(static_cast<qsizetype>(nBytes), 'x')) == qint64(nBytes);
    };
    return QDir().mkpath(QString::fromStdString(strRoot + "/a/sub")) &&
           QDir().mkpath(QString::fromStdString(strRoot + "/b")) && add("top.bin", 5000) &&
           add("a/one.bin", 5000) && add("a/small.txt", 1023) && add("a/big.bin", 3 << 20) &&
           add("a/sub/deep.bin", 2048) && add("b/skip.bin", 10240);
}

// Fills the volume, lets the catalogue see it and selects its drive for the
// wizard, as the drive page would. Answers what went wrong, or nothing.
std::string SelectFilledVolume(const testsupport::CLoopVolume& volume)
{
    if (!volume.Valid())
        return volume.Error();
    if (!FillVolume(volume.MountPoint()))
        return "the volume could not be filled";
    platform::RefreshVolumes();
    if (!volume.Letter())
        return "the volume got no letter";
    const std::string strDrive{volume.Letter(), ':'};
    qstrcpy(g_selectedDrive, strDrive.c_str());
    return {};
}

std::int32_t ItemByPath(const CFolderTree& tree, const std::string& strPath)
{
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        if (tree.FolderPath(i) == strPath)
            return i;
    return CFolderTree::kNone;
}

} // namespace

void TestPage43::realTestOnALoopVolume()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CLoopVolume volume;
    const std::string strNotReady = SelectFilledVolume(volume);
    QVERIFY2(strNotReady.empty(), strNotReady.c_str());
    const char cLetter = volume.Letter();
    const std::string strDrive{cLetter, ':'};

    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    auto* pAbort = pPage->ControlAs<QPushButton>(res::IDC_ABORT);
    QVERIFY(pAbort);
    QLabel* pLabel = pPage->m_strFile;
    QVERIFY(pLabel && pLabel->text().isEmpty());
    const std::int32_t nA = ItemByPath(pPage->Folders(), strDrive + "/a");
    QVERIFY(nA != CFolderTree::kNone);
    QVERIFY(ItemByPath(pPage->Folders(), strDrive + "/a/sub") != CFolderTree::kNone);

    // Nothing ticked: the walk reads nothing, the page stays.
    QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    QCOMPARE(m_boxes->Texts(),
             QStringList{QStringLiteral("You have not selected any folders to test.\n\nClick "
                                        "the check box next to the folders you want to test.")});
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    m_boxes->Clear();

    // Abort while a file of the ticked folder is being read.
    Click(pPage, nA, QStringLiteral("C"));
    {
        CGatedReader gate(1);
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY(gate.Held());
        QVERIFY(pPage->IsTesting());
        QVERIFY(!pPage->m_tree->isEnabled());
        QVERIFY(!pSheet->BackButton()->isEnabled());
        QVERIFY(!pSheet->NextButton()->isEnabled());
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The bare name of the file in hand, not its path.
        QTRY_VERIFY(QStringList({"one.bin", "small.txt", "big.bin"}).contains(pLabel->text()));
        QTest::mouseClick(pAbort, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    }
    QCOMPARE(m_boxes->Texts(), QStringList{QStringLiteral("Test aborted by the user")});
    QCOMPARE(m_boxes->Boxes().front().strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(m_boxes->Boxes().front().nType, unsigned(ui::kMbIconExclamation));
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    QVERIFY(pLabel->text().isEmpty());
    QVERIFY(pPage->m_tree->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    QVERIFY(g_strSummary.empty());
    QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
    QVERIFY(pPage->Folders().GetCheck(nA)); // the marks stay for another try
    m_boxes->Clear();

    // Again, to its end: a/ and a/sub/ are read, 5,000 + 1,023 + 3 MB + 2,048
    // bytes counting 4 + 0 + 3,072 + 2 KB.
    RunWithMeasurableTime(pSheet.get(),
                          [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    QVERIFY2(m_boxes->Boxes().empty(), qPrintable(m_boxes->Texts().join('|')));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString first = QString::fromStdString(g_strSummary);
    QVERIFY2(RealReportPattern(cLetter, QStringLiteral("3.01")).match(first).hasMatch(),
             qPrintable(first));
    QCOMPARE(g_strEventLog, "earlier entry\r\n" + g_strSummary);
    QCOMPARE(g_strLogAppend, g_strSummary);
    QVERIFY(pLabel->text().isEmpty());

    // Back to the page: a new tree, nothing ticked; the drive item ticks all,
    // adding top.bin (4 KB) and b/skip.bin (10 KB).
    QTest::mouseClick(pSheet->BackButton(), Qt::LeftButton);
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    QTRY_VERIFY(!pPage->IsFilling());
    QVERIFY(!pPage->Folders().GetCheck(nA));
    Click(pPage, 0, QStringLiteral("L"));
    RunWithMeasurableTime(pSheet.get(),
                          [&] { QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton); });
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    const QString second = QString::fromStdString(g_strSummary);
    QVERIFY2(RealReportPattern(cLetter, QStringLiteral("3.02")).match(second).hasMatch(),
             qPrintable(second));
    QCOMPARE(QString::fromStdString(g_strEventLog), "earlier entry\r\n" + first + second);
    pSheet->close();
    platform::RefreshVolumes();
}

void TestPage43::cancelDuringTheRealTest()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CLoopVolume volume;
    const std::string strNotReady = SelectFilledVolume(volume);
    QVERIFY2(strNotReady.empty(), strNotReady.c_str());
    for (const bool bCloseBox : {false, true})
    {
        auto pSheet = OpenOnPage43();
        QVERIFY(pSheet);
        CperfPage43* pPage = pSheet->m_page43;
        Click(pPage, 0, QStringLiteral("C"));
        CGatedReader gate(2);
        QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
        QTRY_VERIFY(gate.Held());
        if (bCloseBox)
            QVERIFY(!pSheet->close()); // refused until the run has stopped
        else
            QTest::mouseClick(pSheet->CancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!pSheet->isVisible());
        QCOMPARE(pSheet->result(), int(QDialog::Rejected));
        QVERIFY(!pPage->IsTesting());
        QVERIFY(m_boxes->Boxes().empty());
        QVERIFY(g_strSummary.empty());
        QVERIFY(g_strLogAppend.empty());
        QCOMPARE(g_strEventLog, std::string("earlier entry\r\n"));
        QVERIFY(!QApplication::overrideCursor());
    }
    platform::RefreshVolumes();
}

void TestPage43::keyboardAloneRunsAndAborts()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CLoopVolume volume;
    const std::string strNotReady = SelectFilledVolume(volume);
    QVERIFY2(strNotReady.empty(), strNotReady.c_str());
    const char cLetter = volume.Letter();
    const std::string strDrive{cLetter, ':'};
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    pSheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pSheet.get()));
    CperfPage43* pPage = pSheet->m_page43;
    auto press = [](Qt::Key key)
    {
        QWidget* pFocus = QApplication::focusWidget();
        QVERIFY(pFocus);
        QTest::keyClick(pFocus, key);
    };
    // The page arrives with the tree in hand and the caret on the drive item.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pPage->m_tree));
    const std::int32_t nA = ItemByPath(pPage->Folders(), strDrive + "/a");
    press(Qt::Key_Down);
    while (pPage->Model()->ItemOf(pPage->m_tree->currentIndex()) != nA &&
           pPage->Model()->ItemOf(pPage->m_tree->currentIndex()) < pPage->Folders().Count() - 1)
        press(Qt::Key_Down);
    QCOMPARE(pPage->Model()->ItemOf(pPage->m_tree->currentIndex()), nA);
    press(Qt::Key_Space);
    QVERIFY(pPage->Folders().GetCheck(nA));
    QVERIFY(pPage->Folders().GetCheck(ItemByPath(pPage->Folders(), strDrive + "/a/sub")));
    QVERIFY(!pPage->Folders().GetCheck(0));

    // Return is Next; during the run the focus is on Abort, and Space presses it.
    {
        CGatedReader gate(1);
        press(Qt::Key_Return);
        QTRY_VERIFY(gate.Held());
        auto* pAbort = pPage->ControlAs<QPushButton>(res::IDC_ABORT);
        // The disabled tree hands the focus on to the only control left.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pAbort));
        press(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    }
    QCOMPARE(m_boxes->Texts(), QStringList{QStringLiteral("Test aborted by the user")});
    m_boxes->Clear();
    // The focus is back on the tree by itself: Return runs it to its end and
    // moves on.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pPage->m_tree));
    RunWithMeasurableTime(pSheet.get(), [&] { press(Qt::Key_Return); });
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    QVERIFY(RealReportPattern(cLetter, QStringLiteral("3.01"))
                .match(QString::fromStdString(g_strSummary))
                .hasMatch());
    pSheet->close();
    platform::RefreshVolumes();
}

QTEST_MAIN(TestPage43)
#include "tst_realpage.moc"
