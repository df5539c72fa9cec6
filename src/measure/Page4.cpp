#include "measure/Page4.h"

#include "app/SharedState.h"
#include "ResourceIds.h"

CperfPage4::CperfPage4(QWidget* pParent) : CPropertyPage(res::IDD_PAGE4, pParent)
{
}

bool CperfPage4::OnSetActive()
{
    SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return g_nMethod == kMethodQuick && CPropertyPage::OnSetActive();
}

// The Estimation test is not wired to this page yet: Next moves on to the
// results, as it does after a test.
long CperfPage4::OnWizardNext()
{
    return 0;
}

long CperfPage4::OnWizardBack()
{
    return CPropertyPage::OnWizardBack();
}
