#include <cstdio>
#include <cstdlib>
#include <QApplication>

#include "gui/QuorvelApp.h"
#include "udisks/UdisksOpener.h"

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

// The toolkit ends the process with exit() when its display goes, while the
// window and perhaps a measurement on its worker still run. Static destructors
// would pull the drive catalogue and the volume table from under that worker:
// end at once instead, with the toolkit's status.
void EndFromInsideTheToolkit(int nStatus, void*)
{
    if (!theApp.MainFrame())
        return; // main() has closed down: an ordinary end
    std::fflush(nullptr);
    std::_Exit(nStatus);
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
    // The desktop matches the window to its entry (and so its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.ostrevane"));
    on_exit(EndFromInsideTheToolkit, nullptr);
    // A device refused to this user is asked of udisks; the desktop's polkit
    // agent shows the prompt of a test's open.
    udisks::InstallUdisksOpener({[](const std::string&) { return true; }});
    if (!theApp.InitInstance())
        return 1;
    const int nResult = app.exec();
    // The window goes before the toolkit does.
    theApp.ExitInstance();
    return nResult;
}
