#pragma once
// Menu commands, the mouse and the menu state of the main window.

#include <cstdint>

// Caption and text of the "Info" box.
extern const char* const infoCaption;
extern const char* const infoText;

// The box shown when a command needs more memory than there is.
extern const char* const memoryRefusal;

int32_t handleCommand(int32_t id);
void selectFractal(int32_t kind, int32_t exponent);

// Mouse, client pixels with y from the top, as unsigned 16-bit values.
void leftButtonDown(uint16_t x, uint16_t y);
void mouseMoved(uint16_t x, uint16_t y, bool leftButtonHeld);
void leftButtonUp(uint16_t x, uint16_t y);
void rightButtonUp(uint16_t x, uint16_t y);

void bandUpdate(int32_t x, int32_t y);
int32_t pickSeedAt(int32_t x, int32_t y);

void checkFractalMenu();
void checkColourMenu(int32_t index);
void updateMenuLabels();
