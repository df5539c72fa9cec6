// Dialog templates of the main window.
#include "ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace res
{
using namespace ui;

// Template 143: the event-log form that fills the main window.
static const DialogTemplate kView = {
    IDD_VIEW, 325, 216, nullptr, "MS Sans Serif", 8,
    {
        {IDC_EVENT_LOG, ControlKind::Edit, nullptr, 0, 0, 325, 215,
         kVisible | kMultiLine | kReadOnly | kVScroll | kAutoVScroll | kAutoHScroll | kWantReturn |
             kTabStop},
    }};

const std::vector<const DialogTemplate*>& AppTemplates()
{
    static const std::vector<const DialogTemplate*> v = {&kView};
    return v;
}

} // namespace res
