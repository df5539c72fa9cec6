// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dialogs described as data, the way a resource script describes them: size,
// caption and font of the template; id, kind, text, rectangle in dialog units,
// styles and visibility of each control. BuildDialog turns one into widgets.

#include <initializer_list>
#include <vector>

namespace ui
{

enum class ControlKind
{
    Static, // text; style kCenter centres it, kNoWrap keeps it on one line per line
    Bitmap, // picture; nImage is the bitmap resource id
    Edit,   // single-line unless kMultiLine
    PushButton,
    RadioButton, // automatic radio button
    CheckBox,    // automatic check box
    ProgressBar,
    TreeView,
    GroupBox, // a frame with an optional title
};

// Style bits (a subset of what the designed dialogs use).
enum : unsigned
{
    kVisible = 1u << 0,
    kBorder = 1u << 1,
    kTabStop = 1u << 2,
    kMultiLine = 1u << 3,
    kReadOnly = 1u << 4,
    kVScroll = 1u << 5,
    kAutoVScroll = 1u << 6,
    kAutoHScroll = 1u << 7,
    kWantReturn = 1u << 8,
    kCenter = 1u << 9,
    kNoWrap = 1u << 10,
    kHasButtons = 1u << 11,
    kHasLines = 1u << 12,
    kLinesAtRoot = 1u << 13,
    kGroup = 1u << 14, // starts a group of radio buttons
    kRight = 1u << 15, // a static's text is right-aligned
};

inline constexpr int kNoId = -1; // a static without id

struct ControlTemplate
{
    int nId;
    ControlKind kind;
    const char* pszText; // operator's text, exactly as designed; nullptr for none
    int x, y, cx, cy;    // dialog units
    unsigned nStyle;
    int nImage = 0; // bitmap resource id of a Bitmap control
};

struct DialogTemplate
{
    int nId;
    int cx, cy; // dialog units
    const char* pszCaption;
    const char* pszFontFace;
    int nPointSize;
    std::vector<ControlTemplate> controls;
};

// A popup menu: its items in order; an item of id 0 is a separator.
struct MenuItemTemplate
{
    int nId;
    const char* pszText;
};
struct MenuTemplate
{
    int nId;
    const char* pszPopup; // "&File"
    std::vector<MenuItemTemplate> items;
};
const MenuTemplate& MainMenuTemplate();

// The template with that id, or nullptr.
const DialogTemplate* FindDialogTemplate(int nId);

// Every template the program has (res/ registers them).
const std::vector<const DialogTemplate*>& AllDialogTemplates();

} // namespace ui
