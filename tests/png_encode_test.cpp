// The viewer's own PNG encoder, read back with libpng.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/params_file.h"
#include "app/png_encode.h"
#include "png_read.h"

namespace {

TEST(PngEncoder, LibpngReadsThePixelsAndTheParameterText)
{
    struct Case {
        int32_t width, height;
    };
    // One pixel; lines of odd length; more than one stored block (65535
    // bytes) with a block boundary inside a line.
    const Case cases[] = {{1, 1}, {7, 3}, {301, 97}, {21845, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<uint32_t> pixels(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height));
        uint32_t seed = 12345;
        for (uint32_t& p : pixels) {
            seed = seed * 1664525u + 1013904223u;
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

TEST(PngEncoder, Adler32)
{
    EXPECT_EQ(adler32(""), 1u);
    EXPECT_EQ(adler32("Wikipedia"), 0x11e60398u);
    // Long enough that the sums are reduced on the way: 2^20 bytes of 0xff.
    EXPECT_EQ(adler32(std::string(1u << 20, '\xff')), 0x8e88ef11u);
}

}  // namespace
