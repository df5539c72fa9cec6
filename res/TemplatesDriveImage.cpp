// Dialog templates of the drive page and the Image test page.
#include "ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace res
{
using namespace ui;

const std::vector<const DialogTemplate*>& DriveImageTemplates()
{
    static const std::vector<const DialogTemplate*> v = {};
    return v;
}

} // namespace res
