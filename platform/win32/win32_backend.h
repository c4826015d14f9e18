#pragma once
// The Windows back-end: fills `platform` with the Win32 services and owns
// the windows. Supports: window classes "FractalMain" and "FractalFormula",
// menu 101 and icon 102 from the resources, the PeekMessageA loop, the
// off-screen bitmap with SetDIBits and BitBlt, TextOutA and pens for the
// overlays, CheckMenuItem and ModifyMenuA, MessageBoxA, the formula window
// with its edit control and button (Enter presses it), the keys, the wheel,
// accelerators 103 for the menu's shortcuts, the clipboard, the file
// dialogs (GetSaveFileNameW, GetOpenFileNameW) in the folder the shell
// names, Esc, and a menu closed with Esc that leaves the menu mode.

#include <windows.h>

struct Win32Backend {
    HINSTANCE instance = nullptr;
    HWND mainWindow = nullptr;
    HDC memoryDC = nullptr;
    HBITMAP frameBitmap = nullptr;
    HGDIOBJ previousBitmap = nullptr;
    BITMAPINFO frameBitmapInfo{};
    HWND formulaWindow = nullptr;
    HWND formulaEdit = nullptr;
    HWND formulaButton = nullptr;
    HDC paintDC = nullptr;  // while paintWindow runs
    HACCEL accelerators = nullptr;
    WNDPROC editProc = nullptr;  // the edit control's own procedure
    int wheelDelta = 0;          // wheel turns not yet a whole notch
    bool inMenuLoop = false;     // between WM_ENTERMENULOOP and WM_EXITMENULOOP
    int openMenus = 0;           // menus open in that loop
};

extern Win32Backend win32Backend;

void installWin32Platform(HINSTANCE instance);
