// The Windows viewer, run for real and checked from inside: window title and
// client size, the finished picture (grabbed from the window and written as a
// BMP for comparison with the headless renderer), a menu command posted as a
// click posts it, a formula longer than an edit control takes by default
// entered in the formula window, Enter there, the file items and the
// accelerator table, Ctrl+C through it onto the clipboard, Ctrl+V from it, I and Shift+I, an arrow key, + and the
// wheel, the title during a seed pick, and the exit code after the window is closed. usage: win32_end_to_end REPORT.txt
// PICTURE.bmp [viewer options]

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "platform/win32/win32_backend.h"
#include "render/state.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/shell_state.h"

namespace {

std::FILE* report = nullptr;
std::string picturePath;
int stage = 0;
int waited = 0;
// Steps spent in the current stage: one that waits for what never comes
// closes the window after 20 s, and the run fails.
int stageShown = -1;
int stepsInStage = 0;
bool stuck = false;

void writeBmp(const std::vector<uint32_t>& pixels, int width, int height)
{
    // Bottom-up rows of 32 bits, as GetDIBits gives them.
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size() * 4);
    std::FILE* out = std::fopen(picturePath.c_str(), "wb");
    if (out == nullptr) return;
    std::fwrite(&file, sizeof file, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 4, pixels.size(), out);
    std::fclose(out);
}

// The client area as the screen shows it.
void grabClient(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    HDC windowDC = GetDC(window);
    HDC copyDC = CreateCompatibleDC(windowDC);
    HBITMAP copy = CreateCompatibleBitmap(windowDC, width, height);
    HGDIOBJ previous = SelectObject(copyDC, copy);
    BitBlt(copyDC, 0, 0, width, height, windowDC, 0, 0, SRCCOPY);
    SelectObject(copyDC, previous);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    GetDIBits(copyDC, copy, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    for (uint32_t& p : pixels) p &= 0x00FFFFFFu;
    writeBmp(pixels, width, height);
    DeleteObject(copy);
    DeleteDC(copyDC);
    ReleaseDC(window, windowDC);
}

void CALLBACK step(HWND, UINT, UINT_PTR, DWORD)
{
    HWND window = win32Backend.mainWindow;
    if (window == nullptr || fractalState == nullptr) return;
    const FractalState& s = *fractalState;
    if (stage != stageShown) {
        stageShown = stage;
        stepsInStage = 0;
    }
    if (++stepsInStage > 400 && stage < 7) {
        std::fprintf(report, "stuck in stage %d\n", stage);
        stuck = true;
        stage = 7;
        PostMessageA(window, WM_CLOSE, 0, 0);
        return;
    }
    switch (stage) {
    case 0: {
        // Wait for the finished picture on the screen, then a little longer
        // for the paint it asked for.
        if (s.rowsRendered.load() < s.height || s.rowsComposed < s.height) return;
        if (++waited < 5) return;
        char title[64] = {};
        GetWindowTextA(window, title, sizeof title);
        RECT client;
        GetClientRect(window, &client);
        std::fprintf(report, "title %s\nclient %ld %ld\n", title, client.right, client.bottom);
        UpdateWindow(window);
        grabClient(window);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(CmdCoordinates, 0), 0);  // "Koordinaten anzeigen"
        stage = 1;
        return;
    }
    case 1: {
        const UINT state = GetMenuState(GetMenu(window), CmdCoordinates, MF_BYCOMMAND);
        const bool marked = state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
        std::fprintf(report, "coordinates %d %d\n", marked ? 1 : 0, shell.showCoordinates ? 1 : 0);
        char label[64] = {};
        GetMenuStringA(GetMenu(window), CmdIterationsLabel, label, sizeof label, MF_BYCOMMAND);
        std::fprintf(report, "label %s\n", label);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(CmdFormula, 0), 0);  // "Eigene Formel"
        stage = 2;
        return;
    }
    case 2: {
        if (win32Backend.formulaWindow == nullptr || win32Backend.formulaEdit == nullptr) return;
        // Every start of it is a formula, and only the whole one has a c.
        const std::string text = "z^2+" + std::string(39994, '0') + "+c";
        stage = 3;
        SendMessageA(win32Backend.formulaEdit, EM_SETSEL, 0, -1);
        SendMessageA(win32Backend.formulaEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        const int shown = GetWindowTextLengthA(win32Backend.formulaEdit);
        SendMessageA(win32Backend.formulaButton, BM_CLICK, 0, 0);
        std::fprintf(report, "formula %d %d %d\n", shown, static_cast<int>(shell.formulaText.size()),
                     static_cast<int>(s.params.type));
        // Enter in the edit control presses "Erzeugen".
        SetWindowTextA(win32Backend.formulaEdit, "z^2");
        SendMessageA(win32Backend.formulaEdit, WM_KEYDOWN, VK_RETURN, 0);
        std::fprintf(report, "enter %d\n", static_cast<int>(s.params.type));
        char item[64] = {};
        GetMenuStringA(GetMenu(window), 0, item, sizeof item, MF_BYPOSITION);
        std::fprintf(report, "menu %s\n", item);
        GetMenuStringA(GetMenu(window), CmdCopyCoordinates, item, sizeof item, MF_BYCOMMAND);
        const char* tab = std::strchr(item, '\t');
        std::fprintf(report, "shortcut %s\n", tab != nullptr ? tab + 1 : "none");
        // The file items with their shortcuts, and those in the accelerator
        // table (choosing them would open a modal dialog).
        for (const auto& [id, expected] :
             {std::pair{CmdSavePicture, "Bild speichern…\tCtrl+S"}, std::pair{CmdMakeMovie, "Film erstellen…"},
              std::pair{CmdSaveParameters, "Parameter speichern…\tCtrl+Shift+S"},
              std::pair{CmdLoadParameters, "Parameter laden…\tCtrl+O"}}) {
            GetMenuStringA(GetMenu(window), id, item, sizeof item, MF_BYCOMMAND);
            std::fprintf(report, "file item %d %d\n", static_cast<int>(id),
                         windows1252FromUtf8(expected) == item ? 1 : 0);
        }
        ACCEL table[16];
        const int count = CopyAcceleratorTableA(win32Backend.accelerators, table, 16);
        for (int i = 0; i < count; ++i)
            std::fprintf(report, "accelerator %c %s%s%d\n", static_cast<char>(table[i].key),
                         (table[i].fVirt & FCONTROL) != 0 ? "ctrl " : "",
                         (table[i].fVirt & FSHIFT) != 0 ? "shift " : "", static_cast<int>(table[i].cmd));
        // Ctrl+C as the accelerator table sees it: the key with Ctrl down.
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] |= 0x80;
        SetKeyboardState(keys);
        PostMessageA(window, WM_KEYDOWN, 'C', 0);
        stage = 4;
        return;
    }
    case 4: {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] &= 0x7F;
        SetKeyboardState(keys);
        std::string copied = "none";
        if (OpenClipboard(nullptr)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
                const auto* wide = static_cast<const wchar_t*>(GlobalLock(data));
                char utf8[512] = {};
                WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8 - 1, nullptr, nullptr);
                GlobalUnlock(data);
                copied = utf8;
            }
            CloseClipboard();
        }
        std::fprintf(report, "clipboard %s\n", copied.c_str());
        // Ctrl+V through the accelerator table takes a line from the clipboard.
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            const wchar_t line[] = L"zeltrix-render -x 0.5 -y 0.25 -r 0.125 --png a.png";
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof line);
            if (memory != nullptr) {
                std::memcpy(GlobalLock(memory), line, sizeof line);
                GlobalUnlock(memory);
                if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
            }
            CloseClipboard();
        }
        keys[VK_CONTROL] |= 0x80;
        SetKeyboardState(keys);
        PostMessageA(window, WM_KEYDOWN, 'V', 0);
        stage = 40;
        return;
    }
    case 40: {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_CONTROL] &= 0x7F;
        SetKeyboardState(keys);
        std::fprintf(report, "pasted %.17g %.17g %.17g\n", s.centreX, s.centreY, s.radius);
        // I twice doubles the limit twice, Shift+I halves it.
        PostMessageA(window, WM_KEYDOWN, 'I', 0);
        PostMessageA(window, WM_KEYDOWN, 'I', 0);
        stage = 41;
        return;
    }
    case 41: {
        std::fprintf(report, "key I %d\n", static_cast<int>(s.params.maxIterations));
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] |= 0x80;
        SetKeyboardState(keys);
        PostMessageA(window, WM_KEYDOWN, 'I', 0);
        stage = 42;
        return;
    }
    case 42: {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] &= 0x7F;
        SetKeyboardState(keys);
        std::fprintf(report, "key Shift+I %d\n", static_cast<int>(s.params.maxIterations));
        // Back to the view before, then a quarter to the right, + and a
        // wheel notch at the centre pixel.
        PostMessageA(window, WM_KEYDOWN, VK_BACK, 0);
        PostMessageA(window, WM_KEYDOWN, VK_RIGHT, 0);
        PostMessageA(window, WM_CHAR, '+', 0);
        POINT centre{320, 239};
        ClientToScreen(window, &centre);
        PostMessageA(window, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(centre.x, centre.y));
        stage = 5;
        return;
    }
    case 5: {
        std::fprintf(report, "view %.17g %.17g %.17g\n", s.centreX, s.centreY, s.radius);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(CmdJulia, 0), 0);
        stage = 6;
        return;
    }
    case 6: {
        char title[128] = {};
        GetWindowTextA(window, title, sizeof title);
        std::fprintf(report, "pick title %d\n",
                     std::strcmp(title, windows1252FromUtf8(seedPickTitle).c_str()) == 0 ? 1 : 0);
        PostMessageA(window, WM_CLOSE, 0, 0);  // as the close box sends it
        stage = 7;
        return;
    }
    default: return;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 3;
    report = std::fopen(argv[1], "w");
    if (report == nullptr) return 3;
    picturePath = argv[2];
    std::string line;
    for (int i = 3; i < argc; ++i) line += std::string(i > 3 ? " " : "") + argv[i];
    installWin32Platform(GetModuleHandleA(nullptr));
    SetTimer(nullptr, 0, 50, step);
    const int code = runViewer(line);
    std::fprintf(report, "exit %d\n", code);
    std::fclose(report);
    return stuck ? 4 : code;
}
