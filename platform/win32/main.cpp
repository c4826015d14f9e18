// The Windows program.

#include <windows.h>

#include "platform/win32/win32_backend.h"
#include "shell/platform.h"

// Fills the platform table first, then runs the viewer and returns its result.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    installWin32Platform(instance);
    return runViewer(viewerCommandLine(commandLine));
}
