// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns a dialog template into Qt widgets. Dialog units are converted with the
// template font's own metrics, as the designed dialogs expect: a horizontal unit
// is a quarter of the font's average character width, a vertical unit an eighth
// of its height. So a page keeps its proportions with any desktop font and at
// any scaling. Every control gets its id as object name; hidden controls are
// created and hidden.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "res/DialogTemplate.h"

namespace ui
{

struct DialogUnits
{
    double dPixelsX = 1.5; // pixels per horizontal dialog unit
    double dPixelsY = 1.625;
    QRect ToPixels(int x, int y, int cx, int cy) const;
    QSize ToPixels(int cx, int cy) const;
};

QFont TemplateFont(const DialogTemplate& dlg);
DialogUnits DialogUnitsFor(const QFont& font);

// Creates the template's controls as children of pHost, gives pHost the
// template's font and fixed size, and answers that size in pixels.
QSize BuildDialog(const DialogTemplate& dlg, QWidget* pHost);

// A template's text as shown: its translation ("Dialog" context), or itself.
QString TemplateText(const char* pszText);

// Shows strText in a smaller font, when the control is first shown, where it
// would not fit its box (a longer translation): the builder does it for the
// templates' controls, a page for a control it puts in the place of one.
void FitText(QWidget* w, const QString& strText);
// A button with this property set wraps its text itself (it is measured so).
inline constexpr char kWrapsTextProperty[] = "ostrevaneWrapsText";

// The control with that id below pHost, or nullptr.
QWidget* FindControl(const QWidget* pHost, int nId);
template <class T> T* Control(const QWidget* pHost, int nId)
{
    return qobject_cast<T*>(FindControl(pHost, nId));
}

// Object name of a control: its id in decimal.
inline QString ControlName(int nId)
{
    return QString::number(nId);
}

} // namespace ui
