/*
 * Declares a wizard page that overrides CPropertyPage's activation and its Next step.
 */
#pragma once
// Step 1: the welcome page.

#include "wizard/PropertyPage.h"

class CperfPage1 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage1(QWidget* pParent = nullptr);

    bool OnSetActive() override;
    long OnWizardNext() override;
};
