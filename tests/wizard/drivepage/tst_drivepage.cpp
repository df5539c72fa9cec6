// The drive page on real volumes: loop devices with ext4, mounted under
// temporary folders, inside a real wizard sheet. A network drive is a
// temporary folder entered as an NFS mount in a mountinfo table made from the
// real one, since no NFS server is at hand.
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <QCheckBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>
#include <sstream>
#include <sys/statvfs.h>

#include "app/SharedState.h"
#include "drives/Drive.h"
#include "platform/Volumes.h"
#include "ResourceIds.h"
#include "support/LoopVolume.h"
#include "support/PromptHooks.h"
#include "support/TempTree.h"
#include "ui/Bitmap.h"
#include "wizard/Page2.h"
#include "wizard/PropSheet.h"

namespace
{

// Compared whole with what the page shows, so the line break and the space after it are part of
// the expected text.
const QString kNoDrives =
    QStringLiteral("No drives can be selected!\n It's because this application run only under "
                   "NT4/2000 and need the administrator privileges.");
const QString kSelectFirst = QStringLiteral("You must select a hard drive first.");

// Copies the stream buffer to its end instead of asking for the size first, because files under
// /proc report a size of 0. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& strPath)
{
    std::ifstream in(strPath);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "Capacity:x.xxGB  Free space:y.yyGB" from statvfs itself.
QString SpaceText(const std::string& strMountPoint)
{
    // The keyword struct is needed because statvfs is also the name of the function called below;
    // the empty braces zero the fields.
    struct statvfs st
    {
    };
    if (::statvfs(strMountPoint.c_str(), &st) != 0)
        return {};
    // A GB in the labels is 2^30 bytes, so 4294967296 bytes print as 4.00.
    const double dGb = 1073741824.0;
    const double dTotal = static_cast<double>(st.f_blocks) * st.f_frsize / dGb;
    // The block counts are in units of f_frsize. f_bavail leaves out the blocks reserved for root,
    // so on ext4 the free figure can be lower than f_bfree would give.
    const double dFree = static_cast<double>(st.f_bavail) * st.f_frsize / dGb;
    return QStringLiteral("Capacity:%1GB  Free space:%2GB")
        .arg(dTotal, 0, 'f', 2)
        .arg(dFree, 0, 'f', 2);
}

// QImage's comparison fails for images of different formats, so both sides of a comparison are
// brought to ARGB32, at 28 x 18 pixels and a device pixel ratio of 1.0.
QImage ImageOf(const QIcon& icon)
{
    return icon.pixmap(QSize(28, 18), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Qt Test runs the private slots in the order declared, calls cleanup() after each and feeds
// labelFormat() the rows of labelFormat_data(). The other tests each open a sheet of their own and
// compare three things: the tree's items, the recorded message boxes and the globals the page
// writes. A failed check returns from the slot at once, and the unique_ptr then destroys the
// sheet.
class TestDrivePage : public QObject
{
    Q_OBJECT

private slots:
    void labelFormat_data();
    void labelFormat();
    void itemsLabelsAndImages();
    void selectionAndRefusal();
    void networkBox();
    void newDriveOnlyAfterReentry();
    void emptyTreeThenNetworkOnly();
    void deadMountShowsZeros();
    void cleanup();

private:
    // Opens a sheet and moves it to Step 2.
    std::unique_ptr<CPropSheet> OpenOnDrivePage();
    static QStandardItemModel* Model(CPropSheet& sheet);
    // Row of the item of drive cLetter, or -1.
    static int RowOf(CPropSheet& sheet, char cLetter);
    static QStringList Labels(CPropSheet& sheet);
    static void ClickRow(CPropSheet& sheet, int nRow);
    // A mountinfo copy of the real table plus one NFS line for strMountPoint.
    static std::string WriteTableWithShare(const testsupport::CTempTree& tmp,
                                           const std::string& strMountPoint, bool bKeepReal);
};

// A mount table or message box recorder must be in place before this call: the click on Next
// already enters the drive page, which fills its tree and may show the message about missing
// drives.
std::unique_ptr<CPropSheet> TestDrivePage::OpenOnDrivePage()
{
    auto pSheet = std::make_unique<CPropSheet>(QStringLiteral("Property Sheet"), nullptr, 0);
    pSheet->SetWizardMode();
    pSheet->show();
    pSheet->NextButton()->click();
    return pSheet;
}

// The cast gives null for a model of another class; RowOf() and Labels() test for that and answer
// -1 or an empty list.
QStandardItemModel* TestDrivePage::Model(CPropSheet& sheet)
{
    return qobject_cast<QStandardItemModel*>(sheet.m_page2->m_tree->model());
}

// Compares only the first two characters of a label, the letter and its colon, so the sizes and
// paths after them play no part.
int TestDrivePage::RowOf(CPropSheet& sheet, char cLetter)
{
    const QString strName = QStringLiteral("%1:").arg(QChar::fromLatin1(cLetter));
    QStandardItemModel* pModel = Model(sheet);
    for (int i = 0; pModel && i < pModel->rowCount(); ++i)
        if (pModel->item(i)->text().left(2) == strName)
            return i;
    return -1;
}

QStringList TestDrivePage::Labels(CPropSheet& sheet)
{
    QStringList labels;
    QStandardItemModel* pModel = Model(sheet);
    for (int i = 0; pModel && i < pModel->rowCount(); ++i)
        labels << pModel->item(i)->text();
    return labels;
}

// The row must exist, since the -1 of RowOf() would make an invalid index with no item to click.
// Scrolling comes first because visualRect() is in viewport coordinates, and the centre of a row
// out of view would lie outside the area that takes the click.
void TestDrivePage::ClickRow(CPropSheet& sheet, int nRow)
{
    QTreeView* pTree = sheet.m_page2->m_tree;
    const QModelIndex index = pTree->model()->index(nRow, 0);
    pTree->scrollTo(index);
    QTest::mouseClick(pTree->viewport(), Qt::LeftButton, {}, pTree->visualRect(index).center());
}

// With bKeepReal the share joins the volumes mounted at this moment; without it the share is the
// only entry. The table is a snapshot, so a loop volume that should appear in it has to be mounted
// before the call.
std::string TestDrivePage::WriteTableWithShare(const testsupport::CTempTree& tmp,
                                               const std::string& strMountPoint, bool bKeepReal)
{
    std::string strTable = bKeepReal ? ReadAll("/proc/self/mountinfo") : std::string();
    // The file system type and the source follow the lone "-" and come back in the label as
    // [filer:/export/backup nfs4]. The mount point goes in unescaped and must hold no space,
    // because spaces separate the fields.
    strTable += "9999 1 0:999 / " + strMountPoint +
                " rw,relatime shared:999 - nfs4 filer:/export/backup rw,vers=4.2\n";
    tmp.AddText("mountinfo", strTable);
    return tmp.Path("mountinfo");
}

// Runs after a failed or skipped test as well, so a replaced mount table or space query does not
// reach the next one. The selected drive's globals are not reset here; a test that depends on
// their start value has to set or check it.
void TestDrivePage::cleanup()
{
    platform::SetMountInfoSource({});
    SetSpaceQueryForTest({});
    g_bShowNetworkDrives = 0;
    QVERIFY2(QApplication::topLevelWidgets().isEmpty() ||
                 std::none_of(QApplication::topLevelWidgets().begin(),
                              QApplication::topLevelWidgets().end(),
                              [](QWidget* w) { return w->isVisible(); }),
             "a test left a window open");
}

void TestDrivePage::labelFormat_data()
{
    // The names must match the QFETCH lines of labelFormat(), and each row must stream its values
    // in this order and with these exact types, hence the ull suffix on the sizes.
    QTest::addColumn<QString>("drive");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<qulonglong>("free");
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("fs");
    QTest::addColumn<QString>("expected");
    QTest::newRow("4 GiB, 1.5 GiB free")
        << "C:" << 4294967296ull << 1610612736ull << "/"
        << "/dev/vda"
        << "ext4"
        << "C:    (Capacity:4.00GB  Free space:1.50GB)    /  [/dev/vda ext4]";
    // Sizes of 0 are printed as 0.00 and keep their place in the label; there is no special text
    // for a drive that did not answer.
    QTest::newRow("unanswered network drive")
        << "Z:" << 0ull << 0ull << "/mnt/backup"
        << "filer:/export"
        << "nfs4"
        << "Z:    (Capacity:0.00GB  Free space:0.00GB)    /mnt/backup  [filer:/export nfs4]";
    // 1073741823 is one byte short of 2^30 and rounds up to 1.00. 5368710 / 2^30 is just above
    // 0.005, so it becomes 0.01, while 5368709 would fall just below and give 0.00.
    QTest::newRow("rounding") << "D:" << 1073741823ull << 5368710ull << "/srv/data"
                              << "/dev/sdb1"
                              << "xfs"
                              << "D:    (Capacity:1.00GB  Free space:0.01GB)    /srv/data  "
                                 "[/dev/sdb1 xfs]";
    // With mount point, device and file system all empty, the label ends at the closing
    // parenthesis, without trailing spaces or empty brackets.
    QTest::newRow("volume no longer in the table") << "E:" << 0ull << 0ull << ""
                                                   << ""
                                                   << ""
                                                   << "E:    (Capacity:0.00GB  Free space:0.00GB)";
}

void TestDrivePage::labelFormat()
{
    QFETCH(QString, drive);
    QFETCH(qulonglong, total);
    QFETCH(qulonglong, free);
    QFETCH(QString, mount);
    QFETCH(QString, device);
    QFETCH(QString, fs);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(FormatDriveLabel(drive.toStdString(), total, free,
                                                     mount.toStdString(), device.toStdString(),
                                                     fs.toStdString())),
             expected);
}

// Checks the tree against three independent sources: statvfs for the sizes, the volume list for
// the set and order of drives, and the bitmap resource for the icon.
void TestDrivePage::itemsLabelsAndImages()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::LoopOptions big;
    // 1536 MiB are 1.5 GiB; ext4 keeps part of that for its own tables, which is why the check
    // near the end looks for a capacity starting with 1.4.
    big.nSizeBytes = 1536ull << 20; // sparse: a capacity that shows in two decimals
    testsupport::CLoopVolume a(big);
    testsupport::CLoopVolume b;
    QVERIFY2(a.Valid(), a.Error().c_str());
    QVERIFY2(b.Valid(), b.Error().c_str());

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    // Compared for equality, so a further button flag would fail the test as much as a missing
    // one.
    QCOMPARE(pSheet->WizardButtons(), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    QVERIFY(boxes.Boxes().empty());

    // Letters only once the table is read: other volumes decide them.
    const char cA = a.Letter(), cB = b.Letter();
    QVERIFY(cA && cB && cA != cB);
    const int nA = RowOf(*pSheet, cA), nB = RowOf(*pSheet, cB);
    QVERIFY2(nA >= 0 && nB >= 0, qPrintable(Labels(*pSheet).join('\n')));
    // Compares two truth values, so it holds whichever volume got the lower letter: with a on E
    // and b on D both sides are false, and b's row must come first.
    QCOMPARE(nA < nB, cA < cB);

    // One item per fixed drive of the catalogue, in letter order.
    QStringList expectedNames;
    // A fixed volume counts only if the drive catalogue has it too. The inner loop walks the
    // positions until FindDriveByPosition() gives null, and compares the character at index 4 of
    // the device path with the volume's letter.
    for (const platform::VolumeInfo& v : platform::CurrentVolumes())
        if (v.nDriveType == platform::kDriveFixed)
            for (int i = 0; const CDrive* p = FindDriveByPosition(i); ++i)
                if (p->m_strDevicePath.substr(4, 1)[0] == v.cLetter)
                    expectedNames << QStringLiteral("%1:").arg(QChar::fromLatin1(v.cLetter));
    QStringList names;
    for (const QString& s : Labels(*pSheet))
        names << s.left(2);
    // One comparison covers the number of items, their letters and their order.
    QCOMPARE(names, expectedNames);

    QStandardItemModel* pModel = Model(*pSheet);
    const QImage fixedImage = ui::RenderBitmap(res::IDB_DRIVE, QSize(28, 18), 1.0)
                                  .toImage()
                                  .convertToFormat(QImage::Format_ARGB32);
    for (const auto& [nRow, pVolume, cLetter] : {std::tuple{nA, &a, cA}, std::tuple{nB, &b, cB}})
    {
        const QString strLabel = pModel->item(nRow)->text();
        // SpaceText() asks statvfs now, while the label was made when the page opened; nothing may
        // write to the volumes in between, or the second decimal could differ.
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

// Follows two globals that change separately: g_bDriveSelected says whether the tree has a
// selection and decides if Next may leave the page, while g_selectedDrive holds the name and
// outlives the selection.
void TestDrivePage::selectionAndRefusal()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CLoopVolume a;
    testsupport::CLoopVolume b;
    QVERIFY2(a.Valid() && b.Valid(), (a.Error() + b.Error()).c_str());

    testsupport::CMessageBoxRecorder boxes;
    // A name left over from before must not count as a choice: the first Next below is refused
    // although this buffer is filled.
    std::strcpy(g_selectedDrive, "C:");
    auto pSheet = OpenOnDrivePage();
    const char cB = b.Letter();
    QVERIFY(cB);

    // Next without a selection stays, with the box that has no caption.
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QCOMPARE(boxes.Texts(), QStringList{kSelectFirst});
    QCOMPARE(boxes.Boxes()[0].strCaption, ui::ApplicationName()); // no caption of its own
    QCOMPARE(boxes.Boxes()[0].nType, ui::kMbOk);

    ClickRow(*pSheet, RowOf(*pSheet, cB));
    QCOMPARE(g_bDriveSelected, 1);
    QCOMPARE(QByteArray(g_selectedDrive), QByteArray(1, cB) + ':');
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 2);
    // Still the one box from the refused Next, so the accepted one raised no message.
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

    // The keyboard selects too: the first item, then the next one down.
    QTreeView* pTree = pSheet->m_page2->m_tree;
    pTree->setFocus();
    // Making the first item current selects it without a mouse click, so the Down key below has a
    // row to start from.
    pTree->setCurrentIndex(pTree->model()->index(0, 0));
    QCOMPARE(g_bDriveSelected, 1);
    QTest::keyClick(pTree, Qt::Key_Down);
    const QString strSecond = pTree->model()->index(1, 0).data().toString().left(2);
    // With a single row there is no next item, and strSecond would be empty, taken from an invalid
    // index.
    if (pTree->model()->rowCount() > 1)
        QCOMPARE(QString::fromLatin1(g_selectedDrive), strSecond);

    // Ticking the box rebuilds the tree and drops the selection.
    ClickRow(*pSheet, RowOf(*pSheet, cB));
    // Confirms there is a selection to lose; otherwise the 0 expected after the tick would prove
    // nothing.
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

// Ticks and clears the box around one fixed volume and one made-up share, using the list without
// the share as the baseline.
void TestDrivePage::networkBox()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CLoopVolume a;
    QVERIFY2(a.Valid(), a.Error().c_str());
    testsupport::CTempTree tmp;
    QVERIFY(tmp.AddFolder("share"));
    const std::string strShare = tmp.Path("share");
    // Volume a is already mounted here, so the copied table holds it beside the share.
    platform::SetMountInfoSource(WriteTableWithShare(tmp, strShare, true));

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
    // Exactly one more row, the share, so the test relies on the machine having no other network
    // mount that the page would list.
    QCOMPARE(withShare.size(), fixedOnly.size() + 1);
    const int nShare = RowOf(*pSheet, cShare);
    QVERIFY(nShare >= 0);
    // Letter order holds across both kinds.
    for (int i = 1; i < withShare.size(); ++i)
        QVERIFY(withShare[i - 1].left(2) < withShare[i].left(2));
    QStandardItem* pItem = Model(*pSheet)->item(nShare);
    // The share is really a local folder, so the page and SpaceText() both get the figures of the
    // file system it lies on.
    QCOMPARE(pItem->text(), QStringLiteral("%1:    (%2)    %3  [filer:/export/backup nfs4]")
                                .arg(QChar::fromLatin1(cShare), SpaceText(strShare),
                                     QString::fromStdString(strShare)));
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
    // Equality with the first list shows that clearing the box removes the share and leaves the
    // fixed drives' labels and order untouched.
    QCOMPARE(Labels(*pSheet), fixedOnly);
    QCOMPARE(g_bDriveSelected, 0);

    // Every arrival clears the box.
    QTest::mouseClick(pBox, Qt::LeftButton);
    ClickRow(*pSheet, RowOf(*pSheet, cShare));
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 2);
    pSheet->BackButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QVERIFY(!pBox->isChecked());
    // The flag and the tree are checked as well as the box, since a cleared box alone would not
    // show that the share is gone from the list.
    QCOMPARE(g_bShowNetworkDrives, 0);
    QCOMPARE(RowOf(*pSheet, cShare), -1);
    QVERIFY(boxes.Boxes().empty());
    pSheet->close();
}

// The list of drives is read on arrival at the page, while the box only filters what was read. A
// volume mounted in between must therefore stay out until the page is entered again.
void TestDrivePage::newDriveOnlyAfterReentry()
{
    if (const std::string why = testsupport::LoopDevicesUnavailable(); !why.empty())
        QSKIP(why.c_str());
    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    const int nBefore = static_cast<int>(Labels(*pSheet).size());

    testsupport::CLoopVolume late;
    QVERIFY2(late.Valid(), late.Error().c_str());
    QCheckBox* pBox = pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
    // Two clicks cause two rebuilds and leave the box clear, so network drives cannot change the
    // count compared below.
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

// The table holds nothing but the share, so the tree starts empty and the message appears whatever
// disks the machine has.
void TestDrivePage::emptyTreeThenNetworkOnly()
{
    // No volume that qualifies: only a share in the table (needs no root).
    testsupport::CTempTree tmp;
    QVERIFY(tmp.AddFolder("share"));
    const std::string strShare = tmp.Path("share");
    platform::SetMountInfoSource(WriteTableWithShare(tmp, strShare, false));

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCOMPARE(pSheet->GetActiveIndex(), 1); // the page stays shown
    QCOMPARE(Labels(*pSheet), QStringList());
    QCOMPARE(boxes.Texts(), QStringList{kNoDrives});
    QCOMPARE(boxes.Boxes()[0].strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(boxes.Boxes()[0].nType, 0x30u);

    // An empty tree does not lock the page in another way: Next is refused with the same message
    // as when nothing is selected.
    pSheet->NextButton()->click();
    QCOMPARE(boxes.Texts().last(), kSelectFirst);
    QCOMPARE(pSheet->GetActiveIndex(), 1);

    QTest::mouseClick(pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES),
                      Qt::LeftButton);
    const QStringList labels = Labels(*pSheet);
    QCOMPARE(labels.size(), 1);
    QVERIFY(labels[0].endsWith(QStringLiteral("[filer:/export/backup nfs4]")));
    ClickRow(*pSheet, 0);
    pSheet->NextButton()->click();
    QCOMPARE(pSheet->GetActiveIndex(), 2);

    // Coming back shows the message again.
    pSheet->BackButton()->click();
    // One message from the first arrival and one from this return. Arriving clears the box, so the
    // share is hidden and the tree is empty again.
    QCOMPARE(boxes.Texts().count(kNoDrives), 2);
    pSheet->close();
}

// Holds one space query back until the end of the test and checks that the page still fills its
// tree, with zeros for that drive and real figures for the other.
void TestDrivePage::deadMountShowsZeros()
{
    // A share whose space query never answers, as a dead NFS server does.
    testsupport::CTempTree tmp;
    QVERIFY(tmp.AddFolder("dead"));
    QVERIFY(tmp.AddFolder("alive"));
    // The order matters to the checks below, which expect the first line as D: and the second as
    // E:.
    std::string strTable = "9998 1 0:998 / " + tmp.Path("alive") + " rw - nfs4 filer:/alive rw\n" +
                           "9999 1 0:999 / " + tmp.Path("dead") + " rw - nfs4 filer:/dead rw\n";
    tmp.AddText("mountinfo", strTable);
    platform::SetMountInfoSource(tmp.Path("mountinfo"));

    // The mutex guards bOpen and nDeadCalls, which the query and the test both use.
    struct CGate
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool bOpen = false;
        int nDeadCalls = 0;
    };
    // Shared and captured by value, because a query woken at the end may still use the mutex after
    // this function has returned.
    auto pGate = std::make_shared<CGate>();
    // Replaces the query for both shares and finds out by the volume's source which one is asked
    // for. The waiting branch can only be released by this test, so the page must not run the
    // query on the test's own thread, or the click on the box would never return.
    SetSpaceQueryForTest(
        [pGate](const std::string& strRoot, std::uint64_t* pFree, std::uint64_t* pTotal)
        {
            const auto volume = platform::FindVolume(strRoot[0]);
            if (volume && volume->strSource == "filer:/dead")
            {
                std::unique_lock lock(pGate->mutex);
                ++pGate->nDeadCalls;
                // The condition is tested under the lock before and after each wait, so a false
                // wake-up does not end it and a gate already open does not block.
                pGate->cv.wait(lock, [&] { return pGate->bOpen; });
                return false;
            }
            *pFree = 1610612736;
            *pTotal = 4294967296;
            return true;
        });

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCheckBox* pBox = pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
    QTest::mouseClick(pBox, Qt::LeftButton);
    QStringList labels = Labels(*pSheet);
    QCOMPARE(labels.size(), 2);
    // 4294967296 and 1610612736 bytes divided by 2^30 give 4.00 and 1.50, so the stuck neighbour
    // did not cost this drive its figures.
    QVERIFY2(labels[0].startsWith("D:    (Capacity:4.00GB  Free space:1.50GB)"),
             qPrintable(labels[0]));
    QVERIFY2(labels[1].startsWith("E:    (Capacity:0.00GB  Free space:0.00GB)"),
             qPrintable(labels[1]));

    // A second rebuild does not queue behind the stuck query.
    QTest::mouseClick(pBox, Qt::LeftButton);
    QTest::mouseClick(pBox, Qt::LeftButton);
    QCOMPARE(Labels(*pSheet), labels);
    {
        std::lock_guard lock(pGate->mutex);
        // The share was listed twice, after the first and the third click, yet the query for it
        // was started once.
        QCOMPARE(pGate->nDeadCalls, 1);
        pGate->bOpen = true;
    }
    // Called after the block has released the mutex, so the woken query can take it at once and
    // return.
    pGate->cv.notify_all();
    pSheet->close();
}

// Supplies a main() that creates the QApplication the widgets need and runs the slots. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestDrivePage)
#include "tst_drivepage.moc"
