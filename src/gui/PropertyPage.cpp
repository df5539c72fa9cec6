// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PropertyPage.h"

#include "gui/DialogBuilder.h"

// Builds a page's controls from a numbered dialog template and passes its button and pending-step
// requests on as signals; an id without a template leaves the page empty and logs a warning.
CPropertyPage::CPropertyPage(int nTemplateId, QWidget* pParent)
    : QWidget(pParent), m_nTemplateId(nTemplateId)
{
    if (const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(nTemplateId))
        ui::BuildDialog(*pTemplate, this);
    else
        qWarning("no dialog template %d", nTemplateId);
}

QString CPropertyPage::Caption() const
{
    // Looked up again on each call; without a template the caption is null.
    const ui::DialogTemplate* pTemplate = ui::FindDialogTemplate(m_nTemplateId);
    return pTemplate ? ui::TemplateText(pTemplate->pszCaption) : QString();
}

void CPropertyPage::SetWizardButtons(unsigned nFlags)
{
    emit WizardButtonsRequested(nFlags);
}

void CPropertyPage::CompletePendingStep(long nResult)
{
    emit PendingStepCompleted(nResult);
}

QWidget* CPropertyPage::Control(int nId) const
{
    return ui::FindControl(this, nId);
}
