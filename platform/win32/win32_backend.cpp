/*
 * Connects the shell to Windows in both directions. Messages reach the window procedures and
 * become calls such as keyPressed and paintWindow, while the shell calls back through the function
 * table that installWin32Platform fills. The functions share the global win32Backend, which the
 * install resets, so it must come first, then createMainWindow. For a picture, presentFrame fills
 * an off-screen bitmap; after invalidate, WM_PAINT sets paintDC, through which blitBitmap and the
 * text and line functions draw.
 */
#include "platform/win32/win32_backend.h"

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/platform.h"

Win32Backend win32Backend;

namespace {

// No sizing border: the off-screen bitmap is made once at the client size and would not follow a
// resize.
constexpr DWORD windowStyle = WS_CAPTION | WS_SYSMENU;
constexpr WORD menuResource = 101;
constexpr WORD iconResource = 102;
constexpr WORD acceleratorResource = 103;
// Posted when a menu closes, to look whether the menu bar is left selected.
constexpr UINT menuClosedMessage = WM_APP + 1;

// The ...A functions take the ANSI code page; the shell speaks UTF-8.
std::string ansi(const std::string& utf8)
{
    return windows1252FromUtf8(utf8);
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto x = static_cast<uint16_t>(LOWORD(lParam));
    const auto y = static_cast<uint16_t>(HIWORD(lParam));
    switch (message) {
    case WM_CREATE:
    case WM_SIZE:
    case WM_KEYUP: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The drawing services take no device context, so they work only while this one is set,
        // between BeginPaint and EndPaint.
        win32Backend.paintDC = BeginPaint(window, &paint);
        paintWindow();
        EndPaint(window, &paint);
        win32Backend.paintDC = nullptr;
        return 0;
    }
    case WM_COMMAND: handleCommand(LOWORD(wParam)); return 0;
    // A menu opened with Alt and its letter and closed with Esc leaves the
    // menu bar selected, and it would take the next keys; the menu mode ends
    // with the last open menu instead. Left and Right open the next menu
    // before the posted message comes, so they still walk the bar.
    case WM_ENTERMENULOOP:
        win32Backend.inMenuLoop = true;
        win32Backend.openMenus = 0;
        return 0;
    case WM_EXITMENULOOP: win32Backend.inMenuLoop = false; return 0;
    case WM_INITMENUPOPUP: ++win32Backend.openMenus; return 0;
    case WM_UNINITMENUPOPUP:
        if (win32Backend.openMenus > 0) --win32Backend.openMenus;
        if (win32Backend.openMenus == 0) PostMessageA(window, menuClosedMessage, 0, 0);
        return 0;
    case menuClosedMessage:
        // After Right the count has gone 1, 0, 1 by now and nothing ends; after Esc it is still 0
        // and EndMenu leaves the bar.
        if (win32Backend.inMenuLoop && win32Backend.openMenus == 0) EndMenu();
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_BACK: keyPressed(Key::Backspace); break;
        case VK_HOME: keyPressed(Key::Home); break;
        case VK_LEFT: keyPressed(Key::Left); break;
        case VK_RIGHT: keyPressed(Key::Right); break;
        case VK_UP: keyPressed(Key::Up); break;
        case VK_DOWN: keyPressed(Key::Down); break;
        case VK_ESCAPE: keyPressed(Key::Escape); break;
        case 'I':
            // I alone doubles the limit, with Shift it halves it; with Ctrl
            // or Alt the key is no command.
            if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) break;
            keyPressed(GetKeyState(VK_SHIFT) < 0 ? Key::FewerIterations : Key::MoreIterations);
            break;
        default: break;
        }
        return 0;
    case WM_CHAR:
        // The characters, so that + and - work on every keyboard layout.
        if (wParam == '+') keyPressed(Key::Plus);
        if (wParam == '-') keyPressed(Key::Minus);
        return 0;
    case WM_MOUSEWHEEL: {
        // Screen coordinates; only a turn over the client area counts.
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(window, &p);
        if (p.x < 0 || p.y < 0 || p.x >= clientWidth() || p.y >= clientHeight()) return 0;
        // Fine wheels send parts of a notch, which add up here: three turns of 50 give 50, 100,
        // 150, so the third reports one notch and leaves 30.
        win32Backend.wheelDelta += GET_WHEEL_DELTA_WPARAM(wParam);
        const int notches = win32Backend.wheelDelta / WHEEL_DELTA;
        win32Backend.wheelDelta -= notches * WHEEL_DELTA;
        if (notches != 0) mouseWheel(static_cast<uint16_t>(p.x), static_cast<uint16_t>(p.y), notches);
        return 0;
    }
    case WM_MOUSEMOVE: mouseMoved(x, y, (wParam & MK_LBUTTON) != 0); return 0;
    case WM_LBUTTONDOWN: leftButtonDown(x, y); return 0;
    case WM_LBUTTONUP: leftButtonUp(x, y); return 0;
    case WM_RBUTTONUP: rightButtonUp(x, y); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// Serves the button and Enter alike. The count actually read decides the string, so an empty box
// gives an empty one. The bytes go on as the control holds them, not as UTF-8.
void pressFormulaButton()
{
    const int length = GetWindowTextLengthA(win32Backend.formulaEdit);
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const int read = GetWindowTextA(win32Backend.formulaEdit, buffer.data(), length + 1);
    formulaButtonPressed(std::string(buffer.data(), static_cast<std::size_t>(read > 0 ? read : 0)));
}

// The edit control, with Enter pressing "Erzeugen" (a single-line edit
// control only beeps at it).
LRESULT CALLBACK formulaEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // TranslateMessage turns the Enter key into this character as well, so the beep is stopped
    // here and the press handled below.
    if (message == WM_CHAR && wParam == '\r') return 0;
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        pressFormulaButton();
        return 0;
    }
    return CallWindowProcA(win32Backend.editProc, window, message, wParam, lParam);
}

LRESULT CALLBACK formulaWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        // The text openFormula hands over, as ANSI bytes.
        const auto* text = static_cast<const std::string*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        win32Backend.formulaEdit =
            CreateWindowExA(WS_EX_CLIENTEDGE, "edit", text->c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 48, 8, 264,
                            24, window, nullptr, win32Backend.instance, nullptr);
        // The default limit of 32,767 characters would cut a longer typed or
        // pasted formula without a word; 0 lifts it to the largest there is.
        SendMessageA(win32Backend.formulaEdit, EM_SETLIMITTEXT, 0, 0);
        win32Backend.editProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(win32Backend.formulaEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(formulaEditProc)));
        win32Backend.formulaButton = CreateWindowExA(0, "button", "Erzeugen", WS_CHILD | WS_VISIBLE, 8, 40, 80, 24,
                                                     window, nullptr, win32Backend.instance, nullptr);
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        TextOutA(dc, 8, 10, "f(z) = ", 7);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_COMMAND:
        // The edit control's notifications come here too. A menu or shortcut command has lParam 0,
        // which must not match a null button handle.
        if (reinterpret_cast<HWND>(lParam) == win32Backend.formulaButton && lParam != 0) pressFormulaButton();
        return 0;
    case WM_DESTROY:
        // Cleared before the shell is told, so that raiseFormula or closeFormula called from there
        // finds no window.
        win32Backend.formulaWindow = nullptr;
        formulaWindowDestroyed();
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// AdjustWindowRect moves the left and top edges below 0, so the size is a difference: with borders
// of 3 pixels, a width of 320 becomes -3 to 323, which is 326.
SIZE outerSize(int width, int height, BOOL menu)
{
    RECT rect{0, 0, width, height};
    AdjustWindowRect(&rect, windowStyle, menu);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// The bitmap is built before the window, so that the first paint has a source. False means the
// window could not be created.
bool createMainWindow()
{
    Win32Backend& b = win32Backend;
    WNDCLASSA formulaClass{};
    formulaClass.style = CS_HREDRAW | CS_VREDRAW;
    formulaClass.lpfnWndProc = formulaWindowProc;
    formulaClass.hInstance = b.instance;
    formulaClass.hIcon = LoadIconA(b.instance, MAKEINTRESOURCEA(iconResource));
    formulaClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    formulaClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    formulaClass.lpszClassName = "FractalFormula";
    RegisterClassA(&formulaClass);

    HDC screen = GetDC(nullptr);
    b.memoryDC = CreateCompatibleDC(screen);
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // one compatible with it would lack colours.
    b.frameBitmap = CreateCompatibleBitmap(screen, clientWidth(), clientHeight());
    ReleaseDC(nullptr, screen);
    b.previousBitmap = SelectObject(b.memoryDC, b.frameBitmap);

    b.frameBitmapInfo = BITMAPINFO{};
    BITMAPINFOHEADER& header = b.frameBitmapInfo.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = clientWidth();
    header.biHeight = clientHeight();  // positive: bottom-up rows
    header.biPlanes = 1;
    // One uint32_t a pixel, blue in the lowest byte and the top byte unused; such rows need no
    // padding.
    header.biBitCount = 32;
    header.biCompression = BI_RGB;

    WNDCLASSA mainClass{};
    mainClass.style = 0;
    mainClass.lpfnWndProc = mainWindowProc;
    mainClass.hInstance = b.instance;
    mainClass.hIcon = LoadIconA(b.instance, MAKEINTRESOURCEA(iconResource));
    mainClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    mainClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    mainClass.lpszMenuName = MAKEINTRESOURCEA(menuResource);
    mainClass.lpszClassName = "FractalMain";
    RegisterClassA(&mainClass);

    // TRUE counts the menu bar in, or it would take its height from the client area the bitmap has
    // to fill.
    const SIZE size = outerSize(clientWidth(), clientHeight(), TRUE);
    b.mainWindow = CreateWindowExA(0, "FractalMain", "Zeltrix", windowStyle, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                                   size.cy, nullptr, nullptr, b.instance, nullptr);
    if (b.mainWindow == nullptr) return false;
    b.accelerators = LoadAcceleratorsA(b.instance, MAKEINTRESOURCEA(acceleratorResource));
    ShowWindow(b.mainWindow, SW_SHOW);
    return true;
}

void destroyMainWindow()
{
    Win32Backend& b = win32Backend;
    // When the user has closed the window, its handle is still stored but no longer valid, hence
    // IsWindow.
    if (b.mainWindow != nullptr && IsWindow(b.mainWindow)) DestroyWindow(b.mainWindow);
    b.mainWindow = nullptr;
    // A class can be unregistered only after its last window is gone, here and for the formula
    // window below.
    UnregisterClassA("FractalMain", b.instance);
    SelectObject(b.memoryDC, b.previousBitmap);
    DeleteObject(b.frameBitmap);
    DeleteDC(b.memoryDC);
    b.frameBitmap = nullptr;
    b.memoryDC = nullptr;
    if (b.formulaWindow != nullptr) DestroyWindow(b.formulaWindow);
    UnregisterClassA("FractalFormula", b.instance);
}

// Handles the waiting messages without blocking and returns true when WM_QUIT was among them. The
// null window filter matters: it takes in the formula window, its controls and WM_QUIT, which
// belongs to no window.
bool pumpEvents()
{
    bool quit = false;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) quit = true;
        // The shortcuts belong to the main window; in the formula window
        // Ctrl+C copies the edit control's text.
        const bool forMain = win32Backend.mainWindow != nullptr && message.hwnd == win32Backend.mainWindow;
        // A translated shortcut has already been sent as WM_COMMAND; without the continue its key
        // would also arrive as WM_KEYDOWN.
        if (forMain && win32Backend.accelerators != nullptr &&
            TranslateAcceleratorA(win32Backend.mainWindow, win32Backend.accelerators, &message) != 0)
            continue;
        // Makes the WM_CHAR messages that plus, minus and typing in the formula field depend on.
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return quit;
}

// Copies the pixels, so the caller may reuse frame afterwards. It must hold clientHeight() rows of
// clientWidth() pixels; the screen changes at the next paint.
void presentFrame(const uint32_t* frame)
{
    Win32Backend& b = win32Backend;
    SetDIBits(b.memoryDC, b.frameBitmap, 0, static_cast<UINT>(clientHeight()), frame, &b.frameBitmapInfo,
              DIB_RGB_COLORS);
}

// Only marks the window, so several calls before the next WM_PAINT end in one paint. FALSE avoids
// erasing to black before the bitmap covers everything.
void invalidate()
{
    if (win32Backend.mainWindow != nullptr) InvalidateRect(win32Backend.mainWindow, nullptr, FALSE);
}

void blitBitmap()
{
    BitBlt(win32Backend.paintDC, 0, 0, clientWidth(), clientHeight(), win32Backend.memoryDC, 0, 0, SRCCOPY);
}

void drawText(const std::string& utf8)
{
    const std::string text = ansi(utf8);
    TEXTMETRICA metrics{};
    GetTextMetricsA(win32Backend.paintDC, &metrics);
    int y = 0;
    // For ab, a line break and cd, the lines run from 0 to 2 and 3 to 5, then start is 6 and the
    // loop ends. With <= an empty text still counts as one line.
    for (std::size_t start = 0; start <= text.size(); y += metrics.tmHeight) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        TextOutA(win32Backend.paintDC, 0, y, text.c_str() + start, static_cast<int>(end - start));
        start = end + 1;
    }
}

// Splits lines as drawText does, so the measured box fits the drawn text. It needs paintDC too;
// two lines of height 16 give y = 32.
LinePoint textSize(const std::string& utf8)
{
    const std::string text = ansi(utf8);
    TEXTMETRICA metrics{};
    GetTextMetricsA(win32Backend.paintDC, &metrics);
    LinePoint size{0, 0};
    for (std::size_t start = 0; start <= text.size(); size.y += metrics.tmHeight) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        SIZE extent{};
        GetTextExtentPoint32A(win32Backend.paintDC, text.c_str() + start, static_cast<int>(end - start), &extent);
        size.x = std::max<int32_t>(size.x, extent.cx);
        start = end + 1;
    }
    return size;
}

// Draws an open path and starts from points[0], so count must be at least 1. LineTo leaves out its
// end pixel; a closed rectangle takes 5 points, the first one repeated.
void drawWhiteLines(const LinePoint* points, int32_t count)
{
    HDC dc = win32Backend.paintDC;
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ previous = SelectObject(dc, pen);
    MoveToEx(dc, points[0].x, points[0].y, nullptr);
    for (int32_t i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
    SelectObject(dc, previous);
    DeleteObject(pen);
}

void setMenuCheck(int32_t id, bool checked)
{
    CheckMenuItem(GetMenu(win32Backend.mainWindow), static_cast<UINT>(id),
                  MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void setMenuText(int32_t id, const std::string& utf8)
{
    const std::string text = ansi(utf8);
    // Replaces the entry as a whole: the number is given again to keep the command, and the entry
    // comes back enabled and without a check mark.
    ModifyMenuA(GetMenu(win32Backend.mainWindow), static_cast<UINT>(id), MF_BYCOMMAND | MF_STRING | MF_ENABLED,
                static_cast<UINT_PTR>(id), text.c_str());
}

// Without an owner the box needs no main window. It blocks until closed but runs its own message
// loop, so the window procedures may be called meanwhile.
void warningBox(const std::string& caption, const std::string& text)
{
    MessageBoxA(nullptr, ansi(text).c_str(), ansi(caption).c_str(), MB_ICONWARNING | MB_OK);
}

void infoBox(const std::string& caption, const std::string& text)
{
    MessageBoxA(nullptr, ansi(text).c_str(), ansi(caption).c_str(), MB_ICONINFORMATION | MB_OK);
}

void openFormula(const std::string& utf8)
{
    // Every formula byte has its character in code page 1252: the edit
    // control gets the formula text back unchanged.
    std::string text = ansi(utf8);
    const SIZE size = outerSize(320, 72, FALSE);
    // WM_CREATE is sent before CreateWindowExA returns, so the pointer to the local text is still
    // good when formulaWindowProc reads it.
    win32Backend.formulaWindow =
        CreateWindowExA(0, "FractalFormula", "Formel eingeben", windowStyle, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                        size.cy, nullptr, nullptr, win32Backend.instance, &text);
    ShowWindow(win32Backend.formulaWindow, SW_SHOW);
}

void raiseFormula()
{
    if (win32Backend.formulaWindow != nullptr) BringWindowToTop(win32Backend.formulaWindow);
}

void closeFormula()
{
    // WM_DESTROY runs inside this call, so the shell gets formulaWindowDestroyed before
    // closeFormula returns.
    if (win32Backend.formulaWindow != nullptr) DestroyWindow(win32Backend.formulaWindow);
    win32Backend.formulaWindow = nullptr;
}

void setTitle(const std::string& utf8)
{
    if (win32Backend.mainWindow != nullptr) SetWindowTextA(win32Backend.mainWindow, ansi(utf8).c_str());
}

// CF_UNICODETEXT, so that the text reads the same whatever the code page.
void setClipboard(const std::string& utf8)
{
    // With -1 the count includes the closing zero, so empty text gives 1 and 0 means failure,
    // which leaves the old clipboard content alone.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (length <= 0 || !OpenClipboard(win32Backend.mainWindow)) return;
    EmptyClipboard();
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(length) * sizeof(wchar_t));
    if (memory != nullptr) {
        auto* wide = static_cast<wchar_t*>(GlobalLock(memory));
        MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide, length);
        GlobalUnlock(memory);
        // Once accepted, the memory belongs to the system and must not be freed here; refused, it
        // is still ours.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

std::string utf8(const wchar_t* text);

// A busy clipboard, one without text and an empty text all give an empty string. The handle stays
// the clipboard's, so the text is copied and nothing freed.
std::string clipboard()
{
    std::string text;
    if (!OpenClipboard(win32Backend.mainWindow)) return text;
    if (HANDLE memory = GetClipboardData(CF_UNICODETEXT); memory != nullptr) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(memory)); wide != nullptr) {
            text = utf8(wide);
            GlobalUnlock(memory);
        }
    }
    CloseClipboard();
    return text;
}

// Passes the size instead of -1, so no closing zero is counted; empty text or a failure gives an
// empty string.
std::wstring wide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

std::string utf8(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The length includes the closing zero: 1 is an empty text, 0 a failure. A text of 5 bytes
    // gives 6, which the resize below cuts back.
    if (length <= 1) return {};
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length) - 1);
    return out;
}

// The filter pairs, each string closed by a zero and the list by another
// ('|' stands for the zeros here).
std::wstring filters(FileKind kind, bool opening)
{
    std::wstring list;
    switch (kind) {
    case FileKind::Parameters:
        list = opening ? L"Zeltrix-Parameter (*.zeltrix, *.png)|*.zeltrix;*.png|Alle Dateien (*.*)|*.*||"
                       : L"Zeltrix-Parameter (*.zeltrix)|*.zeltrix|Alle Dateien (*.*)|*.*||";
        break;
    case FileKind::Picture:
        for (const std::string& name : pictureFilterNames()) list += wide(name) + L"|*.png|";
        list += L"|";
        break;
    case FileKind::Movie:
        for (const std::string& name : movieFilterNames()) list += wide(name) + L"|*.mp4|";
        list += L"|";
        break;
    }
    // Done last, because a literal with real zeros would be cut at the first one. Names must
    // therefore contain no '|' themselves.
    std::replace(list.begin(), list.end(), L'|', L'\0');
    return list;
}

// The wide functions, so that a path in any script comes back whole.
std::string askPath(const std::string& title, const std::string& folder, const std::string& suggestedName,
                    FileKind kind, bool opening, int32_t& filterIndex)
{
    // The dialog structure only points at its strings, so they are named locals that outlive the
    // call.
    const std::wstring initialFolder = wide(folder);
    // Holds the suggested name, then the answer. The copy stops one short of the end, so a closing
    // zero remains.
    std::vector<wchar_t> path(32768, L'\0');
    const std::wstring name = wide(suggestedName);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min(name.size(), path.size() - 1)),
              path.begin());
    const std::wstring caption = wide(title);
    const std::wstring filter = filters(kind, opening);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = win32Backend.mainWindow;
    dialog.lpstrFilter = filter.c_str();
    // The picture's and the movie's file types are their sizes.
    const bool sized = kind != FileKind::Parameters;
    // The dialog counts from 1, the shell from 0: index 2 goes in as 3 and comes back as 2.
    dialog.nFilterIndex = sized ? static_cast<DWORD>(filterIndex) + 1 : 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = caption.c_str();
    dialog.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    dialog.lpstrDefExt = kind == FileKind::Picture ? L"png" : kind == FileKind::Movie ? L"mp4" : L"zeltrix";
    dialog.Flags =
        OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | (opening ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
    const BOOL chosen = opening ? GetOpenFileNameW(&dialog) : GetSaveFileNameW(&dialog);
    if (chosen && sized) filterIndex = static_cast<int32_t>(dialog.nFilterIndex) - 1;
    // An empty string means that the user cancelled or the dialog failed; filterIndex is then
    // unchanged.
    return chosen ? utf8(path.data()) : std::string();
}

std::string askSavePath(const std::string& title, const std::string& folder, const std::string& suggestedName,
                        FileKind kind, int32_t& filterIndex)
{
    return askPath(title, folder, suggestedName, kind, false, filterIndex);
}

std::string askOpenPath(const std::string& title, const std::string& folder, FileKind kind)
{
    int32_t filterIndex = 0;
    return askPath(title, folder, "", kind, true, filterIndex);
}

// Wraps to 0 after about 49.7 days; unsigned differences stay right across it, as 5 - 4294967290
// gives 11.
uint32_t ticks()
{
    return GetTickCount();
}

void sleepBriefly()
{
    Sleep(1);
}

// Returns when a new message comes. Those PeekMessageA has already looked at do not count, so
// pumpEvents should empty the queue first.
void waitForEvents()
{
    WaitMessage();
}

}  // namespace

// The reset drops the stored handles, so this must run before any window exists; the instance is
// set after it for the window classes and resources.
void installWin32Platform(HINSTANCE instance)
{
    win32Backend = Win32Backend{};
    win32Backend.instance = instance;
    platform = PlatformServices{
        .tickCount = ticks,
        .sleepOneMillisecond = sleepBriefly,
        .createMainWindow = createMainWindow,
        .destroyMainWindow = destroyMainWindow,
        .pumpEvents = pumpEvents,
        .presentFrame = presentFrame,
        .invalidate = invalidate,
        .blitBitmap = blitBitmap,
        .drawText = drawText,
        .drawWhiteLines = drawWhiteLines,
        .textSize = textSize,
        .setMenuCheck = setMenuCheck,
        .setMenuText = setMenuText,
        .warningBox = warningBox,
        .infoBox = infoBox,
        .openFormulaWindow = openFormula,
        .raiseFormulaWindow = raiseFormula,
        .closeFormulaWindow = closeFormula,
        .waitForEvents = waitForEvents,
        .setWindowTitle = setTitle,
        .setClipboardText = setClipboard,
        .clipboardText = clipboard,
        .askSavePath = askSavePath,
        .askOpenPath = askOpenPath,
    };
}
