#pragma once
// Step 4 of the quick analysis: the Estimation test's page.

#include "wizard/PropertyPage.h"

class CperfPage4 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage4(QWidget* pParent = nullptr);

    // Shown only for the quick analysis; posts Back and Next either way.
    bool OnSetActive() override;
    long OnWizardNext() override;
    long OnWizardBack() override;
};
