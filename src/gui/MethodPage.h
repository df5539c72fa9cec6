// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 3: the choice of one of the three backup simulations, kept in g_nMethod.

#include "gui/PropertyPage.h"

class CperfPage3 : public CPropertyPage
{
    Q_OBJECT
public:
    // A new page, as every new wizard run makes, starts without a method.
    explicit CperfPage3(QWidget* pParent = nullptr);

    bool OnSetActive() override;
    long OnWizardNext() override;

    void OnRadioSequential(); // 1006
    void OnRadioQuick();      // 1007
    void OnRadioFull();       // 1008
};
