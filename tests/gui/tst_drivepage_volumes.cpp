// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page on real volumes: loop devices with ext4, mounted under
// temporary folders, inside a real wizard sheet, in a volume table of the
// test's own. A network drive is a temporary folder entered as an NFS mount in
// that table, since no NFS server is at hand.
#include <map>
#include <QStyledItemDelegate>
#include <QtTest>

#include "DrivePageHarness.h"

using namespace drivepage;

namespace
{

// Draws the tree's items as the tree would and keeps, per row, whether the
// tree asked for them to look selected or to carry the focus.
class CHighlightRecorder : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))
            m_highlighted[index.row()] = option.state & QStyle::State_Selected;
        QStyledItemDelegate::paint(pPainter, option, index);
    }
    // Row -> drawn selected (false: the focus frame alone), after one paint.
    std::map<int, bool> Paint(QTreeView* pTree) const
    {
        m_highlighted.clear();
        pTree->viewport()->grab();
        return m_highlighted;
    }

private:
    mutable std::map<int, bool> m_highlighted;
};

} // namespace

class TestDrivePageVolumes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void itemsLabelsAndImages();
    void selectionAndRefusal();
    void nothingLooksSelectedUntilChosen();
    void networkBox();
    void newDriveOnlyAfterReentry();
    void cleanup();
};

void TestDrivePageVolumes::initTestCase()
{
    // Every case here needs loop devices: without them the run counts as skipped.
    QSKIP_UNLESS_LOOP_DEVICES();
}

void TestDrivePageVolumes::itemsLabelsAndImages()
{
    testsupport::COwnVolumes own;
    testsupport::LoopOptions big;
    big.nSizeBytes = 1536ull << 20; // sparse: a capacity that shows in two decimals
    testsupport::CLoopVolume a(big);
    testsupport::CLoopVolume b;
    QVERIFY2(a.Valid(), a.Error().c_str());
    QVERIFY2(b.Valid(), b.Error().c_str());

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    QVERIFY(boxes.Boxes().empty());

    // Letters only once the table is read: other volumes decide them.
    const char cA = a.Letter(), cB = b.Letter();
    QVERIFY(cA && cB && cA != cB);
    const int nA = RowOf(*pSheet, cA), nB = RowOf(*pSheet, cB);
    QVERIFY2(nA >= 0 && nB >= 0, qPrintable(Labels(*pSheet).join('\n')));
    QCOMPARE(nA < nB, cA < cB);

    // One item per fixed drive of the catalogue, in letter order.
    QStringList expectedNames;
    for (const platform::VolumeInfo& v : platform::CurrentVolumes())
        if (v.nDriveType == platform::kDriveFixed)
            for (int i = 0; const CDrive* p = FindDriveByPosition(i); ++i)
                if (p->m_strDevicePath.substr(4, 1)[0] == v.cLetter)
                    expectedNames << QStringLiteral("%1:").arg(QChar::fromLatin1(v.cLetter));
    QStringList names;
    for (const QString& s : Labels(*pSheet))
        names << s.left(2);
    QCOMPARE(names, expectedNames);

    QStandardItemModel* pModel = Model(*pSheet);
    const QImage fixedImage = ui::RenderBitmap(res::IDB_DRIVE, QSize(28, 18), 1.0)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
    for (const auto& [nRow, pVolume, cLetter] : {std::tuple{nA, &a, cA}, std::tuple{nB, &b, cB}})
    {
        const QString strLabel = pModel->item(nRow)->text();
        const QString strExpected =
            QStringLiteral("%1:    (%2)    %3  [%4 ext4]")
                .arg(QChar::fromLatin1(cLetter), SpaceText(pVolume->MountPoint()),
                     QString::fromStdString(pVolume->MountPoint()),
                     QString::fromStdString(pVolume->Device()));
        QCOMPARE(strLabel, strExpected);
        QCOMPARE(pModel->item(nRow)->data(Qt::UserRole).toInt(), 0); // data word
        QCOMPARE(ImageOf(pModel->item(nRow)->icon()), fixedImage);
    }
    QVERIFY(pModel->item(nA)->text().contains("Capacity:1.4")); // about 1.4 GB after ext4
    QCOMPARE(pSheet->m_page2->m_tree->iconSize(), QSize(28, 18));
    QCOMPARE(pSheet->m_page2->m_imageList.images.size(), std::size_t(4));
    pSheet->close();
}

void TestDrivePageVolumes::selectionAndRefusal()
{
    testsupport::COwnVolumes own;
    testsupport::CLoopVolume a;
    testsupport::CLoopVolume b;
    QVERIFY2(a.Valid() && b.Valid(), (a.Error() + b.Error()).c_str());

    testsupport::CMessageBoxRecorder boxes;
    std::strcpy(g_selectedDrive, "C:");
    auto pSheet = OpenOnDrivePage();
    const char cB = b.Letter();
    QVERIFY(cB);

    // Next without a selection stays, with the box that has no caption.
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(boxes.Texts(), QStringList{kSelectFirst});
    QCOMPARE(boxes.Boxes()[0].strCaption, QStringLiteral("Ulvo")); // passes none, gets the one
    QCOMPARE(boxes.Boxes()[0].nType, ui::kMbOk);

    ClickRow(*pSheet, RowOf(*pSheet, cB));
    QCOMPARE(g_bDriveSelected, 1);
    QCOMPARE(QByteArray(g_selectedDrive), QByteArray(1, cB) + ':');
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 2);
    QCOMPARE(boxes.Boxes().size(), std::size_t(1));

    // Back: the tree is rebuilt without a selection; the name stays until a new one.
    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(g_bDriveSelected, 0);
    QVERIFY(pSheet->m_page2->m_tree->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(QByteArray(g_selectedDrive), QByteArray(1, cB) + ':');
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(boxes.Texts().size(), 2);
    QCOMPARE(boxes.Texts().last(), kSelectFirst);

    // By keyboard: the tree takes focus without selecting; the keys select.
    QTreeView* pTree = pSheet->m_page2->m_tree;
    QApplication::setActiveWindow(pSheet.get());
    pTree->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pTree->hasFocus());
    QCOMPARE(g_bDriveSelected, 0);
    const int nLast = pTree->model()->rowCount() - 1;
    QTest::keyClick(pTree, Qt::Key_End);
    QTRY_COMPARE(g_bDriveSelected, 1);
    QCOMPARE(QString::fromLatin1(g_selectedDrive),
             pTree->model()->index(nLast, 0).data().toString().left(2));
    QTest::keyClick(pTree, Qt::Key_Home);
    QCOMPARE(QString::fromLatin1(g_selectedDrive),
             pTree->model()->index(0, 0).data().toString().left(2));

    // Ticking the box rebuilds the tree and drops the selection.
    ClickRow(*pSheet, RowOf(*pSheet, cB));
    QCOMPARE(g_bDriveSelected, 1);
    QTest::mouseClick(pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES),
                      Qt::LeftButton);
    QCOMPARE(g_bShowNetworkDrives, 1);
    QCOMPARE(g_bDriveSelected, 0);
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(boxes.Texts().last(), kSelectFirst);
    pSheet->close();
}

void TestDrivePageVolumes::nothingLooksSelectedUntilChosen()
{
    testsupport::COwnVolumes own;
    testsupport::CLoopVolume a; // a row after C:
    QVERIFY2(a.Valid(), a.Error().c_str());
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QApplication::setActiveWindow(pSheet.get());
    QTreeView* pTree = pSheet->m_page2->m_tree;
    QTRY_VERIFY(pTree->hasFocus()); // the page's first control takes it on arrival
    const int nA = RowOf(*pSheet, a.Letter());
    QVERIFY(nA >= 1);
    auto* pRecorder = new CHighlightRecorder(pTree);
    pTree->setItemDelegate(pRecorder);
    const CHighlightRecorder& recorder = *pRecorder;
    using Drawn = std::map<int, bool>;

    // On arrival no row is drawn selected, nor framed as the focused one, and
    // Return is refused as Next is.
    QCOMPARE(recorder.Paint(pTree), Drawn{});
    QTest::keyClick(pTree, Qt::Key_Return);
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(boxes.Texts(), QStringList{kSelectFirst});
    QCOMPARE(recorder.Paint(pTree), Drawn{});

    // The first arrow selects the first row, the one the operator sees first.
    QTest::keyClick(pTree, Qt::Key_Down);
    QCOMPARE(g_bDriveSelected, 1);
    QCOMPARE(QString::fromLatin1(g_selectedDrive), Labels(*pSheet)[0].left(2));
    QCOMPARE(recorder.Paint(pTree), (Drawn{{0, true}}));

    // A click moves selection and caret together: Up goes on from the clicked row.
    ClickRow(*pSheet, nA);
    QCOMPARE(recorder.Paint(pTree), (Drawn{{nA, true}}));
    QTest::keyClick(pTree, Qt::Key_Up);
    QCOMPARE(QString::fromLatin1(g_selectedDrive), Labels(*pSheet)[nA - 1].left(2));
    QCOMPARE(recorder.Paint(pTree), (Drawn{{nA - 1, true}}));

    // Return goes on with the row drawn selected; coming back shows none again.
    QTest::keyClick(pTree, Qt::Key_Return);
    QCOMPARE(pSheet->GetActiveIndex(), 2);
    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QTRY_VERIFY(pTree->hasFocus());
    QCOMPARE(recorder.Paint(pTree), Drawn{});
    QTest::keyClick(pTree, Qt::Key_Return);
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(boxes.Texts().size(), 2);
    pSheet->close();
}

void TestDrivePageVolumes::networkBox()
{
    testsupport::COwnVolumes own;
    testsupport::CLoopVolume a;
    QVERIFY2(a.Valid(), a.Error().c_str());
    testsupport::CTempTree tmp;
    QVERIFY(tmp.AddFolder("share"));
    const std::string strShare = tmp.Path("share");
    own.AddMountInfo(ShareLine(strShare));

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    const char cShare = platform::LetterForMountPoint(strShare);
    const char cA = a.Letter();
    QVERIFY(cShare && cA);
    QCOMPARE(platform::GetDriveType(std::string(1, cShare) + ":"), platform::kDriveRemote);

    const QStringList fixedOnly = Labels(*pSheet);
    QCOMPARE(RowOf(*pSheet, cShare), -1);
    QVERIFY(RowOf(*pSheet, cA) >= 0);

    QCheckBox* pBox = pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
    QVERIFY(!pBox->isChecked());
    QTest::mouseClick(pBox, Qt::LeftButton);
    QVERIFY(pBox->isChecked());
    QCOMPARE(g_bShowNetworkDrives, 1);
    const QStringList withShare = Labels(*pSheet);
    QCOMPARE(withShare.size(), fixedOnly.size() + 1);
    const int nShare = RowOf(*pSheet, cShare);
    QVERIFY(nShare >= 0);
    // Letter order holds across both kinds.
    for (int i = 1; i < withShare.size(); ++i)
        QVERIFY(withShare[i - 1].left(2) < withShare[i].left(2));
    QStandardItem* pItem = Model(*pSheet)->item(nShare);
    QCOMPARE(WithoutFreeSpace({pItem->text()}),
             WithoutFreeSpace({QStringLiteral("%1:    (%2)    %3  [filer:/export/backup nfs4]")
                                   .arg(QChar::fromLatin1(cShare), SpaceText(strShare),
                                        QString::fromStdString(strShare))}));
    QCOMPARE(ImageOf(pItem->icon()), ui::RenderBitmap(res::IDB_NETWORK_DRIVE, QSize(28, 18), 1.0)
                                         .toImage()
                                         .convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(ImageOf(Model(*pSheet)->item(RowOf(*pSheet, cA))->icon()),
             ui::RenderBitmap(res::IDB_DRIVE, QSize(28, 18), 1.0)
                 .toImage()
                 .convertToFormat(QImage::Format_ARGB32));

    // A network drive can be chosen; Step 3 then offers the full analysis only.
    ClickRow(*pSheet, nShare);
    QCOMPARE(QByteArray(g_selectedDrive), QByteArray(1, cShare) + ':');

    QTest::mouseClick(pBox, Qt::LeftButton);
    QCOMPARE(g_bShowNetworkDrives, 0);
    QCOMPARE(WithoutFreeSpace(Labels(*pSheet)), WithoutFreeSpace(fixedOnly));
    QCOMPARE(g_bDriveSelected, 0);

    // Every arrival clears the box.
    QTest::mouseClick(pBox, Qt::LeftButton);
    ClickRow(*pSheet, RowOf(*pSheet, cShare));
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 2);
    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QVERIFY(!pBox->isChecked());
    QCOMPARE(g_bShowNetworkDrives, 0);
    QCOMPARE(RowOf(*pSheet, cShare), -1);
    QVERIFY(boxes.Boxes().empty());
    pSheet->close();
}

void TestDrivePageVolumes::newDriveOnlyAfterReentry()
{
    testsupport::COwnVolumes own;
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    const int nBefore = static_cast<int>(Labels(*pSheet).size());

    testsupport::CLoopVolume late;
    QVERIFY2(late.Valid(), late.Error().c_str());
    QCheckBox* pBox = pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
    QTest::mouseClick(pBox, Qt::LeftButton);
    QTest::mouseClick(pBox, Qt::LeftButton);
    QCOMPARE(static_cast<int>(Labels(*pSheet).size()), nBefore); // same catalogue

    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 0);
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(static_cast<int>(Labels(*pSheet).size()), nBefore + 1);
    QVERIFY(RowOf(*pSheet, late.Letter()) >= 0);
    pSheet->close();
}

void TestDrivePageVolumes::cleanup()
{
    CleanUp();
}

QTEST_MAIN(TestDrivePageVolumes)
#include "tst_drivepage_volumes.moc"
