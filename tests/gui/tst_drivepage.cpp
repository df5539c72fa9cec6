// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page without loop devices: the label format, a machine with no
// drive that qualifies, and a network mount that does not answer. Shares are
// temporary folders entered as NFS mounts in a mountinfo table of our own.
#include <cerrno>
#include <QtTest>

#include "DrivePageHarness.h"
#include "platform/MemoryDevice.h"

using namespace drivepage;

namespace
{

// Space queries that answer 4 GiB with 1.5 GiB free, except on the share
// filer:/dead, whose query waits until the gate opens, as a dead NFS server
// keeps statvfs waiting, and then fails.
class CGatedSpace final : public platform::CVolumeForwarder
{
public:
    struct CGate
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool bOpen = false;
        int nDeadCalls = 0;
        int nInside = 0;
    };
    ~CGatedSpace() override
    {
        // No query may stay inside once the test has ended.
        std::unique_lock lock(m_pGate->mutex);
        m_pGate->bOpen = true;
        m_pGate->cv.notify_all();
        m_pGate->cv.wait(lock, [&] { return m_pGate->nInside == 0; });
    }
    std::shared_ptr<CGate> Gate() const { return m_pGate; }

    bool Space(const platform::VolumeInfo& volume, platform::VolumeSpace* pSpace) override
    {
        if (volume.strSource == "filer:/dead")
        {
            std::unique_lock lock(m_pGate->mutex);
            ++m_pGate->nDeadCalls;
            ++m_pGate->nInside;
            m_pGate->cv.wait(lock, [&] { return m_pGate->bOpen; });
            --m_pGate->nInside;
            m_pGate->cv.notify_all();
            return false;
        }
        pSpace->nFreeToCaller = 1610612736;
        pSpace->nTotal = 4294967296;
        return true;
    }

private:
    std::shared_ptr<CGate> m_pGate = std::make_shared<CGate>();
    platform::CScopedVolumeBackend m_installed{*this};
};

} // namespace

class TestDrivePage : public QObject
{
    Q_OBJECT

private slots:
    void labelFormat_data();
    void labelFormat();
    void emptyTreeThenNetworkOnly();
    void deadMountDoesNotAnswer();
    void rawAccessIsSaidBeforeTheMountPoint();
    void cleanup();
};

void TestDrivePage::labelFormat_data()
{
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
    QTest::newRow("unanswered network drive")
        << "Z:" << 0ull << 0ull << "/mnt/backup"
        << "filer:/export"
        << "nfs4"
        << "Z:    (Capacity:0.00GB  Free space:0.00GB)    /mnt/backup  [filer:/export nfs4]";
    QTest::newRow("rounding") << "D:" << 1073741823ull << 5368710ull << "/srv/data"
                              << "/dev/sdb1"
                              << "xfs"
                              << "D:    (Capacity:1.00GB  Free space:0.01GB)    /srv/data  "
                                 "[/dev/sdb1 xfs]";
    // A user's FUSE mount: its path, source and type are the user's words.
    QTest::newRow("controls in a mount")
        << "F:" << 0ull << 0ull << QString::fromUtf8("/tmp/x\u202Etxt.\u0085\x1b[2J")
        << QString::fromUtf8("evil\u2066@host:/") << QString::fromUtf8("fuse.\u009b31m")
        << "F:    (Capacity:0.00GB  Free space:0.00GB)    /tmp/x?txt.??[2J  [evil?@host:/ "
           "fuse.?31m]";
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

void TestDrivePage::emptyTreeThenNetworkOnly()
{
    // No volume that qualifies: only a share in the table (needs no root).
    testsupport::CTempTree tmp;
    QVERIFY(tmp.AddFolder("share"));
    const std::string strShare = tmp.Path("share");
    const platform::CMemoryVolumes volumes(ShareLine(strShare));

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCOMPARE(pSheet->GetActiveIndex(), 1); // the page stays shown
    QCOMPARE(Labels(*pSheet), QStringList());
    QCOMPARE(boxes.Texts(), QStringList{kNoDrives});
    QCOMPARE(boxes.Boxes()[0].strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(boxes.Boxes()[0].nType, 0x30u);

    pSheet->NextButton()->click();
    QCOMPARE(boxes.Texts().last(), kSelectFirst);
    QCOMPARE(pSheet->GetActiveIndex(), 1);

    QTest::mouseClick(pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES),
                      Qt::LeftButton);
    const QStringList labels = Labels(*pSheet);
    QCOMPARE(labels.size(), 1);
    QVERIFY(labels[0].endsWith(QStringLiteral("[filer:/export/backup nfs4]")));
    // The only item: an arrow key that cannot move still selects it.
    QTreeView* pTree = pSheet->m_page2->m_tree;
    QApplication::setActiveWindow(pSheet.get());
    pTree->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(pTree->hasFocus());
    QCOMPARE(g_bDriveSelected, 0);
    QTest::keyClick(pTree, Qt::Key_Down);
    QTRY_COMPARE(g_bDriveSelected, 1);
    QCOMPARE(QString::fromLatin1(g_selectedDrive), labels[0].left(2));
    QTest::keyClick(pSheet.get(), Qt::Key_Return);
    QCOMPARE(pSheet->GetActiveIndex(), 2);

    // Coming back shows the message again.
    pSheet->BackButton()->click();
    QCOMPARE(boxes.Texts().count(kNoDrives), 2);
    pSheet->close();
}

void TestDrivePage::deadMountDoesNotAnswer()
{
    // A share whose space query never answers, as a dead NFS server does:
    // named as not answering, never as an empty drive.
    testsupport::CTempTree tmp;
    QVERIFY(tmp.AddFolder("dead"));
    QVERIFY(tmp.AddFolder("alive"));
    const platform::CMemoryVolumes volumes("9998 1 0:998 / " + tmp.Path("alive") +
                                           " rw - nfs4 filer:/alive rw\n" + "9999 1 0:999 / " +
                                           tmp.Path("dead") + " rw - nfs4 filer:/dead rw\n");
    CGatedSpace gated;
    auto pGate = gated.Gate();

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCheckBox* pBox = pSheet->m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
    QTest::mouseClick(pBox, Qt::LeftButton);
    QStringList labels = Labels(*pSheet);
    QCOMPARE(labels.size(), 2);
    QVERIFY2(labels[0].startsWith("D:    (Capacity:4.00GB  Free space:1.50GB)"),
             qPrintable(labels[0]));
    QVERIFY2(labels[1].startsWith("E:    (does not answer)    " + QString::fromStdString(tmp.Path("dead"))),
             qPrintable(labels[1]));

    // A second rebuild does not queue behind the stuck query.
    QTest::mouseClick(pBox, Qt::LeftButton);
    QTest::mouseClick(pBox, Qt::LeftButton);
    QCOMPARE(Labels(*pSheet), labels);
    {
        std::lock_guard lock(pGate->mutex);
        QCOMPARE(pGate->nDeadCalls, 1);
        pGate->bOpen = true;
    }
    pGate->cv.notify_all();
    pSheet->close();
}

void TestDrivePage::rawAccessIsSaidBeforeTheMountPoint()
{
    // One volume of the test's own on a device held in memory: readable, it
    // carries no note; refused to this user, with no disk service to ask, the
    // page says so right after the space, where a narrow page still shows it,
    // and the item's tooltip and accessible name carry the whole label.
    const platform::CMemoryVolumes volumes(
        "20 1 254:0 / / rw - ext4 /dev/ostrevane-note rw\n");
    for (const bool bRefused : {false, true})
    {
        platform::CMemoryDevice device("\\\\.\\C:", 64ull << 20, 512);
        if (bRefused)
            device.RefuseReadOpen(EACCES);
        testsupport::CMessageBoxRecorder boxes;
        auto pSheet = OpenOnDrivePage();
        QCOMPARE(boxes.Texts(), QStringList());
        const QStringList labels = Labels(*pSheet);
        QCOMPARE(labels.size(), 1);
        const QString strSpace = labels[0].section(QStringLiteral(")"), 0, 0) + ")";
        QVERIFY2(strSpace.startsWith(QStringLiteral("C:    (Capacity:")), qPrintable(labels[0]));
        const QString strExpected =
            strSpace + (bRefused ? QStringLiteral("  (no raw access)") : QString()) +
            QStringLiteral("    /  [/dev/ostrevane-note ext4]");
        QCOMPARE(labels[0], strExpected);
        const QStandardItem* pItem = Model(*pSheet)->item(0);
        QVERIFY(pItem->toolTip().startsWith(strExpected));
        QCOMPARE(pItem->data(Qt::AccessibleTextRole).toString(), strExpected);
        QCOMPARE(pItem->toolTip().contains(QStringLiteral("disk group or a read-only ACL")),
                 bRefused);
        pSheet->close();
    }
}

void TestDrivePage::cleanup()
{
    CleanUp();
}

QTEST_MAIN(TestDrivePage)
#include "tst_drivepage.moc"
