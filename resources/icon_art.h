#pragma once
// The program's icon: 32 x 32 pixels in 16 colours, drawn by the engine's
// own kernel so that every build of it shows the same motif.

#include <cstdint>

constexpr int iconSize = 32;
constexpr int iconColours = 16;

struct IconArt {
    uint8_t pixels[iconSize * iconSize];  // palette indices, top row first
    uint32_t palette[iconColours];        // 0x00RRGGBB
};

IconArt makeIconArt();
