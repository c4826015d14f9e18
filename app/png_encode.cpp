#include "app/png_encode.h"

#include <algorithm>
#include <cstddef>

#include "app/params_file.h"

namespace {

void putBigEndian(std::string& out, uint32_t value)
{
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void putChunk(std::string& out, const char* type, std::string_view data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    putBigEndian(out, pngCrc32(std::string_view(out).substr(typeAt)));
}

}  // namespace

uint32_t adler32(std::string_view bytes)
{
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
    uint32_t a = 1, b = 0;
    while (!bytes.empty()) {
        const std::size_t run = std::min<std::size_t>(bytes.size(), 5552);
        for (std::size_t i = 0; i < run; ++i) {
            a += static_cast<unsigned char>(bytes[i]);
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
        bytes.remove_prefix(run);
    }
    return b << 16 | a;
}

std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height, std::string_view paramsText)
{
    // The scan lines, each after its filter byte 0 (none).
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t lineBytes = 1 + 3 * w;
    std::string raw(lineBytes * h, '\0');
    for (std::size_t y = 0; y < h; ++y) {
        char* line = raw.data() + y * lineBytes + 1;
        const uint32_t* row = pixels + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            line[3 * x] = static_cast<char>(row[x] >> 16);
            line[3 * x + 1] = static_cast<char>(row[x] >> 8);
            line[3 * x + 2] = static_cast<char>(row[x]);
        }
    }

    constexpr std::size_t maxStored = 65535;
    const std::size_t blocks = std::max<std::size_t>(1, (raw.size() + maxStored - 1) / maxStored);
    std::string zlib;
    zlib.reserve(2 + raw.size() + 5 * blocks + 4);
    zlib += '\x78';  // deflate, 32 KiB window; 0x7801 is a multiple of 31
    zlib += '\x01';
    std::string_view rest = raw;
    do {
        const std::size_t length = std::min(rest.size(), maxStored);
        zlib += static_cast<char>(length == rest.size() ? 1 : 0);  // the last block's mark, stored
        zlib += static_cast<char>(length);
        zlib += static_cast<char>(length >> 8);
        zlib += static_cast<char>(~length);
        zlib += static_cast<char>(~length >> 8);
        zlib.append(rest.substr(0, length));
        rest.remove_prefix(length);
    } while (!rest.empty());
    putBigEndian(zlib, adler32(raw));
    raw.clear();
    raw.shrink_to_fit();

    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header += std::string{'\x08', '\x02', '\0', '\0', '\0'};  // 8 bits, RGB, deflate, adaptive filters, no interlace

    // Keyword, no compression, no language, no translated keyword.
    std::string text = paramsPngKeyword;
    text += std::string(3, '\0');
    text += std::string(2, '\0');
    text += paramsText;

    std::string file("\x89PNG\r\n\x1a\n", 8);
    file.reserve(8 + 25 + text.size() + 12 + zlib.size() + 12 + 12);
    putChunk(file, "IHDR", header);
    putChunk(file, "iTXt", text);
    putChunk(file, "IDAT", zlib);
    putChunk(file, "IEND", {});
    return file;
}
