// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a user without root or the disk group: the drive page marks
// a drive whose raw reads need authorization, and the Image test's open asks
// udisks, through a private bus, polkit and udisks, with a rule that allows
// it, or a prompt that is dismissed, or left standing while the sheet is left
// (and then withdrawn, the next test's prompt not held behind it).
// The opener is given the stack's bus by address, not through the
// environment: the test library's watchdog thread reads the environment as
// the first test function starts, and a setenv there could crash it.
#include <cstdlib>
#include <memory>
#include <QAbstractItemModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeView>
#include <QtTest>

#include "gui/DrivePage.h"
#include "gui/ImagePage.h"
#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "platform/RawOpenFallback.h"
#include "res/ResourceIds.h"
#include "support/core/LoopVolume.h"
#include "support/core/OwnVolumes.h"
#include "support/core/PolkitTestAgent.h"
#include "support/core/TempTree.h"
#include "support/core/UdisksStack.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/SheetDriver.h"
#include "support/gui/WindowCheck.h"
#include "udisks/UdisksOpener.h"

using testsupport::CPolkitTestAgent;
using testsupport::CUdisksStack;

namespace
{

constexpr int kPage5 = 6;
constexpr int kWaitMs = 120000;

std::string BusAddress(const CUdisksStack& stack)
{
    const std::string strEnv = stack.Environment();
    return strEnv.substr(strEnv.find('=') + 1);
}

// The drive page's label of the drive with the letter.
QString DriveLabel(CPropSheet& sheet, char cLetter)
{
    const QTreeView* pTree = sheet.m_page2->ControlAs<QTreeView>(res::IDC_DRIVE_TREE);
    const QAbstractItemModel* pModel = pTree ? pTree->model() : nullptr;
    for (int i = 0; pModel && i < pModel->rowCount(); ++i)
    {
        const QString strText = pModel->index(i, 0).data().toString();
        if (strText.startsWith(QChar::fromLatin1(cLetter) + QLatin1Char(':')))
            return strText;
    }
    return {};
}

} // namespace

class TestImagePageUdisks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void allowedByARule();
    void promptDismissed();
    void cancelWhileThePromptIsUp_data();
    void cancelWhileThePromptIsUp();

private:
    // This process as nobody, its opens through the stack's bus, until the
    // case ends.
    bool ActAsNobodyOn(const CUdisksStack& stack);
    // The sheet on the Image-test page, the volume chosen; the drive's label
    // on the drive page into *pLabel.
    std::unique_ptr<CPropSheet> OpenOnImagePage(QString* pLabel);

    testsupport::COwnVolumes m_ownVolumes;
    std::unique_ptr<testsupport::CLoopVolume> m_pVolume;
    std::unique_ptr<CUdisksStack> m_pAllowed, m_pNoRule;
    std::unique_ptr<testsupport::CActAsNobody> m_pNobody;
    // As the window's main installs one, each on its stack's bus; they live
    // as long as the process, for a run that would outlast its case.
    std::unique_ptr<udisks::CUdisksOpener> m_pAllowedOpener, m_pNoRuleOpener;
};

void TestImagePageUdisks::initTestCase()
{
    for (const std::string& why :
         std::vector<std::string>{testsupport::LoopDevicesUnavailable(),
                                  testsupport::UdisksStackUnavailable()})
        if (!why.empty())
            QSKIP(why.c_str());
    m_pVolume = std::make_unique<testsupport::CLoopVolume>();
    QVERIFY2(m_pVolume->Valid(), m_pVolume->Error().c_str());
    const std::vector<std::string> devices{m_pVolume->Device()};
    m_pAllowed = std::make_unique<CUdisksStack>(
        testsupport::UdisksStackOptions{devices, testsupport::AllowOpenRule("nobody"), true});
    m_pNoRule = std::make_unique<CUdisksStack>(testsupport::UdisksStackOptions{devices, {}, true});
    QVERIFY2(m_pAllowed->Valid(), m_pAllowed->Error().c_str());
    QVERIFY2(m_pNoRule->Valid(), m_pNoRule->Error().c_str());
    // As the window's main makes it: a test's open may prompt.
    const auto Opener = [](const CUdisksStack& stack)
    {
        udisks::COpenerSettings settings;
        settings.canAsk = [](const std::string&) { return true; };
        settings.strBusAddress = BusAddress(stack);
        return std::make_unique<udisks::CUdisksOpener>(std::move(settings));
    };
    m_pAllowedOpener = Opener(*m_pAllowed);
    m_pNoRuleOpener = Opener(*m_pNoRule);
}

void TestImagePageUdisks::cleanupTestCase()
{
    m_pNoRule.reset();
    m_pAllowed.reset();
    m_pVolume.reset();
}

void TestImagePageUdisks::init()
{
    testsupport::ResetSharedState();
}

void TestImagePageUdisks::cleanup()
{
    m_pNobody.reset();
    platform::InstallRawOpenFallback(nullptr);
    testsupport::VerifyNoWindowLeft();
}

bool TestImagePageUdisks::ActAsNobodyOn(const CUdisksStack& stack)
{
    platform::InstallRawOpenFallback(&stack == m_pAllowed.get() ? m_pAllowedOpener.get()
                                                               : m_pNoRuleOpener.get());
    m_pNobody = std::make_unique<testsupport::CActAsNobody>();
    return m_pNobody->Acting();
}

std::unique_ptr<CPropSheet> TestImagePageUdisks::OpenOnImagePage(QString* pLabel)
{
    auto pSheet = testsupport::OpenSheetOnDrivePage();
    *pLabel = DriveLabel(*pSheet, m_pVolume->Letter());
    if (!testsupport::ChooseDrive(*pSheet, m_pVolume->Letter()) ||
        !testsupport::ChooseMethod(*pSheet, res::IDC_RADIO_SEQUENTIAL))
        return nullptr;
    pSheet->m_page42->ControlAs<QLineEdit>(res::IDC_AMOUNT)->setText(QStringLiteral("8"));
    return pSheet;
}

void TestImagePageUdisks::allowedByARule()
{
    testsupport::CMessageBoxRecorder boxes;
    QString strLabel;
    QVERIFY(ActAsNobodyOn(*m_pAllowed));
    auto pSheet = OpenOnImagePage(&strLabel);
    QVERIFY(pSheet);
    QVERIFY2(!strLabel.isEmpty() && !strLabel.contains("authorization"), qPrintable(strLabel));
    QVERIFY(testsupport::RunAndWait(*pSheet, kWaitMs));
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));
    QCOMPARE(pSheet->GetActiveIndex(), kPage5);
    // The report root's run gives, for the 8 MB asked.
    const QRegularExpression report(
        QStringLiteral("^-> Result of the 'Image Test' for the drive %1: \r\n"
                       "     Time: \\d+min\\., \\d+sec\\.  \\(8MB Processed\\)\r\n"
                       "     Transfer rate: \\d+\\.\\d\\dMb/Sec \r\n \r\n \r\n$")
            .arg(QChar::fromLatin1(m_pVolume->Letter())));
    const QString strSummary = QString::fromStdString(g_strSummary);
    QVERIFY2(report.match(strSummary).hasMatch(), qPrintable(strSummary));
    pSheet->close();
}

void TestImagePageUdisks::promptDismissed()
{
    testsupport::CMessageBoxRecorder boxes;
    QString strLabel;
    QVERIFY(ActAsNobodyOn(*m_pNoRule));
    const CPolkitTestAgent agent(BusAddress(*m_pNoRule), CPolkitTestAgent::EUser::Dismisses);
    QVERIFY2(agent.Error().empty(), agent.Error().c_str());
    auto pSheet = OpenOnImagePage(&strLabel);
    QVERIFY(pSheet);
    // The page asked without a prompt, though an agent could have shown one,
    // and marks what a test would ask.
    QCOMPARE(agent.Prompts(), 0);
    QVERIFY2(strLabel.contains("GB)  (needs authorization)"), qPrintable(strLabel));
    QVERIFY(testsupport::RunAndWait(*pSheet, kWaitMs));
    QCOMPARE(agent.Prompts(), 1);
    QCOMPARE(boxes.Boxes().size(), std::size_t(1));
    QCOMPARE(boxes.Boxes()[0].strText,
             QStringLiteral("Problem during the sequential test\n\nraw access to %1: "
                            "authorization was dismissed")
                 .arg(QString::fromStdString(m_pVolume->Device())));
    QCOMPARE(g_strSummary, std::string());
    pSheet->close();
}

void TestImagePageUdisks::cancelWhileThePromptIsUp_data()
{
    testsupport::AddLeaveRows();
}

// Left by any way while the prompt is up, the sheet closes as after any
// cancel, the prompt goes with it, and the next test's prompt is not held
// behind it.
void TestImagePageUdisks::cancelWhileThePromptIsUp()
{
    QFETCH(int, how);
    testsupport::CMessageBoxRecorder boxes;
    QString strLabel;
    QVERIFY(ActAsNobodyOn(*m_pNoRule));
    auto pSheet = OpenOnImagePage(&strLabel);
    QVERIFY(pSheet);
    CPolkitTestAgent agent(BusAddress(*m_pNoRule), CPolkitTestAgent::EUser::Waits);
    QVERIFY2(agent.Error().empty(), agent.Error().c_str());
    pSheet->NextButton()->click();
    QVERIFY(pSheet->IsStepPending());
    // The prompt is up and the window's loop is free.
    QVERIFY(QTest::qWaitFor([&] { return agent.Prompts() == 1; }, kWaitMs));
    QVERIFY(pSheet->IsStepPending());
    testsupport::Leave(*pSheet, how);
    QVERIFY(QTest::qWaitFor([&] { return !pSheet->isVisible(); }, kWaitMs));
    QCOMPARE(pSheet->result(), int(QDialog::Rejected));
    QVERIFY2(boxes.Boxes().empty(), qPrintable(boxes.Texts().join('|')));
    QCOMPARE(g_strSummary, std::string());
    // The cancelled open's prompt is withdrawn: the agent's dialog goes.
    QVERIFY(QTest::qWaitFor([&] { return agent.Withdrawn() == 1; }, kWaitMs));
    QCOMPARE(agent.Standing(), 0);
    pSheet.reset();

    // The next test's prompt is the one shown, not one queued behind a
    // dialog of the cancelled test; the user dismisses it.
    agent.SetUser(CPolkitTestAgent::EUser::Dismisses);
    auto pNext = OpenOnImagePage(&strLabel);
    QVERIFY(pNext);
    QVERIFY(testsupport::RunAndWait(*pNext, kWaitMs));
    QCOMPARE(agent.Prompts(), 2);
    QCOMPARE(boxes.Boxes().size(), std::size_t(1));
    QCOMPARE(boxes.Boxes()[0].strText,
             QStringLiteral("Problem during the sequential test\n\nraw access to %1: "
                            "authorization was dismissed")
                 .arg(QString::fromStdString(m_pVolume->Device())));
    pNext->close();
}

QTEST_MAIN(TestImagePageUdisks)
#include "tst_imagepage_udisks.moc"
