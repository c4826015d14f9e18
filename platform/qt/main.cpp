// The Linux desktop program: the shell on Qt 6 Widgets.

#include <QApplication>

#include "platform/qt/qt_backend.h"
#include "shell/platform.h"

int main(int argc, char** argv)
{
    // The command line the shell scans: the arguments joined with blanks.
    const std::string line = viewerCommandLine(argc, argv);
    QApplication application(argc, argv);
    installQtPlatform();
    return runViewer(line);
}
