#pragma once
// PNG files put together chunk by chunk, for the tests of the chunk walk:
// sound ones of any size (stored deflate blocks, no library needed, so the
// Windows build has them too) and damaged ones.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/params_file.h"

namespace png_chunks {

inline void putBigEndian(std::string& out, uint32_t value)
{
    for (const int shift : {24, 16, 8, 0}) out += static_cast<char>(value >> shift);
}

inline const std::string signature("\x89PNG\r\n\x1A\n", 8);

// A chunk: its length, type, data and check sum.
inline std::string chunk(std::string_view type, std::string_view data)
{
    std::string out;
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string typeAndData = std::string(type) + std::string(data);
    out += typeAndData;
    putBigEndian(out, pngCrc32(typeAndData));
    return out;
}

// The header of an 8-bit RGB picture.
inline std::string header(uint32_t width, uint32_t height)
{
    std::string data;
    putBigEndian(data, width);
    putBigEndian(data, height);
    data += std::string("\x08\x02\0\0\0", 5);
    return chunk("IHDR", data);
}

// Our uncompressed iTXt chunk with text; flag and method are its
// compression bytes.
inline std::string paramsChunk(std::string_view text, char flag = 0, char method = 0)
{
    return chunk("iTXt",
                 std::string(paramsPngKeyword) + '\0' + flag + method + std::string("\0\0", 2) + std::string(text));
}

// The image data of width x height pixels of noise (which no compression
// would shrink), as stored deflate blocks in one IDAT chunk.
inline std::string noiseData(uint32_t width, uint32_t height)
{
    std::string raw;
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';  // filter: none
        for (uint32_t x = 0; x < 3 * width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            raw += static_cast<char>(seed >> 24);
        }
    }
    std::string z("\x78\x01", 2);
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + n == raw.size();
        z += static_cast<char>(last ? 1 : 0);
        z += static_cast<char>(n & 0xFF);
        z += static_cast<char>(n >> 8);
        z += static_cast<char>(~n & 0xFF);
        z += static_cast<char>((~n >> 8) & 0xFF);
        z.append(raw, at, n);
        at += n;
        if (last) break;
    }
    uint32_t a = 1, b = 0;
    for (const char c : raw) {
        a = (a + static_cast<unsigned char>(c)) % 65521u;
        b = (b + a) % 65521u;
    }
    putBigEndian(z, b << 16 | a);
    return chunk("IDAT", z);
}

// A sound PNG of noise with text in our chunk, before or after the image data;
// without the chunk when text is empty.
inline std::string noisePng(uint32_t width, uint32_t height, std::string_view text, bool chunkAfterData)
{
    const std::string params = text.empty() ? std::string() : paramsChunk(text);
    return signature + header(width, height) + (chunkAfterData ? "" : params) + noiseData(width, height) +
           (chunkAfterData ? params : "") + chunk("IEND", "");
}

}  // namespace png_chunks
