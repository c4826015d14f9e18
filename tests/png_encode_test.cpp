// The viewer's own PNG encoder, read back with libpng and zlib.

#include <gtest/gtest.h>
#include <png.h>

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/params_file.h"
#include "app/png_encode.h"
#include "png_read.h"

namespace {

// Pictures made up in memory go through encodePng and come back by independent routes. In each
// encoding test that is left to finish, decodePng has libpng rebuild the pixels, which must match
// exactly; paramsTextOfPng fetches the embedded text, and inflatedImageData uses zlib to expose
// the filter bytes that libpng hides. Noise comes from a generator with a fixed seed, so a failure
// repeats on the next run.
TEST(PngEncoder, LibpngReadsThePixelsAndTheParameterText)
{
    struct Case {
        int32_t width, height;
    };
    // One pixel; lines of odd length; lines longer than zlib's output
    // pieces; random pixels, which hardly compress.
    const Case cases[] = {{1, 1}, {7, 3}, {301, 97}, {21845, 2}};
    // The widest case has lines of 3 * 21845 + 1 = 65536 bytes, filter byte included.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<uint32_t> pixels(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
        uint32_t seed = 12345;
        for (uint32_t& p : pixels) {
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves the top byte zero, as in decodePng's 0x00RRGGBB; anything there
            // would make the comparison fail.
            p = seed >> 8;
        }
        const std::string params = "Zeltrix parameters 1\nkind 2\nformula z²+c\n";
        const std::string file = encodePng(pixels.data(), c.width, c.height, params);
        uint32_t width = 0, height = 0;
        EXPECT_EQ(decodePng(file, width, height), pixels);
        EXPECT_EQ(width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(height, static_cast<uint32_t>(c.height));
        std::string text;
        ParamsProblem problem;
        ASSERT_TRUE(paramsTextOfPng(file, text, problem)) << problem.english;
        EXPECT_EQ(text, params);
    }
}

// The IDAT data inflated: each line's filter byte and its filtered bytes.
std::string inflatedImageData(const std::string& file)
{
    std::string data;
    // Chunks start after the 8-byte signature, and each adds 12 bytes to its data: length, type
    // and check sum. An empty IEND thus moves at by 12, to the end of the file.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        // Without the casts to unsigned char, a byte of 0x80 or more could be sign-extended and
        // spoil the length.
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(file[at])) << 24 |
                            static_cast<std::size_t>(static_cast<unsigned char>(file[at + 1])) << 16 |
                            static_cast<std::size_t>(static_cast<unsigned char>(file[at + 2])) << 8 |
                            static_cast<unsigned char>(file[at + 3]);
        // All IDAT chunks together hold one zlib stream, so they are joined before inflating.
        if (file.compare(at + 4, 4, "IDAT") == 0) data += file.substr(at + 8, length);
        at += 12 + length;
    }
    // Room for 1 MiB; if the lines need more, uncompress fails and the result is empty.
    std::string raw(1 << 20, '\0');
    uLongf size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                   data.size()) != Z_OK)
        return {};
    raw.resize(size);
    return raw;
}

// Lines made so that each filter type is the one that gives least, each
// read back to its pixels; the filter bytes show all five were written.
TEST(PngEncoder, EveryFilterTypeIsChosenAndReadBack)
{
    constexpr int32_t width = 50;
    constexpr std::size_t bytes = 3 * width;
    uint32_t seed = 99;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    const auto paeth = [](int a, int b, int c) {
        const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    };
    struct Line {
        PngFilter expected;
        std::vector<uint8_t> bytes;
    };
    std::vector<Line> lines;
    std::vector<uint8_t> above(bytes, 0);
    for (int round = 0; round < 2; ++round) {
        for (const PngFilter kind : {PngUp, PngSub, PngAverage, PngPaeth, PngNone}) {
            // A line of noise first, so that the next one's above is rough.
            std::vector<uint8_t> noise(bytes);
            for (uint8_t& b : noise) b = next();
            // 255 is no filter type: it marks a noise line, for which no choice is checked.
            lines.push_back({static_cast<PngFilter>(255), noise});
            above = noise;
            std::vector<uint8_t> line(bytes);
            for (std::size_t i = 0; i < bytes; ++i) {
                const int a = i >= 3 ? line[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
                // Each formula repeats its filter's prediction, so little remains: zeros for Up
                // and Average, ones for Sub, 40 at every fifth byte for Paeth. The line of zeros
                // stays zero under Sub too, so None must win that tie.
                const int value = kind == PngUp        ? b
                                  : kind == PngSub     ? a + 1
                                  : kind == PngAverage ? (a + b) / 2
                                  : kind == PngPaeth   ? paeth(a, b, c) + (i % 5 == 0 ? 40 : 0)
                                                       : 0;
                // Wrapping is harmless, as filters subtract modulo 256: 230 + 40 is stored as 14,
                // and 14 - 230 gives 40 again.
                line[i] = static_cast<uint8_t>(value);
            }
            lines.push_back({kind, line});
            above = line;
        }
    }
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> zeros(bytes, 0), filtered(5 * bytes);
    // Points into lines later on, so lines must not grow during this loop.
    const std::vector<uint8_t>* previous = &zeros;
    for (const Line& l : lines) {
        if (l.expected != 255) {
            EXPECT_EQ(chosenPngFilter(l.bytes.data(), previous->data(), bytes, filtered.data()), l.expected)
                << "line " << pixels.size() / width;
        }
        for (std::size_t x = 0; x < width; ++x)
            pixels.push_back(uint32_t{l.bytes[3 * x]} << 16 | uint32_t{l.bytes[3 * x + 1]} << 8 | l.bytes[3 * x + 2]);
        previous = &l.bytes;
    }
    const auto height = static_cast<int32_t>(lines.size());
    const std::string file = encodePng(pixels.data(), width, height, "");
    uint32_t w = 0, h = 0;
    EXPECT_EQ(decodePng(file, w, h), pixels);
    const std::string raw = inflatedImageData(file);
    // 20 lines of 151 bytes make 3020. A failed inflation, returned as an empty string, stops here
    // before the loop below indexes into it.
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(height) * (1 + bytes));
    std::set<int> types;
    for (int32_t y = 0; y < height; ++y) types.insert(raw[static_cast<std::size_t>(y) * (1 + bytes)]);
    EXPECT_EQ(types, (std::set<int>{0, 1, 2, 3, 4}));
}

// The pixels are compressed: a smooth picture takes a small part of its
// raw bytes, where stored blocks took a little more than all of them.
TEST(PngEncoder, ASmoothPictureIsCompressed)
{
    constexpr int32_t width = 320, height = 240;
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(static_cast<uint32_t>((x * 255 / width) << 16 | (y * 255 / height) << 8 | 0x40));
    const std::string file = encodePng(pixels.data(), width, height, "");
    // The limit is 230400 / 50 = 4608 bytes.
    EXPECT_LT(file.size(), std::size_t{3} * width * height / 50);
    uint32_t w = 0, h = 0;
    EXPECT_EQ(decodePng(file, w, h), pixels);
}

// A stop asked for ends the encoding with nothing.
TEST(PngEncoder, AStopGivesNothing)
{
    const std::vector<uint32_t> pixels(64 * 64, 0x123456u);
    const std::atomic<bool> stop{true}, go{false};
    EXPECT_EQ(encodePng(pixels.data(), 64, 64, "", &stop), "");
    // A flag that is present but not set must not stop the encoder.
    EXPECT_NE(encodePng(pixels.data(), 64, 64, "", &go), "");
}

}  // namespace
