// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PropSheet.h"

#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "gui/DialogBuilder.h"
#include "gui/DrivePage.h"
#include "gui/EstimationPage.h"
#include "gui/ImagePage.h"
#include "gui/MeasureRunner.h"
#include "gui/MethodPage.h"
#include "gui/RealPage.h"
#include "gui/ResultsPage.h"
#include "gui/SharedState.h"
#include "gui/WelcomePage.h"
#include "res/ResourceIds.h"

namespace
{
// Sheet metrics in dialog units, as a wizard-mode sheet lays itself out.
constexpr int kMargin = 7;
constexpr int kLineGap = 4; // page to etched line
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kCancelGap = 7; // Next to Cancel

} // namespace

// nFirstPage is only stored here: no page is initialised or activated until showEvent.
CPropSheet::CPropSheet(const QString& strCaption, QWidget* pParent, int nFirstPage)
    : QDialog(pParent), m_nFirstPage(nFirstPage)
{
    setWindowTitle(strCaption);
    // The font must be in place before AddPage runs, because LayOut converts dialog units to
    // pixels with it.
    if (const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(res::IDD_PAGE1))
        setFont(ui::TemplateFont(*pTemplate));
    // A new run of the wizard starts without a cancel request.
    g_bCancel = false;

    m_pStack = new QStackedWidget(this);
    m_pLine = new QFrame(this);
    m_pLine->setFrameShape(QFrame::HLine);
    m_pLine->setFrameShadow(QFrame::Sunken);
    m_pBack = new QPushButton(tr("< &Back"), this);
    m_pNext = new QPushButton(tr("&Next >"), this);
    m_pCancel = new QPushButton(tr("Cancel"), this);
    m_pNext->setDefault(true);
    connect(m_pBack, &QPushButton::clicked, this, &CPropSheet::PressBack);
    connect(m_pNext, &QPushButton::clicked, this, &CPropSheet::PressNext);
    connect(m_pCancel, &QPushButton::clicked, this, &CPropSheet::reject);

    // The pages are made without a parent; AddPage puts them into the stack, which becomes their
    // parent. The order of the list below fixes the page indexes, not the order of the members.
    m_page1 = new CperfPage1;
    m_page2 = new CperfPage2;
    m_page3 = new CperfPage3;
    m_page4 = new CperfPage4;
    m_page42 = new CperfPage42;
    m_page43 = new CperfPage43;
    m_page5 = new CperfPage5;
    for (CPropertyPage* pPage : std::initializer_list<CPropertyPage*>{
             m_page1, m_page2, m_page3, m_page4, m_page42, m_page43, m_page5})
        AddPage(pPage);
    // No page has asked for buttons yet, so this leaves Back and Next disabled and Cancel enabled.
    UpdateButtons();
}

// Deleting a page also takes it out of its parent, so the stack, destroyed later as a child of the
// sheet, does not delete it a second time.
CPropSheet::~CPropSheet()
{
    // Pages go in the reverse order of their construction.
    for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it)
        delete *it;
    m_pages.clear();
}

// Affects the title alone: without it the caption given to the constructor stays. Call it before
// the sheet is shown, as ShowPage sets the title only when a page changes.
void CPropSheet::SetWizardMode()
{
    m_bWizardMode = true;
}

void CPropSheet::AddPage(CPropertyPage* pPage)
{
    if (!pPage)
        return;
    pPage->m_pSheet = this;
    connect(pPage, &CPropertyPage::WizardButtonsRequested, this, &CPropSheet::SetWizardButtons);
    connect(pPage, &CPropertyPage::PendingStepCompleted, this, &CPropSheet::CompletePendingStep);
    // m_pages and m_initialised must grow together, since ActivateFrom uses one index for both.
    m_pages.push_back(pPage);
    m_initialised.push_back(false);
    m_pStack->addWidget(pPage);
    LayOut();
}

// The page area takes the largest width and the largest height separately: pages of 300x200 and
// 250x240 need 300x240. It runs again for every page added, and the sheet's size is fixed to the
// result.
void CPropSheet::LayOut()
{
    QSize page(0, 0);
    for (const CPropertyPage* pPage : m_pages)
        page = page.expandedTo(pPage->size());
    const ui::DialogUnits du = ui::DialogUnitsFor(font());
    const QSize margin = du.ToPixels(kMargin, kMargin);
    const QSize button = du.ToPixels(kButtonWidth, kButtonHeight);
    const int nLineGap = du.ToPixels(0, kLineGap).height();
    const int nCancelGap = du.ToPixels(kCancelGap, 0).width();

    m_pStack->setGeometry(QRect(QPoint(margin.width(), margin.height()), page));
    const int nLineY = margin.height() + page.height() + nLineGap;
    const int nWidth = page.width() + 2 * margin.width();
    m_pLine->setGeometry(margin.width(), nLineY, page.width(), 2);
    const int nButtonY = nLineY + 2 + margin.height();
    // Placed from the right edge leftwards. With a width of 400, margins and gap of 10 and buttons
    // of 80, Cancel is at 310, Next at 220 and Back at 140, touching Next.
    int x = nWidth - margin.width() - button.width();
    m_pCancel->setGeometry(QRect(QPoint(x, nButtonY), button));
    x -= nCancelGap + button.width();
    m_pNext->setGeometry(QRect(QPoint(x, nButtonY), button));
    x -= button.width();
    m_pBack->setGeometry(QRect(QPoint(x, nButtonY), button));
    setFixedSize(nWidth, nButtonY + button.height() + margin.height());
}

int CPropSheet::GetPageCount() const
{
    return static_cast<int>(m_pages.size());
}

// Any index out of range gives null, also the -1 that m_nActive holds before the first page is
// shown.
CPropertyPage* CPropSheet::GetPage(int nIndex) const
{
    return nIndex >= 0 && nIndex < GetPageCount() ? m_pages[static_cast<size_t>(nIndex)] : nullptr;
}

int CPropSheet::GetActiveIndex() const
{
    return m_nActive;
}

CPropertyPage* CPropSheet::GetActivePage() const
{
    return GetPage(m_nActive);
}

void CPropSheet::SetWizardButtons(unsigned nFlags)
{
    // The request is kept even while a step runs; UpdateButtons applies it once the sheet is no
    // longer busy.
    m_nButtons = nFlags;
    UpdateButtons();
}

void CPropSheet::UpdateButtons()
{
    // While a step runs nothing but Cancel may reach the page.
    const unsigned nShown = IsBusy() ? 0u : m_nButtons;
    // Taken from m_nButtons rather than nShown, so the caption does not turn from Finish to Next
    // while the buttons are greyed. Where Finish is asked for, PSWIZB_NEXT has no effect.
    const bool bFinish = m_nButtons & PSWIZB_FINISH;
    m_pBack->setEnabled(nShown & PSWIZB_BACK);
    m_pNext->setText(bFinish ? tr("&Finish") : tr("&Next >"));
    m_pNext->setEnabled(nShown & (bFinish ? PSWIZB_FINISH : PSWIZB_NEXT));
    m_pCancel->setEnabled(!m_bCancelRequested);
}

QPushButton* CPropSheet::BackButton() const
{
    return m_pBack;
}
QPushButton* CPropSheet::NextButton() const
{
    return m_pNext;
}
QPushButton* CPropSheet::CancelButton() const
{
    return m_pCancel;
}

// Example: from index 3 with a step of +1, if page 3 declines and page 4 accepts, page 4 is shown.
// A start index outside the pages skips the loop and answers false.
bool CPropSheet::ActivateFrom(int nIndex, int nStep)
{
    for (int i = nIndex; i >= 0 && i < GetPageCount(); i += nStep)
    {
        CPropertyPage* pPage = m_pages[static_cast<size_t>(i)];
        if (!m_initialised[static_cast<size_t>(i)])
        {
            // Marked before the call, so OnInitDialog runs once per page, also for a page that
            // then declines.
            m_initialised[static_cast<size_t>(i)] = true;
            pPage->OnInitDialog();
        }
        // A page's button request applies at once; the page that accepts asks
        // last, so its request decides.
        if (pPage->OnSetActive())
        {
            ShowPage(i);
            return true;
        }
    }
    return false;
}

void CPropSheet::Move(int nStep)
{
    // Pages that decline may already have changed the buttons. Back on page 0 starts at index -1,
    // finds no page and restores this value.
    const unsigned nBefore = m_nButtons;
    if (!ActivateFrom(m_nActive + nStep, nStep))
        SetWizardButtons(nBefore); // no page took over: stay as we were
}

void CPropSheet::ShowPage(int nIndex)
{
    m_nActive = nIndex;
    CPropertyPage* pPage = GetActivePage();
    // Must come before the focus search: controls on a page the stack hides are not visible and
    // would all be passed over.
    m_pStack->setCurrentWidget(pPage);
    if (m_bWizardMode)
        setWindowTitle(pPage->Caption());
    // A page change puts the operator on the new page's first control, the
    // checked one of a radio group, or else the default button: so a keyboard
    // user can go on at once (the button that led here may have been disabled
    // meanwhile, and a Cancel left with the focus would take Return).
    QWidget* pFirst = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // page, and isAncestorOf() leaves out the sheet's own buttons and the other pages.
    for (QWidget* w = pPage->nextInFocusChain(); w && w != pPage; w = w->nextInFocusChain())
    {
        if (pPage->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus))
        {
            pFirst = w;
            break;
        }
    }
    // The cast of a null pFirst is null too, so a page without a focusable control goes straight
    // on to the default button.
    if (auto* pRadio = qobject_cast<QRadioButton*>(pFirst); pRadio && !pRadio->isChecked())
    {
        for (QRadioButton* pOther : pPage->findChildren<QRadioButton*>())
            if (pOther->isChecked() && pOther->isEnabled() && pOther->isVisible())
                pFirst = pOther;
    }
    if (!pFirst)
        pFirst = m_pNext->isEnabled() ? m_pNext : m_pCancel;
    pFirst->setFocus(Qt::TabFocusReason);
}

void CPropSheet::PressNext()
{
    CPropertyPage* pPage = GetActivePage();
    if (IsBusy() || !pPage)
        return;
    if (m_nButtons & PSWIZB_FINISH)
    {
        if (pPage->OnWizardFinish())
            accept();
        // Finish ends here either way; a page that refuses leaves the sheet open and unchanged.
        return;
    }
    if (!(m_nButtons & PSWIZB_NEXT))
        return;
    // OnWizardNext may open a message box, whose event loop delivers further events. While this
    // flag is set IsBusy() holds, so another Next or Back is ignored, and a completion is stored
    // instead of ending the step under the page's feet.
    m_bInStep = true;
    long nResult = pPage->OnWizardNext();
    m_bInStep = false;
    // The stored result replaces the returned one: a page that completes with 0 and then answers
    // kWizardPending moves on at once, where waiting would never end.
    if (m_bCompletedEarly)
    {
        m_bCompletedEarly = false;
        nResult = m_nEarlyResult;
    }
    else if (nResult == kWizardPending)
    {
        // From here the step belongs to the page: Back and Next stay grey until
        // CompletePendingStep is called.
        m_bPending = true;
        UpdateButtons();
        return;
    }
    EndStep(nResult);
}

void CPropSheet::PressBack()
{
    CPropertyPage* pPage = GetActivePage();
    if (IsBusy() || !pPage || !(m_nButtons & PSWIZB_BACK))
        return;
    if (pPage->OnWizardBack() == 0)
        Move(-1);
}

void CPropSheet::CompletePendingStep(long nResult)
{
    if (m_bInStep)
    {
        // The page finished inside its own OnWizardNext.
        m_bCompletedEarly = true;
        m_nEarlyResult = nResult;
        return;
    }
    // A completion without a pending step, such as a second one for the same step, is dropped.
    if (!m_bPending)
        return;
    // Cleared before EndStep, because UpdateButtons keeps Back and Next disabled as long as
    // IsBusy() holds.
    m_bPending = false;
    EndStep(nResult);
}

// A requested cancel wins over any result, even 0. It calls the base class directly, as there is
// no step left to stop.
void CPropSheet::EndStep(long nResult)
{
    if (m_bCancelRequested)
    {
        QDialog::reject();
        return;
    }
    if (nResult == 0)
        Move(+1);
    else
        UpdateButtons();
}

// Cancel, Escape and the close box all come through here. While a step runs the sheet stays open
// and only notes the request, and EndStep closes it later.
void CPropSheet::reject()
{
    if (IsBusy())
    {
        // The step's worker stops at its next check; the sheet closes when the
        // page reports that it has.
        CMeasureRunner::CancelAll();
        m_bCancelRequested = true;
        UpdateButtons();
        return;
    }
    QDialog::reject();
}

void CPropSheet::closeEvent(QCloseEvent* pEvent)
{
    if (IsBusy())
    {
        reject();
        // Ignoring the event keeps the window alive while the worker stops. When no step runs,
        // QDialog::closeEvent calls reject() itself.
        pEvent->ignore();
        return;
    }
    QDialog::closeEvent(pEvent);
}

void CPropSheet::keyPressEvent(QKeyEvent* pEvent)
{
    // Enter on the keypad carries KeypadModifier, so that one and Shift are let through; Ctrl, Alt
    // and Meta combinations go to QDialog.
    if (pEvent->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))
    {
        QDialog::keyPressEvent(pEvent);
        return;
    }
    switch (pEvent->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The default button, Next or Finish in its place.
        if (m_pNext->isEnabled())
            m_pNext->click();
        // Accepted even when Next is disabled; otherwise QDialog would handle Return and could
        // press another button.
        pEvent->accept();
        return;
    case Qt::Key_Escape:
        // Cancel is disabled once a cancel is requested, so a repeated Escape is swallowed without
        // effect.
        if (m_pCancel->isEnabled())
            reject();
        pEvent->accept();
        return;
    default:
        QDialog::keyPressEvent(pEvent);
    }
}

void CPropSheet::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // m_nActive is negative only before the first activation, so showing the sheet again keeps its
    // page. The start index is clamped: with seven pages 9 becomes 6 and -1 becomes 0. Without
    // pages the upper bound would be -1, hence the test for empty.
    if (m_nActive < 0 && !m_pages.empty())
        ActivateFrom(std::clamp(m_nFirstPage, 0, GetPageCount() - 1), +1);
}
