#include "resources/icon_file.h"

#include <cstdint>

namespace {

void put16(std::vector<unsigned char>& out, uint32_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::vector<unsigned char> iconFileBytes(const IconArt& art)
{
    constexpr uint32_t header = 40;
    constexpr uint32_t paletteBytes = iconColours * 4;
    constexpr uint32_t colourBytes = iconSize * iconSize / 2;  // 4 bits a pixel
    constexpr uint32_t maskBytes = iconSize * iconSize / 8;    // 1 bit a pixel, rows of 4 bytes
    constexpr uint32_t imageBytes = header + paletteBytes + colourBytes + maskBytes;
    std::vector<unsigned char> out;
    // The directory: one image of 32 x 32 pixels, 16 colours.
    put16(out, 0);
    put16(out, 1);
    put16(out, 1);
    out.push_back(iconSize);
    out.push_back(iconSize);
    out.push_back(iconColours);
    out.push_back(0);
    put16(out, 1);
    put16(out, 4);
    put32(out, imageBytes);
    put32(out, 22);
    // The bitmap header; its height counts the colour image and the mask.
    put32(out, header);
    put32(out, iconSize);
    put32(out, iconSize * 2);
    put16(out, 1);
    put16(out, 4);
    put32(out, 0);
    put32(out, colourBytes + maskBytes);
    put32(out, 0);
    put32(out, 0);
    put32(out, iconColours);
    put32(out, 0);
    for (uint32_t colour : art.palette) {
        out.push_back(static_cast<unsigned char>(colour));
        out.push_back(static_cast<unsigned char>(colour >> 8));
        out.push_back(static_cast<unsigned char>(colour >> 16));
        out.push_back(0);
    }
    // Rows bottom-up, two pixels a byte, the left one in the high nibble.
    for (int y = iconSize - 1; y >= 0; --y)
        for (int x = 0; x < iconSize; x += 2)
            out.push_back(
                static_cast<unsigned char>(art.pixels[y * iconSize + x] << 4 | art.pixels[y * iconSize + x + 1]));
    out.insert(out.end(), maskBytes, 0);  // every pixel opaque
    return out;
}
