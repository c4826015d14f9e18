#pragma once
// The menu's check marks and labels, set from menuTable; for the shell
// (defined in shell/menu.cpp).

#include <cstdint>

#include "shell/menu.h"

// Sets the check mark and the label of every item with an id from first to
// last that has one, as the table says.
void refreshMenu(int32_t first, int32_t last);

// The marks of the "Fraktal" menu.
void checkFractalMenu();
// Marks preset `index` in the "Farbe" menu (none when it names none).
void checkColourMenu(int32_t index);
int32_t markedPreset();
// The three labels, the cycle test and the zoom animation marks.
void updateMenuLabels();
