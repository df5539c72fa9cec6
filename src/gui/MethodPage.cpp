// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MethodPage.h"

#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "gui/DialogBuilder.h"
#include "gui/Prompts.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"

namespace
{

// A radio button whose text wraps within its rectangle, vertically centred
// beside the indicator, as the design's multi-line buttons show it. The whole
// rectangle takes clicks.
class CMultiLineRadioButton : public QRadioButton
{
public:
    using QRadioButton::QRadioButton;

protected:
    // The base class takes its click area from the style, which knows nothing of the wrapped
    // layout painted below.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // The copy gets the small indicator rectangle, while opt keeps the whole button for the
        // later style queries.
        QStyleOptionButton indicator = opt;
        indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &opt, this);
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

        const int nSpacing = style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &opt, this);
        // QRect::right() is the last pixel inside, hence the + 1: an indicator 13 wide at x 0 ends
        // at 12, and with a spacing of 6 the text starts at 19.
        const QRect textArea = rect().adjusted(indicator.rect.right() + 1 + nSpacing, 0, 0, 0);
        const int nFlags =
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
        painter.drawItemText(textArea, nFlags, opt.palette, isEnabled(), text(),
                             QPalette::WindowText);
        // The focus frame appears only when the focus is being moved by keyboard, not after a
        // mouse click.
        if ((opt.state & QStyle::State_HasFocus) && (opt.state & QStyle::State_KeyboardFocusChange))
        {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            // Measured with the flags the text was drawn with, so the frame surrounds the wrapped
            // lines rather than the whole text area.
            focus.rect = fontMetrics().boundingRect(textArea, nFlags, text()).adjusted(-1, 0, 1, 0);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }
};

// Puts a wrapping button in the place of the built one, same id, text,
// rectangle and state.
QRadioButton* MakeMultiLine(QWidget* pPage, int nId)
{
    // Null when the control is missing or is no radio button; the constructor checks for that
    // before it connects anything.
    auto* pBuilt = qobject_cast<QRadioButton*>(ui::FindControl(pPage, nId));
    if (!pBuilt)
        return nullptr;
    auto* pButton = new CMultiLineRadioButton(pBuilt->text(), pPage);
    pButton->setObjectName(pBuilt->objectName());
    pButton->setGeometry(pBuilt->geometry());
    pButton->setAutoExclusive(pBuilt->autoExclusive());
    // The page is not on screen yet, so isVisible() would answer false for every control;
    // isVisibleTo() tells whether the button would show along with its page.
    pButton->setVisible(pBuilt->isVisibleTo(pPage));
    pButton->setProperty(ui::kWrapsTextProperty, true);
    ui::FitText(pButton, pButton->text());
    // Until here two children of the page carry the same object name; deleting the built button
    // leaves it to the replacement alone.
    delete pBuilt;
    return pButton;
}

} // namespace

CperfPage3::CperfPage3(QWidget* pParent) : CPropertyPage(res::IDD_PAGE3, pParent)
{
    g_nMethod = kMethodNone;
    QRadioButton* pQuick = MakeMultiLine(this, res::IDC_RADIO_QUICK);
    QRadioButton* pFull = MakeMultiLine(this, res::IDC_RADIO_FULL);
    QRadioButton* pSequential = MakeMultiLine(this, res::IDC_RADIO_SEQUENTIAL);
    if (!pQuick || !pFull || !pSequential)
        return;
    // The replacements were created after the page's other controls and so joined the end of the
    // focus chain one by one; these calls fix their order among themselves.
    setTabOrder(pQuick, pFull);
    setTabOrder(pFull, pSequential);
    // clicked, unlike toggled, is not emitted by setChecked(), so these slots run for the
    // operator's choice only and OnSetActive must set g_nMethod itself.
    connect(pQuick, &QRadioButton::clicked, this, &CperfPage3::OnRadioQuick);
    connect(pFull, &QRadioButton::clicked, this, &CperfPage3::OnRadioFull);
    connect(pSequential, &QRadioButton::clicked, this, &CperfPage3::OnRadioSequential);
}

// Each branch sets the checked button and g_nMethod together; changing one without the other would
// run a different method from the one shown.
bool CperfPage3::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    auto* pQuick = ControlAs<QRadioButton>(res::IDC_RADIO_QUICK);
    auto* pFull = ControlAs<QRadioButton>(res::IDC_RADIO_FULL);
    auto* pSequential = ControlAs<QRadioButton>(res::IDC_RADIO_SEQUENTIAL);
    if (g_bShowNetworkDrives == 1)
    {
        // A mapped network drive has no raw device: only the full analysis,
        // which reads files, can run on it.
        pQuick->setEnabled(false);
        pSequential->setEnabled(false);
        pFull->setChecked(true);
        g_nMethod = kMethodFull;
    }
    else
    {
        // Every arrival proposes the quick analysis again.
        pQuick->setEnabled(true);
        pQuick->setChecked(true); // clears the other two
        pSequential->setEnabled(true);
        g_nMethod = kMethodQuick;
    }
    return CPropertyPage::OnSetActive();
}

// Answers -1 to stay on the page while no method is set; otherwise the base class decides.
// OnSetActive has already proposed a method by the time the page is shown.
long CperfPage3::OnWizardNext()
{
    if (g_nMethod == kMethodNone)
    {
        ui::MessageBox(this, tr("You must select a method first."), QString(),
                       ui::kMbOk);
        return -1;
    }
    return CPropertyPage::OnWizardNext();
}

void CperfPage3::OnRadioSequential()
{
    g_nMethod = kMethodSequential;
}
void CperfPage3::OnRadioQuick()
{
    g_nMethod = kMethodQuick;
}
void CperfPage3::OnRadioFull()
{
    g_nMethod = kMethodFull;
}
