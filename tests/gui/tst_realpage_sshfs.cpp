// SPDX-License-Identifier: GPL-3.0-or-later
// The Real-test page on a network drive whose server stops (SIGSTOP): the
// survey and the reads run in a helper process, so the window keeps
// answering, Escape and Abort act at once, and a drive that does not answer
// is named so.
#include <chrono>
#include <memory>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <set>
#include <unistd.h>

#include "core/Drive.h"
#include "core/NetworkCalls.h"
#include "platform/HelperProcess.h"
#include "platform/Volumes.h"
#include "RealPageHarness.h"
#include "res/ResourceIds.h"
#include "support/core/HelperWatch.h"
#include "support/core/OwnVolumes.h"
#include "support/core/SshfsServer.h"

namespace
{

const QString kGivenUp = QStringLiteral("The drive does not answer: the test was given up.");

// A share with a big file, its drive selected for the wizard, and the
// deadline for its calls; at its end the server answers again and every
// helper given up on it has ended, also when a check failed halfway.
class CShare
{
public:
    explicit CShare(std::chrono::milliseconds deadline)
    {
        if (!m_server.Valid())
            return;
        const QString strExport = QString::fromStdString(m_server.Dir() + "/export/sub");
        QDir().mkpath(strExport);
        QFile big(strExport + "/big.bin");
        if (!big.open(QIODevice::WriteOnly))
            return;
        for (int i = 0; i < 64; ++i)
            big.write(QByteArray(1 << 20, 'b'));
        big.close();
        m_strMount = m_server.Dir() + "/mnt";
        if (!m_server.Mount("export", m_strMount, "dir_cache=no"))
            return;
        platform::RefreshVolumes();
        const char cLetter = platform::LetterForMountPoint(m_strMount);
        if (!cLetter || EnumerateDrives() <= 0)
            return;
        const std::string strDrive{cLetter, ':'};
        qstrcpy(g_selectedDrive, strDrive.c_str());
        SetNetworkDeadlines({deadline, deadline});
        m_bReady = true;
    }
    ~CShare()
    {
        SetNetworkDeadlines({});
        m_server.Resume();
        if (!QTest::qWaitFor([] { return platform::HelpersStuck() == 0; }, kWaitMs))
            qWarning("a helper given up on the share did not end after the resume");
    }

    bool Ready() const { return m_bReady; }
    testsupport::CSshfsServer& Server() { return m_server; }
    const std::string& Mount() const { return m_strMount; }

private:
    testsupport::COwnVolumes m_own;
    testsupport::CSshfsServer m_server;
    std::string m_strMount;
    bool m_bReady = false;
};

bool HelperStarted()
{
    return !testsupport::HelpersBelow(::getpid()).empty();
}

} // namespace

class TestRealPageSshfs : public CRealPageHarness
{
    Q_OBJECT

private slots:
    void escapeClosesTheWizardDuringAStuckSurvey();
    void aSurveyGivenUpSaysSoAndSoDoesTheRead();
    void abortActsDuringAStuckRead();
};

void TestRealPageSshfs::escapeClosesTheWizardDuringAStuckSurvey()
{
    if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
        QSKIP(why.c_str());
    // Only the operator can end this survey soon.
    CShare share(std::chrono::hours(1));
    QVERIFY(share.Ready());
    share.Server().Stop();
    auto pSheet = testsupport::OpenSheetOn(kPage43);
    QVERIFY(pSheet);
    QVERIFY(pSheet->m_page43->IsFilling());
    QTRY_VERIFY(HelperStarted());
    pSheet->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(pSheet.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!pSheet->isVisible());
    // The wizard goes, and its survey with it: the helper is given up, not
    // waited for (the server still sleeps).
    pSheet.reset();
    QCOMPARE(platform::HelpersStuck(), 1);
    QVERIFY(m_boxes->Boxes().empty());
}

void TestRealPageSshfs::aSurveyGivenUpSaysSoAndSoDoesTheRead()
{
    if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
        QSKIP(why.c_str());
    CShare share(std::chrono::seconds(1));
    QVERIFY(share.Ready());
    share.Server().Stop();
    auto pSheet = OpenOnPage43(); // once the survey was given up
    QVERIFY(pSheet);
    // The empty tree comes with the reason, in the read's words.
    QCOMPARE(m_boxes->Texts(), QStringList{kGivenUp});
    m_boxes->Clear();
    CperfPage43* pPage = pSheet->m_page43;
    Click(pPage, 0, QStringLiteral("C"));
    QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!pSheet->IsStepPending(), kWaitMs);
    QCOMPARE(m_boxes->Texts(), QStringList{kGivenUp});
    QCOMPARE(pSheet->GetActiveIndex(), kPage43);
    pSheet->close();
}

void TestRealPageSshfs::abortActsDuringAStuckRead()
{
    if (const std::string why = testsupport::SshfsUnavailable(); !why.empty())
        QSKIP(why.c_str());
    CShare share(std::chrono::hours(1));
    QVERIFY(share.Ready());
    auto pSheet = OpenOnPage43();
    QVERIFY(pSheet);
    CperfPage43* pPage = pSheet->m_page43;
    Click(pPage, 0, QStringLiteral("C"));
    QTest::mouseClick(pSheet->NextButton(), Qt::LeftButton);
    std::set<pid_t> seen;
    QTRY_VERIFY_WITH_TIMEOUT(
        testsupport::HelperHasOpen(::getpid(), share.Mount() + "/sub/big.bin", &seen), kWaitMs);
    share.Server().Stop();
    // The page names the file the helper reads, and still repaints.
    QTRY_COMPARE(pPage->m_pFileLabel->text(), QStringLiteral("big.bin"));
    QTest::mouseClick(pPage->ControlAs<QPushButton>(res::IDC_ABORT), Qt::LeftButton);
    QTRY_VERIFY(!pSheet->IsStepPending());
    QCOMPARE(m_boxes->Texts(), QStringList{QStringLiteral("Test aborted by the user")});
    pSheet->close();
}

QTEST_MAIN(TestRealPageSshfs)
#include "tst_realpage_sshfs.moc"
