// SPDX-License-Identifier: GPL-3.0-or-later
// The program's window as an operator meets it: the wizard opens by itself
// once, and again from the menu.
#include <QAction>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "EndToEndHarness.h"
#include "gui/MainFrame.h"
#include "gui/PropSheet.h"
#include "gui/QuorvelView.h"
#include "res/ResourceIds.h"
#include "support/gui/UiScript.h"

using namespace testsupport;

class TestEndToEnd : public CEndToEndHarness
{
    Q_OBJECT

private slots:
    void wizardOpensByItselfOnce()
    {
        CMainFrame frame;
        CUiScript script;
        script.Then(
            "the wizard opens on Step 1", [] { return OnPage(0); },
            []
            {
                QCOMPARE(Sheet()->windowTitle(), QStringLiteral("Step 1"));
                QVERIFY(Sheet()->NextButton()->isEnabled());
                QVERIFY(!Sheet()->BackButton()->isEnabled());
                Click(Sheet()->CancelButton());
            });
        script.Start();
        frame.show();
        QTRY_VERIFY_WITH_TIMEOUT(script.Done() || script.Failed(), 30000);
        QVERIFY2(!script.Failed(), qPrintable(script.Failure()));
        QTRY_VERIFY(!Sheet());

        // Drawing again or moving the mouse over the log does not open it again.
        QPlainTextEdit* pLog = frame.View()->EventLog();
        QTest::mouseMove(pLog->viewport(), QPoint(20, 20));
        QTest::mouseMove(pLog->viewport(), QPoint(60, 40));
        frame.View()->repaint();
        pLog->viewport()->repaint();
        QTest::qWait(300);
        QVERIFY(!Sheet());
        QVERIFY(pLog->toPlainText().isEmpty());

        // The menu starts it at any time.
        CUiScript again;
        again.Then(
            "the menu opens the wizard", [] { return OnPage(0); },
            [] { Click(Sheet()->CancelButton()); });
        again.Start();
        QMetaObject::invokeMethod(frame.Command(res::ID_START_WIZARD), &QAction::trigger,
                                  Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(again.Done() || again.Failed(), 30000);
        QVERIFY2(!again.Failed(), qPrintable(again.Failure()));
        QTRY_VERIFY(!Sheet());
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e_wizard.moc"
