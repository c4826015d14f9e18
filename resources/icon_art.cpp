#include "resources/icon_art.h"

#include "render/escape.h"

namespace {

// Black inside, then a deep blue running through white into orange, as the
// start-up picture's colours do.
constexpr uint32_t iconPalette[iconColours] = {0x000000, 0x000764, 0x02107A, 0x081E90, 0x1234A8, 0x206BCB,
                                               0x3C8AD8, 0x68AEE6, 0x9CCFF2, 0xCFEDFB, 0xEDFFFF, 0xFFE9B0,
                                               0xFFD070, 0xFFB833, 0xFFAA00, 0x310230};

// The palette index of the pixel: the same view at every size.
uint8_t iconIndex(int size, int row, int column)
{
    const double step = 2.6 / size;
    const Complex c{-0.65 + (column - size / 2 + 0.5) * step, (size / 2 - row - 0.5) * step};
    // 0 inside; escape counts from 1 run through the gradient.
    const int32_t n = escapeQuadratic(64, {0.0, 0.0}, c, 4.0);
    return static_cast<uint8_t>(n > 14 ? 14 : n);
}

}  // namespace

IconArt makeIconArt()
{
    IconArt art{};
    for (int i = 0; i < iconColours; ++i) art.palette[i] = iconPalette[i];
    for (int row = 0; row < iconSize; ++row)
        for (int column = 0; column < iconSize; ++column)
            art.pixels[row * iconSize + column] = iconIndex(iconSize, row, column);
    return art;
}

std::vector<uint32_t> iconPixels(int size)
{
    std::vector<uint32_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size));
    for (int row = 0; row < size; ++row)
        for (int column = 0; column < size; ++column)
            pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(column)] =
                iconPalette[iconIndex(size, row, column)];
    return pixels;
}
