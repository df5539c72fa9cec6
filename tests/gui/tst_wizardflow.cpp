// SPDX-License-Identifier: GPL-3.0-or-later
// The wizard sheet and its page flow: routing in both directions for every
// method, the buttons after each move, the guards, Cancel, Step 5's hand-over,
// the keyboard, and a step that finishes on a worker.

#include <optional>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QtTest>

#include "gui/DialogBuilder.h"
#include "gui/DrivePage.h"
#include "gui/EstimationPage.h"
#include "gui/ImagePage.h"
#include "gui/MethodPage.h"
#include "gui/PropSheet.h"
#include "gui/RealPage.h"
#include "gui/ResultsPage.h"
#include "gui/SharedState.h"
#include "gui/WelcomePage.h"
#include "platform/MemoryDevice.h"
#include "platform/MemoryListing.h"
#include "platform/MemoryVolumes.h"
#include "res/ResourceIds.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/WindowCheck.h"

namespace
{

// The buttons as the operator sees them, in wizard-button flags.
unsigned VisibleButtons(const CPropSheet& sheet)
{
    unsigned n = 0;
    if (sheet.BackButton()->isEnabled())
        n |= PSWIZB_BACK;
    if (sheet.NextButton()->isEnabled())
        n |= sheet.NextButton()->text() == QLatin1String("&Finish") ? PSWIZB_FINISH : PSWIZB_NEXT;
    return n;
}

template <class T> T* On(const CPropSheet& sheet, int nPage, int nId)
{
    return ui::Control<T>(sheet.GetPage(nPage), nId);
}

// A page for the sheet's own protocol: it answers as configured and counts.
class CScriptedPage : public CPropertyPage
{
public:
    explicit CScriptedPage(bool bAccept, unsigned nButtons = PSWIZB_BACK | PSWIZB_NEXT,
                           long nNext = 0)
        : CPropertyPage(res::IDD_PAGE1), m_bAccept(bAccept), m_nButtons(nButtons), m_nNext(nNext)
    {
    }
    bool OnSetActive() override
    {
        ++m_nActivations;
        SetWizardButtons(m_nButtons);
        return m_bAccept;
    }
    long OnWizardNext() override
    {
        ++m_nNextCalls;
        if (m_nNext == kWizardPending)
        {
            SetWizardButtons(0); // as a page does while its worker runs
            if (m_bCompleteInside)
                GetSheet()->CompletePendingStep(0);
        }
        return m_nNext;
    }
    bool m_bAccept;
    unsigned m_nButtons;
    long m_nNext;
    bool m_bCompleteInside = false;
    int m_nActivations = 0;
    int m_nNextCalls = 0;
};

} // namespace

class TestWizardFlow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshWizardStartsOnStep1();
    void routing_data();
    void routing();
    void methodGuard();
    void driveGuard();
    void cancelClosesFromAnyPage_data();
    void cancelClosesFromAnyPage();
    void resultsPageHandsOverDetails();
    void keyboardDrivesTheWizard();
    void returnDoesNothingWhileNextIsDisabled();
    void pendingStep_data();
    void pendingStep();
    void pagesHoldTheirTexts();

private:
    // Shows a fresh wizard as the view does, and waits until it is active.
    void Open(CPropSheet& sheet);
    // Performs one token of a routing script on the sheet.
    void Perform(CPropSheet& sheet, const QString& strToken);

    std::optional<testsupport::CMessageBoxRecorder> m_boxes;
    // A machine of the test's own, whatever the real one mounts: one fixed
    // drive C:. It holds no files: Next on the Estimation page surveys
    // nothing, shows its failure box at once and moves on, as after any test.
    platform::CMemoryVolumes m_volumes{"20 1 254:0 / / rw - ext4 /dev/ostrevane-flow rw\n"};
    platform::CMemoryDevice m_device{"\\\\.\\C:", 64ull << 20, 512};
    platform::CMemoryListing m_listing;
    platform::CScopedListingBackend m_listingScope{m_listing};
};

void TestWizardFlow::init()
{
    testsupport::ResetSharedState();
    m_boxes.emplace();
}

void TestWizardFlow::cleanup()
{
    m_boxes.reset();
    testsupport::VerifyNoWindowLeft(testsupport::LeftWindows::Any);
}

void TestWizardFlow::Open(CPropSheet& sheet)
{
    sheet.SetWizardMode();
    sheet.show();
    sheet.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
}

// Tokens: N / B press Next / Back, D selects a drive on Step 2 (the drive
// page's own selection flag, as its tree sets it), K ticks the network box,
// S<id> clicks a radio button of Step 3, M<n> sets the method as if another
// run had chosen it. A token may end in @page/buttons: where the sheet must be
// and which buttons it must show afterwards.
void TestWizardFlow::Perform(CPropSheet& sheet, const QString& strToken)
{
    const QStringList parts = strToken.split(QLatin1Char('@'));
    const QString action = parts[0];
    if (action == QLatin1String("N"))
    {
        QTest::mouseClick(sheet.NextButton(), Qt::LeftButton);
        // A measurement page's Next runs on a worker: wait for its end.
        QTRY_VERIFY(!sheet.IsStepPending());
    }
    else if (action == QLatin1String("B"))
        QTest::mouseClick(sheet.BackButton(), Qt::LeftButton);
    else if (action == QLatin1String("D"))
    {
        QCOMPARE(sheet.GetActiveIndex(), 1);
        g_bDriveSelected = 1;
        qstrcpy(g_selectedDrive, "C:");
    }
    else if (action == QLatin1String("K"))
    {
        auto* pBox = On<QCheckBox>(sheet, 1, res::IDC_NETWORK_DRIVES);
        QVERIFY(pBox);
        QTest::mouseClick(pBox, Qt::LeftButton, {}, QPoint(6, pBox->height() / 2));
        QVERIFY(pBox->isChecked());
    }
    else if (action.startsWith(QLatin1Char('S')))
    {
        auto* pRadio = On<QRadioButton>(sheet, 2, action.mid(1).toInt());
        QVERIFY(pRadio);
        QTest::mouseClick(pRadio, Qt::LeftButton);
    }
    else if (action.startsWith(QLatin1Char('M')))
        g_nMethod = action.mid(1).toInt();
    else
        QFAIL(qPrintable(QStringLiteral("bad token ") + strToken));

    if (parts.size() < 2)
        return;
    const QStringList expected = parts[1].split(QLatin1Char('/'));
    const int nPage = expected[0].toInt();
    const unsigned nButtons = expected[1].toUInt();
    const QByteArray where = strToken.toLatin1();
    QVERIFY2(sheet.GetActiveIndex() == nPage,
             where + " landed on " + QByteArray::number(sheet.GetActiveIndex()));
    QVERIFY2(sheet.GetActivePage()->isVisible(), where);
    QVERIFY2(VisibleButtons(sheet) == nButtons,
             where + " shows buttons " + QByteArray::number(VisibleButtons(sheet)));
    QCOMPARE(sheet.WizardButtons(), nButtons);
    QCOMPARE(sheet.windowTitle(), sheet.GetActivePage()->Caption());
}

void TestWizardFlow::freshWizardStartsOnStep1()
{
    g_nMethod = kMethodFull; // left over from an earlier run
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    QCOMPARE(g_nMethod, kMethodNone);
    QCOMPARE(sheet.GetPageCount(), 7);
    const std::vector<std::pair<CPropertyPage*, int>> table = {
        {sheet.m_page1, res::IDD_PAGE1},   {sheet.m_page2, res::IDD_PAGE2},
        {sheet.m_page3, res::IDD_PAGE3},   {sheet.m_page4, res::IDD_PAGE4},
        {sheet.m_page42, res::IDD_PAGE42}, {sheet.m_page43, res::IDD_PAGE43},
        {sheet.m_page5, res::IDD_PAGE5}};
    for (int i = 0; i < 7; ++i)
    {
        QCOMPARE(sheet.GetPage(i), table[static_cast<size_t>(i)].first);
        QCOMPARE(sheet.GetPage(i)->TemplateId(), table[static_cast<size_t>(i)].second);
        QCOMPARE(sheet.GetPage(i)->GetSheet(), &sheet);
    }
    Open(sheet);
    QCOMPARE(sheet.GetActiveIndex(), 0);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Step 1"));
    QCOMPARE(VisibleButtons(sheet), unsigned(PSWIZB_NEXT));
    QCOMPARE(sheet.NextButton()->text(), QStringLiteral("&Next >"));
    QCOMPARE(sheet.BackButton()->text(), QStringLiteral("< &Back"));
    QVERIFY(sheet.CancelButton()->isEnabled());
    QVERIFY(sheet.NextButton()->isDefault());
    // Back, Next, Cancel at the bottom right, in that order, below the page.
    const QRect page = sheet.GetActivePage()->geometry();
    QVERIFY(sheet.BackButton()->x() < sheet.NextButton()->x());
    QVERIFY(sheet.NextButton()->x() < sheet.CancelButton()->x());
    QVERIFY(sheet.CancelButton()->geometry().right() < sheet.width());
    QVERIFY(sheet.BackButton()->y() > page.height());
    QCOMPARE(sheet.minimumSize(), sheet.maximumSize());
}

void TestWizardFlow::routing_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("method");

    QTest::newRow("quick, forward and all the way back")
        << "N@1/3 D N@2/3 N@3/3 N@6/5 B@3/3 B@2/3 B@1/3 B@0/2" << int(kMethodQuick);
    QTest::newRow("sequential, back to Step 3 proposes quick again")
        << "N@1/3 D N@2/3 S1006 N@4/3 B@2/3 N@3/3 B@2/3 S1006 N@4/3" << int(kMethodSequential);
    QTest::newRow("full analysis by its radio button")
        << "N@1/3 D N@2/3 S1008 N@5/3 B@2/3 S1008 N@5/3" << int(kMethodFull);
    QTest::newRow("quick after changing the mind")
        << "N@1/3 D N@2/3 S1006 S1008 S1007 N@3/3" << int(kMethodQuick);
    QTest::newRow("network box allows only the full analysis")
        << "N@1/3 K D N@2/3 N@5/3 B@2/3 N@5/3" << int(kMethodFull);
    // From the results page back to each method's own page.
    QTest::newRow("back from Step 5, quick") << "N D N N N@6/5 B@3/3 N@6/5" << int(kMethodQuick);
    QTest::newRow("back from Step 5, sequential")
        << "N D N N N@6/5 M1 B@4/3" << int(kMethodSequential);
    QTest::newRow("back from Step 5, full") << "N D N N N@6/5 M3 B@5/3" << int(kMethodFull);
}

void TestWizardFlow::routing()
{
    QFETCH(QString, script);
    QFETCH(int, method);
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    for (const QString& token : script.split(QLatin1Char(' ')))
    {
        Perform(sheet, token);
        if (QTest::currentTestFailed())
            return;
        if (sheet.GetActiveIndex() == 2)
        {
            // Step 3 as the rules leave it on arrival or after a click.
            auto* pQuick = On<QRadioButton>(sheet, 2, res::IDC_RADIO_QUICK);
            auto* pFull = On<QRadioButton>(sheet, 2, res::IDC_RADIO_FULL);
            auto* pSequential = On<QRadioButton>(sheet, 2, res::IDC_RADIO_SEQUENTIAL);
            const bool bNetwork = g_bShowNetworkDrives == 1;
            QCOMPARE(pQuick->isEnabled(), !bNetwork);
            QCOMPARE(pSequential->isEnabled(), !bNetwork);
            QVERIFY(pFull->isEnabled());
            QCOMPARE(pQuick->isChecked(), g_nMethod == kMethodQuick);
            QCOMPARE(pFull->isChecked(), g_nMethod == kMethodFull);
            QCOMPARE(pSequential->isChecked(), g_nMethod == kMethodSequential);
        }
    }
    QCOMPARE(g_nMethod, method);
    const QStringList texts = m_boxes->Texts();
    QVERIFY2(!texts.contains(QStringLiteral("You must select a method first.")),
             qPrintable(texts.join('|')));
    QVERIFY(!texts.contains(QStringLiteral("You must select a hard drive first.")));
}

void TestWizardFlow::methodGuard()
{
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    for (const char* token : {"N@1/3", "D", "N@2/3"})
        Perform(sheet, QString::fromLatin1(token));
    m_boxes->Clear();
    g_nMethod = kMethodNone; // nothing chosen
    Perform(sheet, QStringLiteral("N@2/3"));
    QCOMPARE(m_boxes->Boxes().size(), size_t(1));
    const testsupport::RecordedBox& box = m_boxes->Boxes().front();
    QCOMPARE(box.strText, QStringLiteral("You must select a method first."));
    QCOMPARE(box.strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(box.nType, unsigned(ui::kMbOk));
    QCOMPARE(box.pParent.data(), static_cast<QWidget*>(sheet.m_page3));
    // A method chosen afterwards lets the operator on.
    Perform(sheet, QStringLiteral("S1006"));
    Perform(sheet, QStringLiteral("N@4/3"));
}

void TestWizardFlow::driveGuard()
{
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    Perform(sheet, QStringLiteral("N@1/3"));
    m_boxes->Clear();
    Perform(sheet, QStringLiteral("N@1/3"));
    QCOMPARE(m_boxes->Texts(), QStringList{QStringLiteral("You must select a hard drive first.")});
    QCOMPARE(m_boxes->Boxes().front().strCaption, QStringLiteral("Ulvo"));
    QCOMPARE(m_boxes->Boxes().front().nType, unsigned(ui::kMbOk));
    Perform(sheet, QStringLiteral("D"));
    Perform(sheet, QStringLiteral("N@2/3"));
}

void TestWizardFlow::cancelClosesFromAnyPage_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("page");
    const QStringList paths = {
        QString(),                       // Step 1
        QStringLiteral("N"),             // Step 2
        QStringLiteral("N D N"),         // Step 3
        QStringLiteral("N D N N"),       // Estimation page
        QStringLiteral("N D N S1006 N"), // Image-test page
        QStringLiteral("N D N S1008 N"), // Real-test page
        QStringLiteral("N D N N N"),     // Step 5
    };
    const QStringList means = {QStringLiteral("button"), QStringLiteral("escape"),
                               QStringLiteral("close box")};
    for (int nPage = 0; nPage < paths.size(); ++nPage)
        for (const QString& how : means)
            QTest::addRow("page %d, %s", nPage, qPrintable(how)) << paths[nPage] << how << nPage;
}

void TestWizardFlow::cancelClosesFromAnyPage()
{
    QFETCH(QString, script);
    QFETCH(QString, how);
    QFETCH(int, page);
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    if (!script.isEmpty())
        for (const QString& token : script.split(QLatin1Char(' ')))
            Perform(sheet, token);
    QCOMPARE(sheet.GetActiveIndex(), page);
    m_boxes->Clear();
    if (how == QLatin1String("button"))
        QTest::mouseClick(sheet.CancelButton(), Qt::LeftButton);
    else if (how == QLatin1String("escape"))
    {
        QWidget* pFocus = QApplication::focusWidget();
        QTest::keyClick(pFocus ? pFocus : &sheet, Qt::Key_Escape);
    }
    else
        QVERIFY(sheet.close());
    QVERIFY(!sheet.isVisible());
    QCOMPARE(sheet.result(), int(QDialog::Rejected));
    QVERIFY(m_boxes->Boxes().empty()); // no question asked
    QVERIFY(!g_bCancel);               // nothing was running
}

void TestWizardFlow::resultsPageHandsOverDetails()
{
    const std::string summary = "-> Result of the 'Estimation Test' for the drive C: \r\n"
                                "    Estimate Time: 0min., 35sec. (133.6MB)\r\n"
                                "    Transfer rate: 3.78Mb/Sec \r\n \r\n";
    g_strSummary = summary;
    g_strDetails = "first details\r\n";
    g_strLogAppend = "earlier\r\n";
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    for (const char* token : {"N", "D", "N", "N@3/3"})
        Perform(sheet, QString::fromLatin1(token));
    QCOMPARE(g_strLogAppend, std::string("earlier\r\n")); // nothing before Step 5
    Perform(sheet, QStringLiteral("N@6/5"));
    auto* pSummary = On<QLabel>(sheet, 6, res::IDC_SUMMARY);
    QVERIFY(pSummary);
    // The Estimation of an empty drive fails: Step 5 says so in place of the
    // summary it keeps.
    QVERIFY2(pSummary->text().contains(QLatin1String("did not finish")),
             qPrintable(pSummary->text()));
    QCOMPARE(g_strLogAppend, std::string("earlier\r\nfirst details\r\n"));
    QVERIFY(g_strDetails.empty());
    QCOMPARE(g_strSummary, summary);

    // Every visit hands over what the details hold at that moment.
    Perform(sheet, QStringLiteral("B@3/3"));
    g_strDetails = "second details\r\n";
    g_strSummary = "-> second\r\n";
    Perform(sheet, QStringLiteral("N@6/5"));
    QVERIFY(pSummary->text().contains(QLatin1String("did not finish")));
    QCOMPARE(g_strSummary, std::string("-> second\r\n"));
    QCOMPARE(g_strLogAppend, std::string("earlier\r\nfirst details\r\nsecond details\r\n"));
    Perform(sheet, QStringLiteral("B@3/3"));
    Perform(sheet, QStringLiteral("N@6/5"));
    QCOMPARE(g_strLogAppend, std::string("earlier\r\nfirst details\r\nsecond details\r\n"));

    QTest::mouseClick(sheet.NextButton(), Qt::LeftButton); // Finish
    QVERIFY(!sheet.isVisible());
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
}

void TestWizardFlow::keyboardDrivesTheWizard()
{
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    auto press = [](Qt::Key key, Qt::KeyboardModifiers mods = {})
    {
        QWidget* pFocus = QApplication::focusWidget();
        QVERIFY(pFocus);
        QTest::keyClick(pFocus, key, mods);
    };
    press(Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 1);
    Perform(sheet, QStringLiteral("D"));
    press(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(sheet.GetActiveIndex(), 2);

    // Tab reaches the method buttons; the arrows move the choice.
    auto* pQuick = On<QRadioButton>(sheet, 2, res::IDC_RADIO_QUICK);
    for (int i = 0; i < 8 && QApplication::focusWidget() != pQuick; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pQuick));
    press(Qt::Key_Down);
    QCOMPARE(g_nMethod, kMethodFull);
    press(Qt::Key_Down);
    QCOMPARE(g_nMethod, kMethodSequential);
    QVERIFY(On<QRadioButton>(sheet, 2, res::IDC_RADIO_SEQUENTIAL)->isChecked());
    press(Qt::Key_Up);
    QCOMPARE(g_nMethod, kMethodFull);
    press(Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 5);

    // A focused button takes Return itself: Back, to Step 3. Arriving there puts
    // the focus on the page's checked choice, so Return goes on with Next.
    for (int i = 0; i < 8 && QApplication::focusWidget() != sheet.BackButton(); ++i)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(sheet.BackButton()));
    press(Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 2);
    QCOMPARE(g_nMethod, kMethodQuick);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pQuick));
    press(Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 3);
    // Space presses a focused button: Back to Step 3, then Next again.
    for (int i = 0; i < 8 && QApplication::focusWidget() != sheet.BackButton(); ++i)
        press(Qt::Key_Tab);
    press(Qt::Key_Space);
    QCOMPARE(sheet.GetActiveIndex(), 2);
    press(Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 3);
    press(Qt::Key_Return);
    QTRY_COMPARE(sheet.GetActiveIndex(), 6);
    QCOMPARE(sheet.NextButton()->text(), QStringLiteral("&Finish"));
    // Return on the last page is Finish.
    press(Qt::Key_Return);
    QVERIFY(!sheet.isVisible());
    QCOMPARE(sheet.result(), int(QDialog::Accepted));
}

void TestWizardFlow::returnDoesNothingWhileNextIsDisabled()
{
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    Open(sheet);
    sheet.GetActivePage()->SetWizardButtons(0); // as a running test does
    QVERIFY(!sheet.NextButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 0);
    QVERIFY(sheet.isVisible());
    sheet.GetActivePage()->SetWizardButtons(PSWIZB_NEXT);
    QTest::keyClick(&sheet, Qt::Key_Return);
    QCOMPARE(sheet.GetActiveIndex(), 1);
}

void TestWizardFlow::pendingStep_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<long>("result");
    QTest::addColumn<int>("page");    // where the sheet is after completion, -1 closed
    QTest::addColumn<bool>("cancel"); // g_bCancel afterwards

    QTest::newRow("completes and moves on") << "" << 0L << 9 << false;
    QTest::newRow("completes and stays") << "" << -1L << 7 << false;
    QTest::newRow("completes inside its Next") << "inside" << 0L << 9 << false;
    QTest::newRow("cancel while pending") << "cancel" << 0L << -1 << true;
    QTest::newRow("escape while pending") << "escape" << -1L << -1 << true;
    QTest::newRow("close box while pending") << "close" << 0L << -1 << true;
}

void TestWizardFlow::pendingStep()
{
    QFETCH(QString, how);
    QFETCH(long, result);
    QFETCH(int, page);
    QFETCH(bool, cancel);

    // The seven pages, then a pending step, a page that refuses (and asks for
    // Finish while it does) and one that accepts.
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 7);
    auto* pPending = new CScriptedPage(true, PSWIZB_BACK | PSWIZB_NEXT, kWizardPending);
    auto* pRefusing = new CScriptedPage(false, PSWIZB_FINISH);
    auto* pAccepting = new CScriptedPage(true, PSWIZB_BACK | PSWIZB_NEXT);
    pPending->m_bCompleteInside = how == QLatin1String("inside");
    for (CPropertyPage* p :
         {static_cast<CPropertyPage*>(pPending), static_cast<CPropertyPage*>(pRefusing),
          static_cast<CPropertyPage*>(pAccepting)})
        sheet.AddPage(p);
    Open(sheet);
    QCOMPARE(sheet.GetActiveIndex(), 7);
    QCOMPARE(VisibleButtons(sheet), unsigned(PSWIZB_BACK | PSWIZB_NEXT));

    QTest::mouseClick(sheet.NextButton(), Qt::LeftButton);
    if (how != QLatin1String("inside"))
    {
        QVERIFY(sheet.IsStepPending());
        QCOMPARE(VisibleButtons(sheet), 0u);
        QVERIFY(sheet.CancelButton()->isEnabled());
        // Nothing reaches the running step: not Next, Back nor Return.
        QMetaObject::invokeMethod(sheet.NextButton(), "click");
        QMetaObject::invokeMethod(sheet.BackButton(), "click");
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(pPending->m_nNextCalls, 1);
        QCOMPARE(sheet.GetActiveIndex(), 7);

        if (how == QLatin1String("cancel"))
            QTest::mouseClick(sheet.CancelButton(), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else if (how == QLatin1String("close"))
            QVERIFY(!sheet.close()); // refused while the step runs
        if (cancel)
        {
            QVERIFY(g_bCancel);
            QVERIFY(sheet.isVisible()); // until the worker has stopped
            QVERIFY(!sheet.CancelButton()->isEnabled());
        }
        sheet.CompletePendingStep(result);
    }
    QVERIFY(!sheet.IsStepPending());
    QCOMPARE(pPending->m_nNextCalls, 1);
    QCOMPARE(bool(g_bCancel), cancel);
    if (page < 0)
    {
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QCOMPARE(pAccepting->m_nActivations, 0);
        return;
    }
    QVERIFY(sheet.isVisible());
    QCOMPARE(sheet.GetActiveIndex(), page);
    if (page == 9)
    {
        // The refusing page asked first; the accepting page's request decides.
        QCOMPARE(pRefusing->m_nActivations, 1);
        QCOMPARE(VisibleButtons(sheet), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
        // The running step left the focus on Cancel (the only enabled button);
        // the new page takes it back, so Return goes on rather than cancels.
        QVERIFY(QApplication::focusWidget() != sheet.CancelButton());
        // Back passes over the refusing page again.
        QTest::mouseClick(sheet.BackButton(), Qt::LeftButton);
        QCOMPARE(sheet.GetActiveIndex(), 7);
    }
    else
    {
        // Staying keeps what the page last asked for (here: nothing), until it asks again.
        QCOMPARE(VisibleButtons(sheet), 0u);
        pPending->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
        QCOMPARE(VisibleButtons(sheet), unsigned(PSWIZB_BACK | PSWIZB_NEXT));
    }
}

// Every text of the pages fits its control, at the scaling the test runs with
// (QT_SCALE_FACTOR); with OSTREVANE_SHOTS set, the pages are saved there too.
void TestWizardFlow::pagesHoldTheirTexts()
{
    CPropSheet sheet(QStringLiteral("Property Sheet"), nullptr, 0);
    g_strSummary = "-> Result of the 'Image Test' for the drive C: \r\n     Time: 0min., 45sec.  "
                   "(512MB Processed)\r\n     Transfer rate: 11.21Mb/Sec \r\n \r\n \r\n";
    Open(sheet);
    const QString strShots = qEnvironmentVariable("OSTREVANE_SHOTS");
    const QString strScale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    // Visit each page of this file's making: 1, 3, Estimation, Real test, 5,
    // and Step 3 once more as a network drive leaves it.
    struct CVisit
    {
        const char* pszName;
        const char* pszScript;
        int nPage;
    };
    const CVisit visits[] = {{"step1", "", 0},       {"step3", "N D N", 2},
                             {"estimation", "N", 3}, {"realtest", "B S1008 N", 5},
                             {"step5", "B N N", 6},  {"step3network", "B B B K D N", 2}};
    for (const auto& [pszName, pszScript, nPage] : visits)
    {
        const QString strScript = QString::fromLatin1(pszScript);
        if (!strScript.isEmpty())
            for (const QString& token : strScript.split(QLatin1Char(' ')))
                Perform(sheet, token);
        QCOMPARE(sheet.GetActiveIndex(), nPage);
        CPropertyPage* pPage = sheet.GetActivePage();
        for (QLabel* pLabel : pPage->findChildren<QLabel*>())
        {
            if (!pLabel->isVisible() || pLabel->text().isEmpty() || !pLabel->wordWrap())
                continue;
            // A line box rounds up; the last line's ink ends above it.
            QVERIFY2(pLabel->heightForWidth(pLabel->width()) <= pLabel->height() + 1,
                     qPrintable(QStringLiteral("cut: %1 needs %2 px, has %3")
                                    .arg(pLabel->text().left(30))
                                    .arg(pLabel->heightForWidth(pLabel->width()))
                                    .arg(pLabel->height())));
        }
        for (QRadioButton* pRadio : pPage->findChildren<QRadioButton*>())
        {
            const QRect text = pRadio->fontMetrics().boundingRect(
                pRadio->rect().adjusted(20, 0, 0, 0), Qt::TextWordWrap, pRadio->text());
            QVERIFY2(text.height() <= pRadio->height(),
                     qPrintable(QStringLiteral("cut: ") + pRadio->text().left(30)));
        }
        if (!strShots.isEmpty())
        {
            QDir().mkpath(strShots);
            QVERIFY(sheet.grab().save(QStringLiteral("%1/%2_%3_x%4.png")
                                          .arg(strShots)
                                          .arg(pPage->TemplateId())
                                          .arg(QLatin1String(pszName))
                                          .arg(strScale)));
        }
    }
}

QTEST_MAIN(TestWizardFlow)
#include "tst_wizardflow.moc"
