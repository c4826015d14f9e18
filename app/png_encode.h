#pragma once
// A PNG of 8-bit RGB without libpng (the Windows program has none): the
// picture in stored deflate blocks, so the file is as large as the pixels,
// and the parameter text in an uncompressed iTXt chunk "Zeltrix".

#include <cstdint>
#include <string>
#include <string_view>

// The Adler-32 of a zlib stream's data.
uint32_t adler32(std::string_view bytes);

// The file of width x height pixels 0x00RRGGBB, the top row first, with
// paramsText (UTF-8) under paramsPngKeyword. Throws std::bad_alloc when the
// file does not fit in memory.
std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height, std::string_view paramsText);
