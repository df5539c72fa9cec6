// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The test wizard: a dialog with a stack of seven pages and the buttons Back,
// Next (Finish in its place where a page asks for it) and Cancel.
// Page indexes: 0 m_page1, 1 m_page2, 2 m_page3, 3 m_page4, 4 m_page42,
// 5 m_page43, 6 m_page5. The title bar shows the current page's caption.
// Return presses Next (Finish), Escape and the close box cancel. While a page's
// step is pending (its measurement runs), Cancel or the close box cancels the
// running run (CMeasureRunner::CancelAll, which sets g_bCancel) and the sheet
// closes, without a report, as soon as the page completes.

#include <QDialog>
#include <vector>

#include "gui/PropertyPage.h"

class QFrame;
class QPushButton;
class QStackedWidget;
class CperfPage1;
class CperfPage2;
class CperfPage3;
class CperfPage4;
class CperfPage42;
class CperfPage43;
class CperfPage5;

class CPropSheet : public QDialog
{
    Q_OBJECT
public:
    CPropSheet(const QString& strCaption, QWidget* pParent, int nFirstPage);
    ~CPropSheet() override;

    void SetWizardMode(); // the only mode this program uses

    // Adds a page at the next index (the constructor adds the seven pages).
    void AddPage(CPropertyPage* pPage);
    int GetPageCount() const;
    CPropertyPage* GetPage(int nIndex) const;
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;

    // Enables Back and Next (or shows Finish in Next's place) as the PSWIZB_
    // flags ask; pages ask through CPropertyPage::SetWizardButtons.
    void SetWizardButtons(unsigned nFlags);
    unsigned WizardButtons() const { return m_nButtons; }

    // The buttons, as the operator and tests press them.
    QPushButton* BackButton() const;
    QPushButton* NextButton() const; // also Finish, where a page asks for it
    QPushButton* CancelButton() const;

    // A page whose OnWizardNext answered kWizardPending ends its step here:
    // 0 moves on as Next does, -1 stays. If Cancel was pressed meanwhile, the
    // sheet closes instead.
    void CompletePendingStep(long nResult);
    bool IsStepPending() const { return m_bPending; }

    // The seven pages, as members named in the page table.
    CperfPage1* m_page1 = nullptr;
    CperfPage2* m_page2 = nullptr;
    CperfPage3* m_page3 = nullptr;
    CperfPage4* m_page4 = nullptr;
    CperfPage42* m_page42 = nullptr;
    CperfPage43* m_page43 = nullptr;
    CperfPage5* m_page5 = nullptr;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void PressNext();
    void PressBack();
    // Moves from the current page by nStep (+1/-1), passing over pages whose
    // OnSetActive answers false.
    void Move(int nStep);
    // Shows the first page from nIndex on in the direction nStep that accepts;
    // false when none does.
    bool ActivateFrom(int nIndex, int nStep);
    void ShowPage(int nIndex);
    // The end of a Next step: close if cancelled meanwhile, move on (0) or stay.
    void EndStep(long nResult);
    bool IsBusy() const { return m_bPending || m_bInStep; }
    void UpdateButtons();
    void LayOut();

    std::vector<CPropertyPage*> m_pages;
    QStackedWidget* m_pStack = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pCancel = nullptr;
    QFrame* m_pLine = nullptr;
    unsigned m_nButtons = 0;
    int m_nFirstPage = 0;
    int m_nActive = -1;
    bool m_bPending = false;
    bool m_bCancelRequested = false;
    bool m_bWizardMode = false;
    bool m_bInStep = false;         // inside a page's OnWizardNext
    bool m_bCompletedEarly = false; // the page completed before it answered pending
    long m_nEarlyResult = 0;
    std::vector<bool> m_initialised; // OnInitDialog done, per page
};
