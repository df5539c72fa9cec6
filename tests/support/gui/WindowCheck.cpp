// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/WindowCheck.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QtTest>
#include <QWidget>

namespace testsupport
{

void VerifyNoWindowLeft(LeftWindows which)
{
    // Collects the list afresh on each call, because QTRY_VERIFY2 repeats its condition while
    // events run and a window that closes meanwhile must drop out.
    const auto left = [which]
    {
        QStringList names;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (which == LeftWindows::Any || w->isVisible())
                names << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                             w->windowTitle();
        return names;
    };
    QTRY_VERIFY2(left().isEmpty(),
                 qPrintable(QStringLiteral("a test left a window open: ") + left().join(", ")));
}

void WhenShown(const std::function<bool(QWidget*)>& match,
               const std::function<void(QWidget*)>& act)
{
    // Owned by the application, so the timer outlives this call and keeps polling until a match
    // comes. The [=] below copies match and act, which may be temporaries of the caller.
    auto* pTimer = new QTimer(qApp);
    pTimer->setInterval(10);
    QObject::connect(pTimer, &QTimer::timeout, [=]
    {
        for (QWidget* p : QApplication::topLevelWidgets())
            if (p->isVisible() && match(p))
            {
                // Stopped before act runs, so act is called at most once even if it opens an event
                // loop of its own.
                pTimer->stop();
                pTimer->deleteLater();
                act(p);
                return;
            }
    });
    pTimer->start();
}

} // namespace testsupport
