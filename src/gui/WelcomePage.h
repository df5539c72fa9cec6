// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 1: the welcome page.

#include "gui/PropertyPage.h"

class CperfPage1 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage1(QWidget* pParent = nullptr);

    bool OnSetActive() override;
    long OnWizardNext() override;
};
