#pragma once
// The main window's menu: one table for both back-ends, the Windows resource
// script and the shell's commands.

#include <cstddef>
#include <cstdint>
#include <string>

enum class MenuEntryKind { Popup, Item, Separator, End };

struct MenuEntry {
    MenuEntryKind kind;
    int32_t id;        // command id of an item, 0 otherwise
    const char* text;  // UTF-8; the title of a popup, an item's first label
    // What the item does, through handleCommand; nullptr: nothing.
    void (*run)() = nullptr;
    // Whether the item carries a check mark; nullptr: it never has one.
    bool (*checked)() = nullptr;
    // The label the shell sets; nullptr: the text stays.
    std::string (*label)() = nullptr;
    // The item's shortcut, Ctrl (and Shift when shortcutShift) with this
    // capital letter; 0: none.
    char shortcutKey = 0;
    bool shortcutShift = false;
};

// In order, popups closed by End; defined in shell/commands.cpp beside the
// commands it runs.
extern const MenuEntry menuTable[];
extern const std::size_t menuTableSize;

// The item with this id, nullptr when there is none.
const MenuEntry* menuItem(int32_t id);

// A text as the menu shows it: "&" marks the next letter as the mnemonic and
// is not shown, "&&" shows one "&".
std::string shownMenuText(const char* text);
// "Ctrl+C", "Ctrl+Shift+S"; empty for an entry without a shortcut.
std::string shortcutText(const MenuEntry& entry);

enum MenuCommand : int32_t {
    CmdMandelbrot = 40001,
    CmdMandelbrotSmooth = 40002,
    CmdJulia = 40003,
    CmdJuliaSmooth = 40004,
    CmdMandelbrot3 = 40005,  // to CmdMandelbrot6: the exponents 3 to 6
    CmdMandelbrot4 = 40006,
    CmdMandelbrot5 = 40007,
    CmdMandelbrot6 = 40008,
    CmdJulia3 = 40009,  // to CmdJulia6
    CmdJulia4 = 40010,
    CmdJulia5 = 40011,
    CmdJulia6 = 40012,
    CmdNewton = 40013,
    CmdFormula = 40014,
    CmdIterationsLabel = 40021,
    CmdIterationsLess = 40022,
    CmdIterationsMore = 40023,
    CmdBailoutLabel = 40024,
    CmdBailoutLess = 40025,
    CmdBailoutMore = 40026,
    CmdPeriodicity = 40027,
    CmdPreset0 = 40031,  // to CmdPreset6: the seven colour presets in order
    CmdPreset1 = 40032,
    CmdPreset2 = 40033,
    CmdPreset3 = 40034,
    CmdPreset4 = 40035,
    CmdPreset5 = 40036,
    CmdPreset6 = 40037,
    CmdIntensityLabel = 40038,
    CmdIntensityLess = 40039,
    CmdIntensityMore = 40040,
    CmdCycling = 40041,
    CmdZoomIn = 40051,
    CmdZoomOut = 40052,
    CmdStepBack = 40053,
    CmdInitialView = 40054,
    CmdNoAnimation = 40055,
    CmdOneSecondAnimation = 40056,
    CmdDynamicAnimation = 40057,
    CmdCoordinates = 40058,
    CmdInfo = 40061,
    CmdSavePicture = 40062,
    CmdSaveParameters = 40063,
    CmdLoadParameters = 40064,
    CmdCopyCoordinates = 40065,
    CmdQuit = 40066,
    CmdKeys = 40067,
    CmdPasteCoordinates = 40068,
    CmdAutoIterations = 40069,
    CmdMakeMovie = 40070,
};
