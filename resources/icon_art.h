#pragma once
// The program's icon: 32 x 32 pixels in 16 colours, drawn by the engine's
// own kernel so that every build of it shows the same motif; the desktops'
// sizes draw the same motif on finer grids.

#include <cstdint>
#include <vector>

constexpr int iconSize = 32;
constexpr int iconColours = 16;

// The sizes a Linux desktop looks for (share/icons/hicolor/NxN/apps).
constexpr int iconSizes[] = {16, 32, 48, 64, 128, 256};

struct IconArt {
    uint8_t pixels[iconSize * iconSize];  // palette indices, top row first
    uint32_t palette[iconColours];        // 0x00RRGGBB
};

IconArt makeIconArt();

// The motif at size x size pixels, 0x00RRGGBB, top row first; at iconSize
// the colours of makeIconArt.
std::vector<uint32_t> iconPixels(int size);
