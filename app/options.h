#pragma once
// What the command line chooses before the state exists: the picture size,
// the frame rates, the worker count, and the colour preset to load first.

#include <cstdint>

extern int32_t windowWidth;
extern int32_t windowHeight;
extern int32_t renderFps;
extern int32_t zoomFps;
// -n: the number of render workers; 0 for one per hardware thread.
extern int32_t workerCount;
extern int32_t paletteChoice;

// Puts the options back to their initial values (tests, repeated runs).
void resetStartOptions();
