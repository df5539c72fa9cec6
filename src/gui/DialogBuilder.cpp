// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DialogBuilder.h"

#include <cmath>
#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>
#include <QAbstractButton>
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
#include <QFontMetrics>
#include <QStyle>

#include "gui/Bitmap.h"
#include "res/ResourceIds.h"

namespace ui
{

// Rounds the edges and takes the size as their difference, so controls that touch in dialog units
// touch in pixels too. At 1.5 pixels a unit, x=0 cx=1 spans 0 to 2 and x=1 cx=1 spans 2 to 3:
// widths of 2 and 1, but neither gap nor overlap.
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
    // A horizontal unit is a quarter of the average letter width, a vertical one an eighth of the
    // font height. Letters 364 pixels wide together average 7, which makes 1.75 pixels a unit; a
    // height of 16 makes 2.
    units.dPixelsX = metrics.horizontalAdvance(kAlphabet) / 52.0 / 4.0;
    units.dPixelsY = metrics.height() / 8.0;
    return units;
}

namespace
{

// The names screen readers give the controls that show no text of their own,
// where no label beside or above them names them, and what the pictures show.
struct CAccessibleText
{
    int nDialog;
    int nControl; // or the bitmap's image id, for a Bitmap
    const char* pszName;
    const char* pszDescription;
};
// QT_TRANSLATE_NOOP only marks the texts for extraction; NameControls translates them when a
// dialog is built. A null description leaves the widget's own unset.
const CAccessibleText kAccessibleTexts[] = {
    {res::IDD_VIEW, res::IDC_EVENT_LOG, QT_TRANSLATE_NOOP("Dialog", "Event log"),
     QT_TRANSLATE_NOOP("Dialog", "The reports of the tests run so far, read-only")},
    {res::IDD_PAGE2, res::IDC_DRIVE_TREE, QT_TRANSLATE_NOOP("Dialog", "Drives"),
     QT_TRANSLATE_NOOP("Dialog", "Each drive with its capacity, free space, mount point and device")},
    {res::IDD_PAGE43, res::IDC_FOLDER_TREE, QT_TRANSLATE_NOOP("Dialog", "Folders to read"),
     QT_TRANSLATE_NOOP("Dialog", "Tick the folders whose files the Full analysis reads")},
    {res::IDD_PAGE4, res::IDC_PROGRESS_ESTIMATION, QT_TRANSLATE_NOOP("Dialog", "Progress of the test"),
     nullptr},
    {res::IDD_PAGE42, res::IDC_PROGRESS, QT_TRANSLATE_NOOP("Dialog", "Progress of the test"), nullptr},
    {res::IDD_PAGE43, res::IDC_PROGRESS_REAL, QT_TRANSLATE_NOOP("Dialog", "Progress of the test"),
     nullptr},
    {res::IDD_PAGE5, res::IDC_SUMMARY, QT_TRANSLATE_NOOP("Dialog", "Result of the test"), nullptr},
    {res::IDD_PAGE1, res::IDB_WELCOME, QT_TRANSLATE_NOOP("Dialog", "Disks feeding a tape drive"),
     nullptr},
    {res::IDD_PAGE1, res::IDB_LOGO, QT_TRANSLATE_NOOP("Dialog", "Ostrevane"), nullptr},
    {res::IDD_PAGE3, res::IDB_METHODS,
     QT_TRANSLATE_NOOP("Dialog", "Backup simulations: file by file, the most common, and sequential"),
     nullptr},
    {res::IDD_PAGE5, res::IDB_RESULTS_SENTENCE,
     QT_TRANSLATE_NOOP("Dialog", "You can now check the average transfer rate of your system "
                                 "against the typical transfer rate of your tape technology to "
                                 "know if your system can use the maximum of your tape drive "
                                 "performance."),
     nullptr},
    {res::IDD_PAGE5, res::IDB_TAPE_TABLE,
     QT_TRANSLATE_NOOP("Dialog", "Typical transfer rate from disk to tape"),
     QT_TRANSLATE_NOOP("Dialog", "Travan TR-3 0.5 MB/s, DDS-3 1.1 MB/s, DLT 4000 1.5 MB/s, "
                                 "DDS-4 2.4 MB/s, AIT-1 3 MB/s, DLT 7000 5 MB/s, AIT-2 6 MB/s, "
                                 "SDLT 220 11 MB/s, LTO-1 15 MB/s")},
};

// Returns the first entry that matches both the dialog and the control, or null when the table has
// none. The dialog is part of the key, so one control id can be named differently in two dialogs.
const CAccessibleText* AccessibleTextOf(int nDialog, const ControlTemplate& c)
{
    const int nKey = c.kind == ControlKind::Bitmap ? c.nImage : c.nId;
    for (const CAccessibleText& t : kAccessibleTexts)
        if (t.nDialog == nDialog && t.nControl == nKey)
            return &t;
    return nullptr;
}

// The label that names a control without text: a static with text ending just
// left of it on its row, else the nearest one just above it.
int LabelIndexOf(const DialogTemplate& dlg, std::size_t nControl)
{
    const ControlTemplate& c = dlg.controls[nControl];
    // The starting gap is larger than any gap accepted below, so the first candidate is taken.
    int nBest = -1, nBestGap = 1 << 30;
    bool bBestLeft = false;
    for (std::size_t i = 0; i < dlg.controls.size(); ++i)
    {
        const ControlTemplate& l = dlg.controls[i];
        if (i == nControl || l.kind != ControlKind::Static || !l.pszText || !(l.nStyle & kVisible) ||
            !(c.nStyle & kVisible))
            continue;
        // The two boxes share a row when their vertical extents overlap at all; equal tops aren't
        // needed.
        const bool bSameRow = l.y < c.y + c.cy && c.y < l.y + l.cy;
        // In dialog units, the label may reach up to 4 into the control and end at most 12 before
        // it. A label with x=10 and cx=40 ends at 50: a control at 47 or 62 accepts it, one at 63
        // does not.
        const bool bLeft = bSameRow && l.x + l.cx <= c.x + 4 && c.x - (l.x + l.cx) <= 12;
        // Above, the label may reach 2 units into the control and end at most 12 over it, and the
        // two must overlap horizontally, so that a label of a neighbouring column isn't taken.
        const bool bAbove = !bSameRow && l.y + l.cy <= c.y + 2 && c.y - (l.y + l.cy) <= 12 &&
                            l.x < c.x + c.cx && c.x < l.x + l.cx;
        if (!bLeft && !bAbove)
            continue;
        const int nGap = bLeft ? c.x - (l.x + l.cx) : c.y - (l.y + l.cy);
        // A label on the left beats one above whatever their gaps; within the same kind the
        // smaller gap wins, and on a tie the one earlier in the template stays.
        if ((bLeft && !bBestLeft) || (bLeft == bBestLeft && nGap < nBestGap))
        {
            nBest = static_cast<int>(i);
            nBestGap = nGap;
            bBestLeft = bLeft;
        }
    }
    return nBest;
}

// A label's text as a name: no mnemonic mark, no closing colon.
QString NameFromLabel(QString strText)
{
    // Drops each ampersand that no other follows, so a doubled one leaves a single literal one:
    // "Save && &close:" becomes "Save & close:", and the loop below takes the colon off.
    strText.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    strText = strText.simplified();
    while (strText.endsWith(QLatin1Char(':')))
        strText.chop(1);
    return strText.trimmed();
}

// Names and buddies for the controls of one built dialog.
void NameControls(const DialogTemplate& dlg, const std::vector<QWidget*>& widgets)
{
    // Relies on widgets[i] belonging to dlg.controls[i], with null for a control that wasn't
    // created.
    for (std::size_t i = 0; i < dlg.controls.size(); ++i)
    {
        const ControlTemplate& c = dlg.controls[i];
        QWidget* w = widgets[i];
        if (!w)
            continue;
        // The table comes before the labels: a name set here is kept by the isEmpty() test at the
        // end of the loop, though the label still becomes the control's buddy.
        if (const CAccessibleText* t = AccessibleTextOf(dlg.nId, c))
        {
            w->setAccessibleName(QCoreApplication::translate("Dialog", t->pszName));
            if (t->pszDescription)
                w->setAccessibleDescription(QCoreApplication::translate("Dialog", t->pszDescription));
        }
        const bool bTextless = c.kind == ControlKind::Edit || c.kind == ControlKind::TreeView ||
                               c.kind == ControlKind::ProgressBar ||
                               (c.kind == ControlKind::Static && !c.pszText);
        if (!bTextless)
            continue;
        const int nLabel = LabelIndexOf(dlg, i);
        if (nLabel < 0)
            continue;
        auto* pLabel = qobject_cast<QLabel*>(widgets[static_cast<std::size_t>(nLabel)]);
        if (!pLabel)
            continue;
        // As a buddy, the control gets the focus when the label's mnemonic is pressed. A textless
        // static has no use for that and takes only the name.
        if (c.kind != ControlKind::Static)
            pLabel->setBuddy(w);
        if (w->accessibleName().isEmpty())
            w->setAccessibleName(NameFromLabel(pLabel->text()));
    }
}

// A check box's or radio button's text broken into lines of at most nWidth
// pixels at the blanks, as a multi-line button of the designed dialogs wraps.
QString Wrapped(const QString& strText, const QFontMetrics& metrics, int nWidth)
{
    QStringList out;
    // Line breaks already in the text are kept; each line is wrapped on its own.
    for (const QString& strLine : strText.split(QLatin1Char('\n')))
    {
        QString strCurrent;
        for (const QString& strWord : strLine.split(QLatin1Char(' ')))
        {
            const QString strTry = strCurrent.isEmpty() ? strWord : strCurrent + ' ' + strWord;
            // A word is put on the current line unless that makes it too wide. A word wider than
            // nWidth by itself still gets a line, since an empty line takes any word; the caller
            // then finds the button's size hint too wide.
            if (!strCurrent.isEmpty() && metrics.horizontalAdvance(strTry) > nWidth)
            {
                out << strCurrent;
                strCurrent = strWord;
            }
            else
                strCurrent = strTry;
        }
        out << strCurrent;
    }
    return out.join(QLatin1Char('\n'));
}

// Whether a control's text fits its box in its font; a multi-line button's
// text is wrapped to its width on the way.
bool FitsItsBox(QWidget* w, const QString& strText)
{
    QString strPlain = strText;
    // The mnemonic mark takes no room on screen, so it is left out of the widths measured below.
    strPlain.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QFontMetrics metrics(w->font());
    if (auto* label = qobject_cast<QLabel*>(w))
    {
        const QRect box = label->contentsRect();
        if (label->wordWrap())
            return label->heightForWidth(box.width()) <= box.height() + 1;
        // The rectangle is far larger than any text, so only the text's own line breaks count and
        // the result is its natural size. The extra pixel allowed absorbs rounding.
        const QRect needed = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, strPlain);
        return needed.width() <= box.width() + 1 && needed.height() <= box.height() + 1;
    }
    // Must come before the QAbstractButton case, which a push button would match as well and have
    // its text wrapped there. The 6 pixels are room kept beside the text.
    if (auto* button = qobject_cast<QPushButton*>(w))
        return metrics.horizontalAdvance(strPlain) + 6 <= button->width();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
    {
        // The width the text can't use: the indicator, its spacing and 4 pixels more.
        const int nIndicator = button->style()->pixelMetric(
                                   qobject_cast<QRadioButton*>(w) ? QStyle::PM_ExclusiveIndicatorWidth
                                                                  : QStyle::PM_IndicatorWidth,
                                   nullptr, button) +
                               button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing,
                                                            nullptr, button) +
                               4;
        if (button->property(kWrapsTextProperty).toBool())
        {
            // It wraps its text itself when it paints.
            const QRect needed = metrics.boundingRect(
                QRect(0, 0, button->width() - nIndicator, 100000),
                Qt::TextWordWrap | Qt::TextShowMnemonic, strText);
            return needed.height() <= button->height() + 1;
        }
        // Wraps from the full original text on each call, so that a smaller font gets fresh line
        // breaks instead of keeping those made for a larger one.
        button->setText(Wrapped(strText, metrics, button->width() - nIndicator));
        const QSize hint = button->sizeHint();
        return hint.width() <= button->width() + 1 && hint.height() <= button->height() + 1;
    }
    // Other kinds of widget, such as edits and group boxes, count as fitting and keep their font.
    return true;
}

// A text longer than its box (a translation, or a narrow font) is shown in
// a smaller font, down to about 60 % of the dialog's, rather than cut off.
// Measured when the control is first shown, in the font and style it has
// then.
class CTextFitter final : public QObject
{
public:
    // As a child of the widget it watches, the fitter is freed with it even if the widget is never
    // shown.
    CTextFitter(QWidget* w, QString strText) : QObject(w), m_strText(std::move(strText))
    {
        w->installEventFilter(this);
    }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Show)
        {
            auto* w = static_cast<QWidget*>(pWatched);
            // One fitting per fitter: later Show events no longer come here.
            w->removeEventFilter(this);
            // Each step takes 7 % off, and seven steps leave 0.93^7, about 0.60: 10 points go down
            // to about 6.0. The loop ends as soon as the text fits. The font has to be sized in
            // points, because pointSizeF() is -1 for one sized in pixels.
            for (int nStep = 0; nStep < 7 && !FitsItsBox(w, m_strText); ++nStep)
            {
                QFont font = w->font();
                font.setPointSizeF(font.pointSizeF() * 0.93);
                w->setFont(font);
            }
            // Deletion is put off to the event loop because the object is still running its own
            // event filter.
            deleteLater();
        }
        // The event is only observed; the widget still has to receive it.
        return false;
    }

private:
    QString m_strText;
};

} // namespace

// The fitter acts on the next Show event, so call this before the widget is shown. strText is the
// whole text with its mnemonic marks, since check boxes and radio buttons are given it again,
// wrapped.
void FitText(QWidget* w, const QString& strText)
{
    if (!strText.isEmpty())
        new CTextFitter(w, strText);
}

namespace
{

// Makes the widget for one template control as a direct child of pHost, whose font it inherits.
// Position, object name, focus and visibility are left to BuildDialog.
QWidget* CreateControl(const ControlTemplate& c, QWidget* pHost)
{
    const QString text = TemplateText(c.pszText);
    switch (c.kind)
    {
    case ControlKind::Static:
    {
        auto* label = new QLabel(text, pHost);
        // Keeps a text that looks like markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(!(c.nStyle & kNoWrap));
        // Centring wins when a style carries both flags.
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
        // Exclusiveness works among buttons of one parent. All controls are children of the host,
        // group boxes included, so the radio buttons of a dialog form a single group.
        radio->setAutoExclusive(true);
        return radio;
    }
    case ControlKind::CheckBox:
        return new QCheckBox(text, pHost);
    case ControlKind::ProgressBar:
    {
        auto* bar = new QProgressBar(pHost);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::TreeView:
    {
        auto* tree = new QTreeView(pHost);
        tree->setHeaderHidden(true);
        // Lets the view measure one row and use its height for all, which holds only while the
        // model's rows are equally high.
        tree->setUniformRowHeights(true);
        tree->setRootIsDecorated(c.nStyle & kLinesAtRoot);
        tree->setFrameShape((c.nStyle & kBorder) ? QFrame::StyledPanel : QFrame::NoFrame);
        tree->setDragEnabled(false);
        return tree;
    }
    case ControlKind::GroupBox:
        // The group box is just a frame: the controls drawn inside it are its siblings, not its
        // children.
        return new QGroupBox(text, pHost);
    }
    return nullptr;
}

} // namespace

QSize BuildDialog(const DialogTemplate& dlg, QWidget* pHost)
{
    // The host gets the font before any control exists, and the units are measured from that same
    // font, so boxes and text scale together.
    const QFont font = TemplateFont(dlg);
    pHost->setFont(font);
    const DialogUnits units = DialogUnitsFor(font);
    int nAnonymous = 0;
    std::vector<QWidget*> widgets;
    for (const ControlTemplate& c : dlg.controls)
    {
        QWidget* w = CreateControl(c, pHost);
        // Added even when null, to keep the indexes in step with dlg.controls for NameControls.
        widgets.push_back(w);
        if (!w)
            continue;
        // Controls without an id are numbered in template order, static_1, static_2 and so on; the
        // others get the name that FindControl looks up.
        w->setObjectName(c.nId == kNoId ? QStringLiteral("static_%1").arg(++nAnonymous)
                                        : ControlName(c.nId));
        w->setGeometry(units.ToPixels(c.x, c.y, c.cx, c.cy));
        FitText(w, TemplateText(c.pszText));
        // Radio buttons stay focusable without the tab stop flag. Statics and bitmaps keep their
        // default policy; whatever else lacks the flag is taken out of focus handling.
        const bool bFocusable = (c.nStyle & kTabStop) || c.kind == ControlKind::RadioButton;
        if (!bFocusable && c.kind != ControlKind::Static && c.kind != ControlKind::Bitmap)
            w->setFocusPolicy(Qt::NoFocus);
        // Comes after the geometry and FitText: if the host is already visible, this sends the
        // Show event at once, and the fitter needs its filter installed and the final box by then.
        w->setVisible(c.nStyle & kVisible);
    }
    // Waits until all widgets exist, because a label may stand after its control in the template.
    NameControls(dlg, widgets);
    const QSize size = units.ToPixels(dlg.cx, dlg.cy);
    pHost->setFixedSize(size);
    return size;
}

// Translates at the time of the call, so the translators must be installed before a dialog is
// built. A text without a translation comes back as it is, and null gives an empty string.
QString TemplateText(const char* pszText)
{
    // The templates' texts are their own source strings of the translation.
    return pszText ? QCoreApplication::translate("Dialog", pszText) : QString();
}

// Searches the host's descendants for the object name set by BuildDialog. The result is null for a
// null host or an id the dialog lacks, so callers have to check it.
QWidget* FindControl(const QWidget* pHost, int nId)
{
    return pHost ? pHost->findChild<QWidget*>(ControlName(nId)) : nullptr;
}

} // namespace ui
