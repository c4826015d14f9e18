#include "resources/icon_art.h"

#include "render/escape.h"

IconArt makeIconArt()
{
    IconArt art{};
    // Black inside, then a deep blue running through white into orange, as
    // the start-up picture's colours do.
    const uint32_t palette[iconColours] = {0x000000, 0x000764, 0x02107A, 0x081E90, 0x1234A8, 0x206BCB,
                                           0x3C8AD8, 0x68AEE6, 0x9CCFF2, 0xCFEDFB, 0xEDFFFF, 0xFFE9B0,
                                           0xFFD070, 0xFFB833, 0xFFAA00, 0x310230};
    for (int i = 0; i < iconColours; ++i) art.palette[i] = palette[i];
    const double step = 2.6 / iconSize;
    for (int row = 0; row < iconSize; ++row) {
        for (int column = 0; column < iconSize; ++column) {
            const Complex c{-0.65 + (column - iconSize / 2 + 0.5) * step, (iconSize / 2 - row - 0.5) * step};
            // 0 inside; escape counts from 1 run through the gradient.
            const int32_t n = escapeQuadratic(64, {0.0, 0.0}, c, 4.0);
            art.pixels[row * iconSize + column] = static_cast<uint8_t>(n > 14 ? 14 : n);
        }
    }
    return art;
}
