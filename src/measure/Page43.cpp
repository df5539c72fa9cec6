#include "measure/Page43.h"

#include "app/SharedState.h"
#include "ResourceIds.h"

CperfPage43::CperfPage43(QWidget* pParent) : CPropertyPage(res::IDD_PAGE43, pParent)
{
}

bool CperfPage43::OnSetActive()
{
    if (g_nMethod != kMethodFull)
        return false;
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

// The Real test is not wired to this page yet; without a run there is nothing
// to report, so the page stays.
long CperfPage43::OnWizardNext()
{
    return -1;
}

long CperfPage43::OnWizardBack()
{
    return CPropertyPage::OnWizardBack();
}
