// The Linux desktop program: the shell on Qt 6 Widgets.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/qt/qt_backend.h"
#include "shell/platform.h"

namespace {

// Qt's X11 and Wayland platforms abort when there is no display; the others
// (offscreen, minimal, linuxfb, ...) need none. Qt's own -platform NAME
// wins over QT_QPA_PLATFORM.
bool displayMissing(int argc, char** argv)
{
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) platformName = argv[i + 1];
    }
    const std::string name = platformName != nullptr ? platformName : "";
    if (!name.empty() && name.find("xcb") == std::string::npos && name.find("wayland") == std::string::npos)
        return false;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0');
}

}  // namespace

int main(int argc, char** argv)
{
    // Answered before Qt starts, so that they work without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "--version") == 0) {
            std::fputs((std::strcmp(argv[i], "--help") == 0 ? viewerHelp() : viewerVersion()).c_str(), stdout);
            return 0;
        }
    }
    if (displayMissing(argc, argv)) {
        std::fputs("zeltrix: no display (DISPLAY and WAYLAND_DISPLAY are unset)\n", stderr);
        return 2;
    }
    // The command line the shell scans: the arguments joined with blanks.
    const std::string line = viewerCommandLine(argc, argv);
    QApplication application(argc, argv);
    // Without Qt's translations the dialogs speak English; the viewer goes on.
    installGermanTranslations();
    installQtPlatform();
    return runViewer(line);
}
