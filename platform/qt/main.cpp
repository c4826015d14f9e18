// The Linux desktop program: the shell on Qt 6 Widgets.

#include <QApplication>

#include "app/command_line.h"
#include "platform/qt/qt_backend.h"
#include "shell/main_loop.h"

int main(int argc, char** argv)
{
    // The command line the shell scans: the arguments joined with blanks.
    const std::string line = commandLineFromArguments(argc, argv);
    QApplication application(argc, argv);
    installQtPlatform();
    return runViewer(line);
}
