/*
 * Answers questions about menuTable and sends the labels and check marks of its items to the
 * back-end, picking the items by ranges of command ids.
 */
#include "shell/menu_marks.h"

#include "shell/platform.h"
#include "shell/shell_state.h"

const MenuEntry* menuItem(int32_t id)
{
    for (std::size_t i = 0; i < menuTableSize; ++i)
        if (menuTable[i].kind == MenuEntryKind::Item && menuTable[i].id == id) return &menuTable[i];
    return nullptr;
}

std::string shownMenuText(const char* text)
{
    std::string shown;
    for (const char* c = text; *c != '\0'; ++c) {
        // The inner increment steps onto the character after "&": "&Bild" gives "Bild", "A && B"
        // gives "A & B". A lone "&" at the end breaks here, before the loop could step past the
        // terminator.
        if (*c == '&' && *++c == '\0') break;
        shown += *c;
    }
    return shown;
}

std::string shortcutText(const MenuEntry& entry)
{
    if (entry.shortcutKey == 0) return {};
    return std::string(entry.shortcutShift ? "Ctrl+Shift+" : "Ctrl+") + entry.shortcutKey;
}

void refreshMenu(int32_t first, int32_t last)
{
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& entry = menuTable[i];
        if (entry.kind != MenuEntryKind::Item || entry.id < first || entry.id > last) continue;
        if (entry.label != nullptr) platform.setMenuText(entry.id, entry.label());
        if (entry.checked != nullptr) platform.setMenuCheck(entry.id, entry.checked());
    }
}

void checkFractalMenu()
{
    refreshMenu(CmdMandelbrot, CmdFormula);
}

void checkColourMenu(int32_t index)
{
    // Stored before the refresh, so that a check asking markedPreset sees the new mark.
    shell.presetMark = index;
    refreshMenu(CmdPreset0, CmdPreset6);
}

int32_t markedPreset()
{
    return shell.presetMark;
}

void updateMenuLabels()
{
    refreshMenu(CmdIterationsLabel, CmdPeriodicity);
    refreshMenu(CmdIntensityLabel, CmdIntensityLabel);
    refreshMenu(CmdNoAnimation, CmdDynamicAnimation);
    // This id lies far from the other iteration commands, so no range above reaches it.
    refreshMenu(CmdAutoIterations, CmdAutoIterations);
}
