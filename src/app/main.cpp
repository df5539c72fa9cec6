#include <cstdio>
#include <cstdlib>
#include <QApplication>

#include "app/QuorvelApp.h"

namespace
{
bool HaveDisplay()
{
    auto set = [](const char* name)
    {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}
} // namespace

int main(int argc, char** argv)
{
    // Without a display the toolkit would abort with a page of diagnostics.
    if (!HaveDisplay())
    {
        std::fprintf(stderr, "ostrevane: no display found; start it from a desktop session "
                             "(DISPLAY or WAYLAND_DISPLAY is not set)\n");
        return 1;
    }
    QApplication app(argc, argv);
    if (!theApp.InitInstance())
        return 1;
    const int nResult = app.exec();
    // The window goes before the toolkit does.
    theApp.ExitInstance();
    return nResult;
}
