#pragma once
// Step 5: the results. Shows the last report's summary, which LTO drives its
// rate keeps streaming, what a Real test behind it could not read, and hands
// the Estimation's on-screen report over to the log.

#include "gui/PropertyPage.h"

class CperfPage5 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage5(QWidget* pParent = nullptr);

    bool OnSetActive() override;
    long OnWizardBack() override;
    bool OnWizardFinish() override;
};
