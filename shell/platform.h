#pragma once
// The whole seam between the portable shell and the Win32 and Qt programs,
// both directions: what the shell asks of a back-end (PlatformServices), and
// what a back-end may call in the shell. A back-end includes this header and
// no other of the shell or the engine.

#include <cstdint>
#include <string>
#include <vector>

#include "shell/menu.h"

// ---- What the shell asks of a back-end -------------------------------------
// A back-end fills `platform` before it calls runViewer; the tests fill it
// with a recording fake.

struct LinePoint {
    int32_t x;
    int32_t y;
};

// What a file dialog is for: its filters and the default extension.
enum class FileKind : int32_t {
    // Save: "*.zeltrix"; open: "*.zeltrix", "*.png" (the parameter chunk).
    Parameters,
    // Save only: the entries of pictureFilterNames, each "*.png".
    Picture,
    // Save only: the entries of movieFilterNames, each "*.mp4".
    Movie,
};

struct PlatformServices {
    // Time: a 32-bit millisecond tick that wraps, and a short sleep.
    uint32_t (*tickCount)();
    void (*sleepOneMillisecond)();

    // Creates the main window (client area clientWidth() x clientHeight(),
    // title "Zeltrix", the menu of menuTable) and shows it; false when that
    // fails.
    bool (*createMainWindow)();
    void (*destroyMainWindow)();
    // Takes every waiting native event and delivers it to the shell's
    // handlers; true once the main window is gone (the quit message).
    bool (*pumpEvents)();

    // Presentation: copy the frame buffer (bottom-up 0x00RRGGBB rows) into
    // the window's bitmap; ask for a repaint without erasing.
    void (*presentFrame)(const uint32_t* frame);
    void (*invalidate)();

    // Painting, only inside paintWindow, in the order the shell calls them.
    void (*blitBitmap)();
    // At 0, 0, black on opaque white; each line after a '\n' one line of
    // the font further down.
    void (*drawText)(const std::string& utf8);
    // White lines of 1 pixel from point to point, each end point excluded;
    // the pen is released afterwards.
    void (*drawWhiteLines)(const LinePoint* points, int32_t count);
    // The width and height drawText would cover with the text; nullptr:
    // the shell assumes 8 x 16 pixels a character.
    LinePoint (*textSize)(const std::string& utf8);

    // Menu state, by command id.
    void (*setMenuCheck)(int32_t id, bool checked);
    void (*setMenuText)(int32_t id, const std::string& utf8);

    // Modal boxes without owner: warning icon with OK, and the "Info" box.
    void (*warningBox)(const std::string& caption, const std::string& text);
    void (*infoBox)(const std::string& caption, const std::string& text);

    // The formula window: create and show it with the text in its edit
    // control, bring it to the top, destroy it.
    void (*openFormulaWindow)(const std::string& utf8Text);
    void (*raiseFormulaWindow)();
    void (*closeFormulaWindow)();

    // Blocks until a native event is waiting (and may deliver it), for when
    // nothing will change before the user acts; nullptr: sleep briefly.
    void (*waitForEvents)();

    // The main window's title.
    void (*setWindowTitle)(const std::string& utf8);
    // Puts the text on the clipboard as the system's text.
    void (*setClipboardText)(const std::string& utf8);
    // The system's text on the clipboard (UTF-8); empty when it holds none.
    std::string (*clipboardText)();

    // The native modal file dialogs, owned by the main window: the path
    // chosen (UTF-8, also on Windows), empty when cancelled. Each opens in
    // folder (UTF-8; empty: where the system likes). The save dialog proposes
    // suggestedName, adds the kind's extension to a name without one and
    // asks before replacing a file. For FileKind::Picture the file types
    // are pictureFilterNames() (for FileKind::Movie movieFilterNames()),
    // filterIndex (from 0) the one chosen first, and the one the path was
    // chosen with comes back in it.
    std::string (*askSavePath)(const std::string& title, const std::string& folder, const std::string& suggestedName,
                               FileKind kind, int32_t& filterIndex);
    std::string (*askOpenPath)(const std::string& title, const std::string& folder, FileKind kind);
};

extern PlatformServices platform;

// ---- What a back-end calls in the shell ------------------------------------

// The command line runViewer scans: the program's arguments after its name
// joined with blanks (Linux), or the text Windows hands to WinMain with
// leading blanks and control characters removed (nullptr: none).
std::string viewerCommandLine(int argc, const char* const* argv);
std::string viewerCommandLine(const char* windowsCommandLine);

// What --help and --version print, each line ending in a newline: the
// options and their defaults, and "zeltrix " and the release.
std::string viewerHelp();
std::string viewerVersion();

// Start-up, window, main loop and teardown; the exit code (0, or 2 when
// the command line asks for a picture that cannot be made).
int runViewer(const std::string& commandLine);

// The file types of the picture save dialog ("PNG-Bild, Fenstergröße
// (*.png)", ...): the sizes and samplings that fit the engine's limit.
std::vector<std::string> pictureFilterNames();
// The file types of the movie's save dialog ("MP4-Film, 1280 × 720
// (*.mp4)", ...): its frame sizes.
std::vector<std::string> movieFilterNames();

// The main window's client area, fixed for the whole run.
int32_t clientWidth();
int32_t clientHeight();

// A menu item chosen, by its id in menuTable; unknown ids do nothing.
int32_t handleCommand(int32_t id);

// Mouse, client pixels with y from the top, as unsigned 16-bit values; only
// events inside the client area.
void leftButtonDown(uint16_t x, uint16_t y);
void mouseMoved(uint16_t x, uint16_t y, bool leftButtonHeld);
void leftButtonUp(uint16_t x, uint16_t y);
void rightButtonUp(uint16_t x, uint16_t y);

// A turn of the mouse wheel over the client area: notches away from the user
// (zoom in) are positive, towards the user negative.
void mouseWheel(uint16_t x, uint16_t y, int32_t notches);

// The keys the viewer answers, as the back-end recognises them (the
// shortcuts of menu items come as handleCommand instead). Escape only when
// no menu is open: there it closes the menu.
// MoreIterations is I, FewerIterations Shift+I.
enum class Key : int32_t {
    Plus,
    Minus,
    Backspace,
    Home,
    Left,
    Right,
    Up,
    Down,
    Escape,
    MoreIterations,
    FewerIterations
};
void keyPressed(Key key);

// The paint of the main window: bitmap, coordinates, rubber band, progress
// line, through blitBitmap, drawText and drawWhiteLines.
void paintWindow();

// The formula window "Formel eingeben": the button "Erzeugen" with the edit
// control's text (formula bytes; Enter in the edit control presses it too),
// and the window gone (its close box, or
// closeFormulaWindow).
void formulaButtonPressed(const std::string& text);
void formulaWindowDestroyed();

// Formula texts are bytes of code page 1252, as the Windows edit control
// hands them over; every other text of the shell is UTF-8. This conversion
// also serves the Windows ...A functions.
std::string windows1252FromUtf8(const std::string& utf8);
