// The Windows program.

#include <windows.h>

#include "app/command_line.h"
#include "platform/win32/win32_backend.h"
#include "shell/main_loop.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    installWin32Platform(instance);
    return runViewer(trimCommandLine(commandLine != nullptr ? commandLine : ""));
}
