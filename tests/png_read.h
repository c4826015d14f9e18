#pragma once
// A PNG read back with libpng, for the tests of the files we write.

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// The picture as 0x00RRGGBB, top line first; empty when libpng refuses it.
inline std::vector<uint32_t> decodePng(const std::string& file, uint32_t& width, uint32_t& height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
    width = image.width;
    height = image.height;
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
    return pixels;
}
