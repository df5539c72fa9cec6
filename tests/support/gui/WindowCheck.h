// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The widget tests' leak check, called from each cleanup(): a test must close
// every window it opened. It waits a little first, since a window closed from
// its own event loop (a modal sheet, a message box) can take a turn of the
// loop to go. And a way to act on a modal dialog once it is shown.

#include <functional>

class QWidget;

namespace testsupport
{

// Calls act on the first visible top-level widget that passes match, as
// soon as one is shown (a modal dialog's own loop runs the timer).
void WhenShown(const std::function<bool(QWidget*)>& match,
               const std::function<void(QWidget*)>& act);

enum class LeftWindows
{
    Shown, // a top-level window still on screen is left open
    Any,   // any top-level widget still there is, shown or hidden
};

// Fails the running test, naming each window by class and title, when a
// window of that kind is still there.
void VerifyNoWindowLeft(LeftWindows which = LeftWindows::Shown);

} // namespace testsupport
