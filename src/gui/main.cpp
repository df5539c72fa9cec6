// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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
// The window's texts in the user's language, where a translation is
// installed (share/ostrevane/translations beside bin/, or translations/ in the
// build folder), and the toolkit's own for its dialogs. The report blocks stay
// in English: saved logs and the tools that read them parse them.
void LoadTranslations(QApplication& app, QTranslator& toolkit, QTranslator& own)
{
    const QLocale locale;
    if (toolkit.load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&toolkit);
    const QString strBin = QCoreApplication::applicationDirPath();
    for (const QString& strFolder :
         {strBin + QStringLiteral("/../share/ostrevane/translations"),
          strBin + QStringLiteral("/translations")})
        if (own.load(locale, QStringLiteral("ostrevane"), QStringLiteral("_"), strFolder))
        {
            app.installTranslator(&own);
            break;
        }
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
    QTranslator toolkitTranslator, ownTranslator;
    LoadTranslations(app, toolkitTranslator, ownTranslator);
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
