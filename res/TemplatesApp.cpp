// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates of the main window.
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

namespace res
{
using namespace ui;

// Template 143: the event-log form that fills the main window.
static const DialogTemplate kView = {IDD_VIEW,
                                     325,
                                     216,
                                     nullptr,
                                     "MS Sans Serif",
                                     8,
                                     {
                                         {IDC_EVENT_LOG, ControlKind::Edit, nullptr, 0, 0, 325, 215,
                                          kVisible | kMultiLine | kReadOnly | kVScroll |
                                              kAutoVScroll | kAutoHScroll | kWantReturn | kTabStop},
                                     }};

} // namespace res

// Menu 128.
const ui::MenuTemplate& ui::MainMenuTemplate()
{
    using namespace res;
    // Built on the first call and then kept. CMainFrame walks the items in this order: an id of 0
    // adds a separator and its null text is not read, any other id becomes an action named by its
    // number, such as "32777". The frame finds its actions again by that name to connect them, so
    // an id removed here leaves its connect call with a null sender.
    static const MenuTemplate menu = {IDR_MAINFRAME,
                                      "&File",
                                      {
                                          {ID_START_WIZARD, "&Start the Test Wizard"},
                                          {0, nullptr},
                                          {ID_SAVE_AS, "Save &As..."},
                                          {ID_PRINT_EVENT_LOG, "&Print Event Log"},
                                          {ID_CLEAR_EVENT_LOG, "&Clear Event Log"},
                                          {0, nullptr},
                                          {ID_APP_EXIT, "E&xit"},
                                      }};
    return menu;
}

namespace res
{

const std::vector<const DialogTemplate*>& AppTemplates()
{
    // Holds addresses, not copies, which stay valid because kView has static storage.
    // AllDialogTemplates copies this list first, so template 143 heads the search order.
    static const std::vector<const DialogTemplate*> v = {&kView};
    return v;
}

} // namespace res
