// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WelcomePage.h"

#include "res/ResourceIds.h"

CperfPage1::CperfPage1(QWidget* pParent) : CPropertyPage(res::IDD_PAGE1, pParent)
{
}

bool CperfPage1::OnSetActive()
{
    // The first page has nothing to go back to.
    SetWizardButtons(PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

long CperfPage1::OnWizardNext()
{
    return CPropertyPage::OnWizardNext();
}
