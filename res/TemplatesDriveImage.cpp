// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates of the drive page and the Image test page.
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace res
{
using namespace ui;

namespace
{

// Step 2: the drive tree.
const DialogTemplate kPage2 = {
    IDD_PAGE2,
    308,
    175,
    "Step 2",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Static, "Select the Hard drive you want to test:", 26, 17, 140, 14,
         kVisible},
        {kNoId, ControlKind::Static, "Step 2 of 5", 269, 0, 39, 11, kVisible},
        {IDC_DRIVE_TREE, ControlKind::TreeView, nullptr, 29, 37, 254, 112,
         kVisible | kBorder | kTabStop | kHasButtons | kHasLines | kLinesAtRoot},
        {IDC_RESCAN, ControlKind::PushButton, "&ReScan", 249, 18, 34, 11, kTabStop},
        {IDC_NETWORK_DRIVES, ControlKind::CheckBox,
         "&Display mapped network drives (only the Real method is supported)", 28, 153, 241, 17,
         kVisible | kTabStop | kMultiLine},
    },
};

// Step 4 of the sequential read. The amount edit, its caption and the start
// button exist but are hidden: the operator cannot change the amount.
const DialogTemplate kPage42 = {
    IDD_PAGE42,
    307,
    175,
    "Step 4",
    "MS Sans Serif",
    8,
    {
        {kNoId, ControlKind::Static, "Step 4 of 5", 262, 7, 38, 10, kVisible},
        {kNoId, ControlKind::Static,
         "Click Next to start the Sequential Test:\n   (Simulates the backup such as Databases "
         "or Image backup techniques)\n\n This test will perform 512 MBytes. ",
         35, 55, 250, 33, kVisible},
        {IDC_AMOUNT, ControlKind::Edit, nullptr, 239, 100, 43, 12,
         kBorder | kAutoHScroll | kTabStop},
        {kNoId, ControlKind::Static, "Amount of data (Mb):", 165, 102, 68, 11, 0},
        {IDC_START_SEQUENTIAL, ControlKind::PushButton, "Start Sequen. test", 111, 7, 75, 14,
         kTabStop},
        {IDC_PROGRESS, ControlKind::ProgressBar, nullptr, 7, 158, 293, 10, kVisible | kBorder},
    },
};

} // namespace

const std::vector<const DialogTemplate*>& DriveImageTemplates()
{
    static const std::vector<const DialogTemplate*> v = {&kPage2, &kPage42};
    return v;
}

} // namespace res
