// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One page of the wizard sheet, built from its dialog template. The sheet asks
// each page, in the protocol of a wizard-mode property sheet:
//   OnSetActive()    true: show me; false: pass me over in the direction of travel
//   OnWizardNext()   0 go on, -1 stay, kWizardPending: the page runs work on a
//                    worker and will call CompletePendingStep later
//   OnWizardBack()   0 go back, -1 stay
//   OnWizardFinish() true: the sheet closes
// Pages set the sheet's buttons with SetWizardButtons (the last request after a
// page change decides). A page knows its sheet only by name: both requests
// reach the sheet through the signals it connects when it adds the page.

#include <QWidget>

class CPropSheet;

// Wizard button flags.
enum : unsigned
{
    PSWIZB_BACK = 1,
    PSWIZB_NEXT = 2,
    PSWIZB_FINISH = 4,
};

inline constexpr long kWizardPending = -2;

class CPropertyPage : public QWidget
{
    Q_OBJECT
public:
    // Builds the page's controls from dialog template nTemplateId.
    explicit CPropertyPage(int nTemplateId, QWidget* pParent = nullptr);

    int TemplateId() const { return m_nTemplateId; }
    QString Caption() const; // the template's caption, "Step 1" ...

    virtual bool OnSetActive() { return true; }
    virtual long OnWizardNext() { return 0; }
    virtual long OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }
    // Called once, when the sheet is about to show the page for the first time.
    virtual void OnInitDialog() {}

    // The sheet this page belongs to, or nullptr before it was added.
    CPropSheet* GetSheet() const { return m_pSheet; }
    void SetWizardButtons(unsigned nFlags);
    // Ends the step this page left pending: 0 moves on as Next does, -1 stays.
    void CompletePendingStep(long nResult);

    // The control with that id on this page.
    QWidget* Control(int nId) const;
    template <class T> T* ControlAs(int nId) const { return qobject_cast<T*>(Control(nId)); }

signals:
    void WizardButtonsRequested(unsigned nFlags);
    void PendingStepCompleted(long nResult);

private:
    friend class CPropSheet;
    int m_nTemplateId;
    CPropSheet* m_pSheet = nullptr;
};
