// SPDX-License-Identifier: GPL-3.0-or-later
// Writes every text of the dialog templates and of the menu as one
// QT_TRANSLATE_NOOP line of the "Dialog" context, into the file named by the
// first argument, so that lupdate finds them: the templates themselves stay
// the plain data the dialogs are built from.
#include <cstdio>
#include <set>
#include <string>

#include "res/DialogTemplate.h"

namespace
{

std::string Quoted(const char* psz)
{
    std::string s = "\"";
    for (const char* p = psz; *p; ++p)
    {
        switch (*p)
        {
        case '\\': s += "\\\\"; break;
        case '"': s += "\\\""; break;
        case '\n': s += "\\n"; break;
        case '\t': s += "\\t"; break;
        default: s += *p;
        }
    }
    return s + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    std::set<std::string> texts;
    for (const ui::DialogTemplate* pDialog : ui::AllDialogTemplates())
    {
        if (pDialog->pszCaption)
            texts.insert(pDialog->pszCaption);
        for (const ui::ControlTemplate& c : pDialog->controls)
            if (c.pszText)
                texts.insert(c.pszText);
    }
    const ui::MenuTemplate& menu = ui::MainMenuTemplate();
    texts.insert(menu.pszPopup);
    for (const ui::MenuItemTemplate& item : menu.items)
        if (item.pszText)
            texts.insert(item.pszText);

    std::FILE* pOut = std::fopen(argv[1], "w");
    if (!pOut)
    {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(pOut, "// Made by ostrevane-template-strings; read by lupdate only.\n"
                       "#include <QtGlobal>\nstatic const char* const kTemplateTexts[] = {\n");
    for (const std::string& t : texts)
        std::fprintf(pOut, "    QT_TRANSLATE_NOOP(\"Dialog\", %s),\n", Quoted(t.c_str()).c_str());
    std::fprintf(pOut, "};\n");
    return std::fclose(pOut) == 0 ? 0 : 1;
}
