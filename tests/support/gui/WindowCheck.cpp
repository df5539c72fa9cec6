// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/WindowCheck.h"

#include <QApplication>
#include <QStringList>
#include <QtTest>
#include <QWidget>

namespace testsupport
{

void VerifyNoWindowLeft(LeftWindows which)
{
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

} // namespace testsupport
