// Dialog templates of the wizard pages.
#include "ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace res
{
using namespace ui;

const std::vector<const DialogTemplate*>& WizardTemplates()
{
    static const std::vector<const DialogTemplate*> v = {};
    return v;
}

} // namespace res
