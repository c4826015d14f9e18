#pragma once
// What the shell asks of a back-end: the whole seam between the portable
// shell and the Win32 and Qt programs. A back-end fills `platform` before it
// calls runViewer; the tests fill it with a recording fake.

#include <cstdint>
#include <string>

struct LinePoint {
    int32_t x;
    int32_t y;
};

struct PlatformServices {
    // Time: a 32-bit millisecond tick that wraps, and a short sleep.
    uint32_t (*tickCount)();
    void (*sleepOneMillisecond)();

    // Creates the main window (client area windowWidth x windowHeight, title
    // "Zeltrix", the menu) and shows it; false when that fails.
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
    void (*drawText)(const std::string& utf8);  // at 0, 0, black on opaque white
    // White lines of 1 pixel from point to point, each end point excluded;
    // the pen is released afterwards.
    void (*drawWhiteLines)(const LinePoint* points, int32_t count);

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
};

extern PlatformServices platform;
