// SPDX-License-Identifier: GPL-3.0-or-later
// The index of every dialog template; the tables themselves stand beside it,
// one file per part of the program.
#include "res/DialogTemplate.h"

namespace res
{
const std::vector<const ui::DialogTemplate*>& AppTemplates();
const std::vector<const ui::DialogTemplate*>& WizardTemplates();
const std::vector<const ui::DialogTemplate*>& DriveImageTemplates();
} // namespace res

namespace ui
{

const std::vector<const DialogTemplate*>& AllDialogTemplates()
{
    static const std::vector<const DialogTemplate*> all = [] {
        std::vector<const DialogTemplate*> v = res::AppTemplates();
        for (const auto* part : {&res::WizardTemplates(), &res::DriveImageTemplates()})
            v.insert(v.end(), part->begin(), part->end());
        return v;
    }();
    return all;
}

const DialogTemplate* FindDialogTemplate(int nId)
{
    for (const DialogTemplate* p : AllDialogTemplates())
        if (p->nId == nId)
            return p;
    return nullptr;
}

} // namespace ui
