#pragma once
// Reading back the PNGs we write (8-bit RGB, not interlaced) with zlib, on
// both platforms: every chunk's length, type and check sum, the header's
// fields, the filters and the inflated size are tested, so that a file cut
// short or damaged anywhere is refused with a reason.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DecodedPng {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    std::string paramsText;        // the chunk under paramsPngKeyword, empty when none
};

// False with reason ("cut short", "bad check sum of IDAT", ...) when the
// bytes are no whole 8-bit RGB PNG of at most maxPixels pixels.
bool decodePng(std::string_view bytes, DecodedPng& png, std::string& reason, int64_t maxPixels);
