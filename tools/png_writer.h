#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Writes a frame buffer (bottom-up rows of 0x00RRGGBB) as an 8-bit RGB PNG,
// top screen line first. False with a reason when writing fails: the
// system's (strerror) when the file refused the bytes, else libpng's. Throws
// std::bad_alloc when libpng or the row buffer cannot get memory. A
// parameter text (UTF-8), when given, goes into an uncompressed iTXt chunk
// with the keyword "Zeltrix" before the picture.
bool writePng(std::FILE* file, int32_t width, int32_t height, const uint32_t* frame, std::string& error,
              const std::string& parameters = {});

// The same a line at a time, for pictures too large to hold: begin, then
// height lines of width pixels (0x00RRGGBB, top line first), then finish;
// the parameter text as writePng's.
// Each call is false with a reason as writePng; after a failure the writer
// takes nothing more. Throws std::bad_alloc as writePng.
class PngRows {
public:
    PngRows() = default;
    ~PngRows();
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    bool begin(std::FILE* file, int32_t width, int32_t height, std::string& error, const std::string& parameters = {});
    bool line(const uint32_t* pixels, std::string& error);
    bool finish(std::string& error);

private:
    struct Writer;
    Writer* writer_ = nullptr;
};
