// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the end-to-end tests share: the wizard sheet on screen, where it is,
// and a click on a button that must be there and enabled, and the leak check
// after each case.
#include <QAbstractButton>
#include <QApplication>
#include <QObject>
#include <QTest>

#include "gui/PropSheet.h"
#include "gui/SharedState.h"
#include "support/gui/WindowCheck.h"

inline CPropSheet* Sheet()
{
    return qobject_cast<CPropSheet*>(QApplication::activeModalWidget());
}

inline bool OnPage(int nIndex)
{
    CPropSheet* pSheet = Sheet();
    return pSheet && pSheet->isVisible() && pSheet->GetActiveIndex() == nIndex;
}

inline void Click(QAbstractButton* pButton)
{
    QVERIFY(pButton);
    QVERIFY(pButton->isEnabled());
    QTest::mouseClick(pButton, Qt::LeftButton);
}

class CEndToEndHarness : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        g_strEventLog.clear();
        testsupport::VerifyNoWindowLeft();
    }
};
