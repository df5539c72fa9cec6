#pragma once
// Step 4 of the full analysis: the Real test's page with its folder tree.

#include "wizard/PropertyPage.h"

class CperfPage43 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage43(QWidget* pParent = nullptr);

    // Shown only for the full analysis; posts Back and Next only then.
    bool OnSetActive() override;
    long OnWizardNext() override;
    long OnWizardBack() override;
};
