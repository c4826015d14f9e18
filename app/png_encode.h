#pragma once
// A PNG of 8-bit RGB without libpng (the Windows program has none): each
// line under the filter that libpng's heuristic picks, compressed with
// zlib as libpng does it, and the parameter text in an uncompressed iTXt
// chunk "Zeltrix".

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// The file of width x height pixels 0x00RRGGBB, the top row first, with
// paramsText (UTF-8) under paramsPngKeyword. Empty when stop (looked at
// every line) became true meanwhile. Throws std::bad_alloc when the file
// does not fit in memory.
std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height, std::string_view paramsText,
                      const std::atomic<bool>* stop = nullptr);

// The PNG filter types, and the one that libpng's heuristic picks for a
// line of bytes above another: the least sum of the filtered bytes read as
// signed, the first of equal sums.
enum PngFilter : uint8_t { PngNone, PngSub, PngUp, PngAverage, PngPaeth };
PngFilter chosenPngFilter(const uint8_t* line, const uint8_t* above, std::size_t bytes, uint8_t* filtered);

// The same file written a line at a time to a stream, so that a picture of
// any height needs memory for a line and a chunk of compressed lines: the
// header and the parameter chunk first, then IDAT chunks of about 1 MiB.
// False when writing failed (errno says why); after begin, exactly height
// lines, then finish. Throws std::bad_alloc as encodePng does.
class PngStream {
public:
    PngStream();
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    bool begin(std::FILE* file, int32_t width, int32_t height, std::string_view paramsText);
    bool line(const uint32_t* pixels);  // width pixels 0x00RRGGBB
    bool finish();

private:
    struct Parts;
    bool put(std::string_view bytes);
    std::unique_ptr<Parts> parts_;
};
