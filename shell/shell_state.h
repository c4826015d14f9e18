#pragma once
// What the shell keeps between events: the rubber band, the seed pick, the
// formula window, the overlay switch and the frame buffer.

#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"

extern bool showCoordinates;
extern bool bandActive;
extern int32_t bandAnchorX;
extern int32_t bandAnchorY;
extern int32_t bandHalfWidth;
extern int32_t bandHalfHeight;
extern int32_t seedPickType;
extern int32_t seedPickExponent;
extern bool formulaWindowOpen;
extern std::string formulaText;
// The frame buffer: windowWidth x windowHeight pixels 0x00RRGGBB, bottom-up.
extern std::vector<uint32_t> frameBuffer;

// Puts every shell variable and start option back to its initial value
// (tests, repeated runs).
void resetShellVariables();
