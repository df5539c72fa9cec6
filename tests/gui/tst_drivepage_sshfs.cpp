// SPDX-License-Identifier: GPL-3.0-or-later
// The drive page against a real network drive whose server stops: sshfs shares
// from an sshd on the loopback address. The inner share is mounted inside the
// outer one, which asks the server on every lookup, so while the server sleeps
// even opening the inner share's mount point hangs.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <QtTest>
#include <thread>
#include <unistd.h>

#include "core/DriveSpace.h"
#include "core/NetworkCalls.h"
#include "DrivePageHarness.h"
#include "platform/HelperProcess.h"
#include "support/core/HelperWatch.h"
#include "support/core/OwnVolumes.h"
#include "support/core/SshfsServer.h"

using namespace drivepage;

namespace
{

// The Linux device backend, counting the opens of one device path. Static:
// an open stuck on the dead server still calls it after a failed test.
class CCountingDevice final : public platform::CDeviceForwarder
{
public:
    CCountingDevice() : CDeviceForwarder(platform::LinuxDeviceBackend()) {}
    void Watch(const std::string& strPath)
    {
        std::lock_guard lock(m_mutex);
        m_strPath = strPath;
    }
    int Opens() const { return m_nOpens.load(); }

    platform::Handle Open(const std::string& strPath, platform::Access access, int* pErr) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (strPath == m_strPath)
                ++m_nOpens;
        }
        return Inner().Open(strPath, access, pErr);
    }

private:
    std::mutex m_mutex;
    std::string m_strPath;
    std::atomic<int> m_nOpens{0};
};

CCountingDevice& CountingDevice()
{
    static CCountingDevice* pDevice = new CCountingDevice;
    return *pDevice;
}

// Resumes the server after a minute whatever happens, so a page that waits for
// it fails the test instead of hanging it.
class CWatchdog
{
public:
    explicit CWatchdog(const testsupport::CSshfsServer& server)
        : m_thread(
              [this, &server]
              {
                  std::unique_lock lock(m_mutex);
                  if (!m_done.wait_for(lock, std::chrono::minutes(1), [this] { return m_bDone; }))
                  {
                      m_bFired = true;
                      server.Resume();
                  }
              })
    {
    }
    ~CWatchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

    // It had to resume the server.
    bool Fired() const { return m_bFired.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_bDone = false;
    std::atomic<bool> m_bFired{false};
    std::thread m_thread;
};

QCheckBox* NetworkBox(CPropSheet& sheet)
{
    return sheet.m_page2->ControlAs<QCheckBox>(res::IDC_NETWORK_DRIVES);
}

// Leaves Step 2 and comes back, then ticks the network box.
void ArriveAgainWithNetworkDrives(CPropSheet& sheet)
{
    sheet.BackButton()->click();
    sheet.NextButton()->click();
    QTest::mouseClick(NetworkBox(sheet), Qt::LeftButton);
}

} // namespace

class TestDrivePageSshfs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deadServerIsGivenUpWhileTheWindowRuns();
    void stoppedShareIsListedAsNotAnsweringThroughTheHelper();
    void cancelEndsTheWaitForAStoppedShareAtOnce();
    void cleanup();

private:
    // The shares here are the only volumes besides C: the page sees.
    testsupport::COwnVolumes m_ownVolumes;
};

void TestDrivePageSshfs::initTestCase()
{
    if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
        QSKIP(why.c_str());
}

void TestDrivePageSshfs::deadServerIsGivenUpWhileTheWindowRuns()
{
    testsupport::CSshfsServer server;
    QVERIFY2(server.Valid(), server.Error().c_str());
    const std::string strOuter = server.Dir() + "/mnt";
    const std::string strInner = strOuter + "/inner";
    QVERIFY(
        server.Mount("outer", strOuter,
                     "dir_cache=no,cache=no,entry_timeout=0,attr_timeout=0,negative_timeout=0"));
    QVERIFY(server.Mount("inner", strInner));
    platform::RefreshVolumes();
    const char cOuter = platform::LetterForMountPoint(strOuter);
    const char cInner = platform::LetterForMountPoint(strInner);
    QVERIFY(cOuter && cInner);
    const std::string strInnerPath = std::string("\\\\.\\") + cInner + ":";
    CountingDevice().Watch(strInnerPath);
    const platform::CScopedDeviceBackend counting(CountingDevice());

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    QTest::mouseClick(NetworkBox(*pSheet), Qt::LeftButton);
    QVERIFY2(RowOf(*pSheet, cOuter) >= 0 && RowOf(*pSheet, cInner) >= 0,
             qPrintable(Labels(*pSheet).join('\n')));

    // The server stops; arriving on the page again neither waits for it nor
    // stops the window's timers meanwhile.
    const QString strGivenUp = QString::fromStdString(UnansweredDrivesMessage({cInner}));
    QCOMPARE(strGivenUp, QStringLiteral("The network drive %1: (%2) does not answer and cannot be "
                                        "selected. Check its server, then come back to this page.")
                             .arg(QChar::fromLatin1(cInner), QString::fromStdString(strInner)));
    boxes.Clear();
    server.Stop();
    {
        const CWatchdog watchdog(server);
        bool bArriving = false;
        int nTicks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&] { nTicks += bArriving ? 1 : 0; });
        timer.start();
        const int nOpensBefore = CountingDevice().Opens();
        bArriving = true;
        pSheet->BackButton()->click();
        pSheet->NextButton()->click();
        bArriving = false;
        QCOMPARE(pSheet->GetActiveIndex(), 1);
        QVERIFY2(nTicks > 0, "the window stood still while the share did not answer");
        QVERIFY(CountingDevice().Opens() > nOpensBefore);
        QCOMPARE(RemoteOpensStuck(), 1);
        QVERIFY(FindDriveByName(strInnerPath) == nullptr);
        QVERIFY(FindDriveByName(std::string("\\\\.\\") + cOuter + ":") != nullptr);
        QVERIFY2(boxes.Boxes().empty(), "no network drives are shown yet");

        // The operator asks for network drives and is told why one is missing.
        QTest::mouseClick(NetworkBox(*pSheet), Qt::LeftButton);
        QVERIFY(RowOf(*pSheet, cOuter) >= 0);
        QCOMPARE(RowOf(*pSheet, cInner), -1);
        QCOMPARE(boxes.Texts(), QStringList{strGivenUp});
        QCOMPARE(boxes.Boxes()[0].strCaption, QStringLiteral("Ulvo"));
        QCOMPARE(boxes.Boxes()[0].nType, unsigned(ui::kMbIconExclamation));

        // While that open is stuck, the next arrival gives the share up at once.
        boxes.Clear();
        const int nOpensStuck = CountingDevice().Opens();
        ArriveAgainWithNetworkDrives(*pSheet);
        QCOMPARE(CountingDevice().Opens(), nOpensStuck);
        QCOMPARE(RowOf(*pSheet, cInner), -1);
        QCOMPARE(boxes.Texts(), QStringList{strGivenUp});
    }

    // The server comes back: the stuck open ends, and the share is listed again.
    server.Resume();
    QTRY_COMPARE_WITH_TIMEOUT(RemoteOpensStuck(), 0, 60000);
    boxes.Clear();
    ArriveAgainWithNetworkDrives(*pSheet);
    QVERIFY2(RowOf(*pSheet, cInner) >= 0, qPrintable(Labels(*pSheet).join('\n')));
    QVERIFY(RowOf(*pSheet, cOuter) >= 0);
    QVERIFY(boxes.Boxes().empty());
    pSheet->close();
}

// No stand-in backend here: the share's test open and space query go to
// helper processes, exactly as in the shipped window.
void TestDrivePageSshfs::stoppedShareIsListedAsNotAnsweringThroughTheHelper()
{
    testsupport::CSshfsServer server;
    QVERIFY2(server.Valid(), server.Error().c_str());
    const std::string strMount = server.Dir() + "/mnt";
    QVERIFY(server.Mount("export", strMount, "dir_cache=no"));
    platform::RefreshVolumes();
    const char cShare = platform::LetterForMountPoint(strMount);
    QVERIFY(cShare);
    const QString strName = QStringLiteral("%1:").arg(QChar::fromLatin1(cShare));
    const auto labelOfShare = [&](CPropSheet& sheet)
    {
        const int nRow = RowOf(sheet, cShare);
        return nRow < 0 ? QString() : Model(sheet)->item(nRow)->text();
    };

    testsupport::CMessageBoxRecorder boxes;
    auto pSheet = OpenOnDrivePage();
    QCOMPARE(pSheet->GetActiveIndex(), 1);
    pSheet->BackButton()->click();
    server.Stop();
    {
        const CWatchdog watchdog(server);
        int nTicks = 0;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout,
                [&] { nTicks += testsupport::HelpersBelow(::getpid()).empty() ? 0 : 1; });
        timer.start();
        pSheet->NextButton()->click();
        QTest::mouseClick(NetworkBox(*pSheet), Qt::LeftButton);
        timer.stop();
        QCOMPARE(pSheet->GetActiveIndex(), 1);
        QVERIFY2(nTicks > 0, "the window stood still while a helper waited for the share");
        QVERIFY(platform::HelpersStuck() > 0);
        const QString strLabel = labelOfShare(*pSheet);
        QVERIFY2(strLabel.contains(QLatin1String(kNoAnswerText)),
                 qPrintable(Labels(*pSheet).join('\n') + '\n' + boxes.Texts().join('\n')));
        QVERIFY2(!Labels(*pSheet).join('\n').contains(QStringLiteral("0.00GB")),
                 qPrintable(Labels(*pSheet).join('\n')));

        // The sheet still answers keys and Cancel while the helper is stuck.
        QTreeView* pTree = pSheet->m_page2->m_tree;
        QVERIFY(Model(*pSheet)->rowCount() >= 2);
        ClickRow(*pSheet, 0);
        QTRY_COMPARE(pTree->currentIndex().row(), 0);
        QTest::keyClick(pTree, Qt::Key_Down);
        QTRY_COMPARE(pTree->currentIndex().row(), 1);
        QVERIFY(platform::HelpersStuck() > 0);
        QTest::mouseClick(pSheet->CancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!pSheet->isVisible());
        QVERIFY(platform::HelpersStuck() > 0);
        pSheet.reset();
    }

    // Resumed, every helper ends and the share lists with its capacity again.
    server.Resume();
    QTRY_COMPARE_WITH_TIMEOUT(platform::HelpersStuck(), 0, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(testsupport::HelpersBelow(::getpid()).empty(), 60000);
    boxes.Clear();
    pSheet = OpenOnDrivePage();
    QTest::mouseClick(NetworkBox(*pSheet), Qt::LeftButton);
    // Its capacity again; the free space of the folder under the share moves
    // while other tests write beside it.
    const QString strCapacity = SpaceText(strMount).section(QStringLiteral("  Free"), 0, 0);
    QVERIFY2(labelOfShare(*pSheet).mid(2).contains(strCapacity + QStringLiteral("  Free space:")),
             qPrintable(labelOfShare(*pSheet)));
    QVERIFY(labelOfShare(*pSheet).startsWith(strName));
    QVERIFY(boxes.Boxes().empty());
    pSheet->close();
}

// Cancel and its key end the page's wait for a stopped share at once: the
// sheet has gone while the server still sleeps, although the wait's deadline
// is an hour away.
void TestDrivePageSshfs::cancelEndsTheWaitForAStoppedShareAtOnce()
{
    testsupport::CSshfsServer server;
    QVERIFY2(server.Valid(), server.Error().c_str());
    const std::string strMount = server.Dir() + "/mnt";
    QVERIFY(server.Mount("export", strMount, "dir_cache=no"));
    platform::RefreshVolumes();
    SetNetworkDeadlines({std::chrono::hours(1), std::chrono::hours(1)});
    for (const bool bKey : {false, true})
    {
        const char* pszHow = bKey ? "Escape" : "the Cancel button";
        auto pSheet = OpenOnDrivePage();
        QCOMPARE(pSheet->GetActiveIndex(), 1);
        pSheet->BackButton()->click();
        server.Stop();
        {
            const CWatchdog watchdog(server);
            QTimer timer;
            timer.setInterval(10);
            bool bCancelled = false;
            connect(&timer, &QTimer::timeout,
                    [&]
                    {
                        if (bCancelled || testsupport::HelpersBelow(::getpid()).empty())
                            return;
                        bCancelled = true;
                        if (bKey)
                            QTest::keyClick(pSheet.get(), Qt::Key_Escape);
                        else
                            QTest::mouseClick(pSheet->CancelButton(), Qt::LeftButton);
                    });
            timer.start();
            // Back on the drive page, the network box asks the share its space.
            pSheet->NextButton()->click();
            QTest::mouseClick(NetworkBox(*pSheet), Qt::LeftButton);
            timer.stop();
            QVERIFY2(bCancelled, pszHow);
            QVERIFY2(!pSheet->isVisible(), pszHow);
            QVERIFY2(!watchdog.Fired(), "the wait ended only once the server answered again");
        }
        pSheet.reset();
        server.Resume();
        QTRY_COMPARE_WITH_TIMEOUT(platform::HelpersStuck(), 0, 60000);
    }
    SetNetworkDeadlines({});
}

void TestDrivePageSshfs::cleanup()
{
    CleanUp();
}

QTEST_MAIN(TestDrivePageSshfs)
#include "tst_drivepage_sshfs.moc"
