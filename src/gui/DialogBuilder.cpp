/*
 * Builds the child widgets of a dialog from its template. BuildDialog sets the template's font on
 * the host, measures that same font to get the pixels per dialog unit, and then creates, names,
 * places and shows or hides one control after another. Text and rectangles fit together only while
 * both come from one font. FindControl later relies on the object names given here.
 */
#include "gui/DialogBuilder.h"

#include <cmath>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

#include "gui/Bitmap.h"

namespace ui
{

// Rounds the edges and not the width, so controls that touch in dialog units also touch in pixels.
// At 1.5 pixels per unit, x 1 with cx 1 spans 2 to 3, and x 2 with cx 1 spans 3 to 5: the widths
// differ, but there is no gap or overlap.
QRect DialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    const int left = static_cast<int>(std::lround(x * dPixelsX));
    const int top = static_cast<int>(std::lround(y * dPixelsY));
    const int right = static_cast<int>(std::lround((x + cx) * dPixelsX));
    const int bottom = static_cast<int>(std::lround((y + cy) * dPixelsY));
    return QRect(left, top, right - left, bottom - top);
}

QSize DialogUnits::ToPixels(int cx, int cy) const
{
    return ToPixels(0, 0, cx, cy).size();
}

QFont TemplateFont(const DialogTemplate& dlg)
{
    QFont font;
    // The designed face first; where it is missing, a face of the same width class.
    font.setFamilies({QString::fromLatin1(dlg.pszFontFace), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(dlg.nPointSize);
    return font;
}

DialogUnits DialogUnitsFor(const QFont& font)
{
    // The average width over the 52 letters, as the dialog manager measures it.
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetricsF metrics(font);
    DialogUnits units;
    // An alphabet 312 pixels wide averages 6 pixels a letter, which makes 1.5 pixels per
    // horizontal unit; a height of 13 makes 1.625 per vertical unit.
    units.dPixelsX = metrics.horizontalAdvance(kAlphabet) / 52.0 / 4.0;
    units.dPixelsY = metrics.height() / 8.0;
    return units;
}

namespace
{

// The host owns the new widget as its parent. Template text is read as Latin-1, one byte per
// character, so UTF-8 text there would come out garbled.
QWidget* CreateControl(const ControlTemplate& c, QWidget* pHost)
{
    const QString text = c.pszText ? QString::fromLatin1(c.pszText) : QString();
    switch (c.kind)
    {
    case ControlKind::Static:
    {
        auto* label = new QLabel(text, pHost);
        // Without this QLabel guesses the format, and text that looks like markup would lose its
        // tags.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!(c.nStyle & kNoWrap));
        // Centring wins when a template sets both alignment bits.
        const Qt::Alignment horizontal = (c.nStyle & kCenter)  ? Qt::AlignHCenter
                                         : (c.nStyle & kRight) ? Qt::AlignRight
                                                               : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignTop);
        return label;
    }
    case ControlKind::Bitmap:
        return new CBitmapControl(c.nImage, pHost);
    case ControlKind::Edit:
    {
        if (c.nStyle & kMultiLine)
        {
            auto* edit = new QPlainTextEdit(pHost);
            edit->setPlainText(text);
            edit->setReadOnly(c.nStyle & kReadOnly);
            edit->setFrameShape((c.nStyle & kBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
            edit->setVerticalScrollBarPolicy((c.nStyle & kVScroll) ? Qt::ScrollBarAlwaysOn
                                                                   : Qt::ScrollBarAlwaysOff);
            edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // Automatic horizontal scrolling in a multi-line edit means no wrapping.
            edit->setLineWrapMode((c.nStyle & kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                            : QPlainTextEdit::WidgetWidth);
            return edit;
        }
        auto* edit = new QLineEdit(text, pHost);
        edit->setFrame(c.nStyle & kBorder);
        edit->setReadOnly(c.nStyle & kReadOnly);
        return edit;
    }
    case ControlKind::PushButton:
        return new QPushButton(text, pHost);
    case ControlKind::RadioButton:
    {
        auto* radio = new QRadioButton(text, pHost);
        // Qt lets auto-exclusive buttons with the same parent switch each other off, so the choice
        // of host decides which ones belong together.
        radio->setAutoExclusive(true);
        return radio;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, pHost);
    case ControlKind::ProgressBar:
    {
        auto* bar = new QProgressBar(pHost);
        bar->setTextVisible(false);
        // The bar counts in percent; whoever updates it passes 0 to 100.
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::TreeView:
    {
        auto* tree = new QTreeView(pHost);
        tree->setHeaderHidden(true);
        // Lets the view measure one row for all, which holds only while the rows are equally high.
        tree->setUniformRowHeights(true);
        tree->setRootIsDecorated(c.nStyle & kLinesAtRoot);
        tree->setFrameShape((c.nStyle & kBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
        tree->setDragEnabled(false);
        return tree;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text, pHost);
    }
    return nullptr;
}

} // namespace

QSize BuildDialog(const DialogTemplate& dlg, QWidget* pHost)
{
    const QFont font = TemplateFont(dlg);
    pHost->setFont(font);
    const DialogUnits units = DialogUnitsFor(font);
    int nAnonymous = 0;
    // Template order matters: Qt's default tab order follows the creation of the widgets, and
    // later siblings lie on top of earlier ones.
    for (const ControlTemplate& c : dlg.controls)
    {
        QWidget* w = CreateControl(c, pHost);
        if (!w)
            continue;
        // Controls without an id are numbered static_1, static_2 and so on, so their names cannot
        // clash with the decimal names that FindControl looks up.
        w->setObjectName(c.nId == kNoId ? QStringLiteral("static_%1").arg(++nAnonymous)
                                        : ControlName(c.nId));
        w->setGeometry(units.ToPixels(c.x, c.y, c.cx, c.cy));
        // Radio buttons keep their focus policy even without the tab stop style, so the keyboard
        // can still reach them. Statics and bitmaps keep Qt's default, which takes no focus.
        const bool bFocusable = (c.nStyle & kTabStop) || c.kind == ControlKind::RadioButton;
        if (!bFocusable && c.kind != ControlKind::Static && c.kind != ControlKind::Bitmap)
            w->setFocusPolicy(Qt::NoFocus);
        // An explicit hide matters: a child merely left alone would appear together with its host.
        w->setVisible(c.nStyle & kVisible);
    }
    const QSize size = units.ToPixels(dlg.cx, dlg.cy);
    pHost->setFixedSize(size);
    return size;
}

QWidget* FindControl(const QWidget* pHost, int nId)
{
    // Searches all levels below the host, so an id must be unique there, nested dialogs included.
    return pHost ? pHost->findChild<QWidget*>(ControlName(nId)) : nullptr;
}

} // namespace ui
