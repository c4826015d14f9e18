/*
 * Turns the bytes of a PNG (8-bit RGB, not interlaced) into packed pixels plus the parameter text
 * it may carry. decodePng walks the chunks up to IEND, joining the IDAT bodies and picking up the
 * text; then it inflates the joined data in one go and undoes the line filters from top to bottom,
 * since a line may be predicted from the one above. The chunk walk has to finish first: it
 * supplies the size that the buffers are cut to.
 */
#include "app/png_decode.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "app/params_file.h"

namespace {

uint32_t bigEndian(const unsigned char* p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Picks whichever of left (a), above (b) and upper left (c) lies closest to a + b - c. Ties go to
// a, then b, and that order is part of the format. With a = 10, b = 20, c = 12 the estimate is 18,
// the distances are 8, 2 and 6, and the result is 20.
unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
    return static_cast<unsigned char>(pb <= pc ? b : c);
}

// Undoes the filter of one line in place; prior is the line above
// (zeros above the first).
bool unfilter(unsigned char type, unsigned char* line, const unsigned char* prior, std::size_t bytes)
{
    // Bytes per pixel: "left" means the same colour channel one pixel back. Running forward in
    // place works because line[i - bpp] is already restored when it is read.
    constexpr std::size_t bpp = 3;
    switch (type) {
    case 0: return true;
    case 1:
        for (std::size_t i = bpp; i < bytes; ++i) line[i] = static_cast<unsigned char>(line[i] + line[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < bytes; ++i) line[i] = static_cast<unsigned char>(line[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= bpp ? line[i - bpp] : 0;
            // The sum is taken as int, so it keeps its ninth bit before halving: 200 and 101 give
            // 150. Only the final addition wraps modulo 256.
            line[i] = static_cast<unsigned char>(line[i] + ((left + prior[i]) >> 1));
        }
        return true;
    case 4:
        for (std::size_t i = 0; i < bytes; ++i) {
            const int left = i >= bpp ? line[i - bpp] : 0;
            const int upLeft = i >= bpp ? prior[i - bpp] : 0;
            line[i] = static_cast<unsigned char>(line[i] + paeth(left, prior[i], upLeft));
        }
        return true;
    default: return false;
    }
}

}  // namespace

// On failure reason says why and png keeps its old content, because everything is gathered in out
// and moved over at the end. On success reason is left alone.
bool decodePng(std::string_view bytes, DecodedPng& png, std::string& reason, int64_t maxPixels)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() < 8 || std::memcmp(data, signature, 8) != 0) {
        reason = bytes.empty() ? "empty" : "no PNG signature";
        return false;
    }
    DecodedPng out;
    std::size_t at = 8;
    bool header = false, ended = false;
    std::string compressed;
    while (!ended) {
        // A chunk takes 12 bytes besides its body: length, type and check sum, 4 each. Testing
        // this first keeps the subtraction of 12 below from wrapping around.
        if (bytes.size() - at < 12) {
            reason = "cut short";
            return false;
        }
        const uint32_t length = bigEndian(data + at);
        const std::string type(bytes.substr(at + 4, 4));
        if (length > 0x7fffffffu || bytes.size() - at - 12 < length) {
            reason = "cut short";
            return false;
        }
        const unsigned char* body = data + at + 8;
        // The check sum covers type and body but not the length field.
        const uint32_t crc = pngCrc32(bytes.substr(at + 4, 4 + std::size_t{length}));
        if (crc != bigEndian(body + length)) {
            reason = "bad check sum of " + type;
            return false;
        }
        if (!header && type != "IHDR") {
            reason = "no header first";
            return false;
        }
        if (type == "IHDR") {
            if (header || length != 13) {
                reason = "bad header";
                return false;
            }
            const uint32_t w = bigEndian(body), h = bigEndian(body + 4);
            // Capping both sides at 31 bits keeps the product within int64_t and lets the sides
            // fit int32_t. maxPixels limits the buffers allocated later.
            if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu || int64_t{w} * int64_t{h} > maxPixels) {
                reason = "bad size " + std::to_string(w) + " x " + std::to_string(h);
                return false;
            }
            if (body[8] != 8 || body[9] != 2 || body[10] != 0 || body[11] != 0 || body[12] != 0) {
                reason = "not 8-bit RGB without interlace";
                return false;
            }
            out.width = static_cast<int32_t>(w);
            out.height = static_cast<int32_t>(h);
            header = true;
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks at arbitrary places, so the
            // bodies are joined before inflating.
            compressed.append(reinterpret_cast<const char*>(body), length);
        } else if (type == "IEND") {
            ended = true;
        } else if ((type == "iTXt" || type == "tEXt") && out.paramsText.empty()) {
            const std::string_view chunk(reinterpret_cast<const char*>(body), length);
            const std::string_view keyword = paramsPngKeyword;
            // The zero byte must follow at once, so a longer keyword that merely begins the same
            // does not match. The first non-empty text wins.
            if (chunk.size() > keyword.size() && chunk.substr(0, keyword.size()) == keyword &&
                chunk[keyword.size()] == '\0') {
                std::string_view rest = chunk.substr(keyword.size() + 1);
                if (type == "iTXt") {
                    // Compression flag and method, then language and translated keyword.
                    if (rest.size() < 2 || rest[0] != 0) {
                        reason = "compressed parameter text";
                        return false;
                    }
                    rest.remove_prefix(2);
                    for (int k = 0; k < 2; ++k) {
                        const std::size_t zero = rest.find('\0');
                        if (zero == std::string_view::npos) {
                            reason = "bad parameter chunk";
                            return false;
                        }
                        rest.remove_prefix(zero + 1);
                    }
                }
                out.paramsText = std::string(rest);
            }
        }
        at += 12 + std::size_t{length};
    }
    if (compressed.empty()) {
        reason = "no picture data";
        return false;
    }
    const std::size_t lineBytes = static_cast<std::size_t>(out.width) * 3;
    // Each line is preceded by its filter byte: 2 x 2 pixels make (6 + 1) * 2 = 14 bytes. The
    // buffer gets one byte more, so that a stream that is too long shows up as a wrong count.
    const std::size_t rawBytes = (lineBytes + 1) * static_cast<std::size_t>(out.height);
    std::vector<unsigned char> raw(rawBytes + 1);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        reason = "zlib failed";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = raw.data();
    stream.avail_out = static_cast<uInt>(raw.size());
    // All input and the whole output buffer are at hand, so a single call must reach the end of
    // the stream.
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t produced = raw.size() - stream.avail_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != rawBytes) {
        reason = status == Z_DATA_ERROR ? "damaged picture data" : "picture data of the wrong size";
        return false;
    }
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    std::vector<unsigned char> zeros(lineBytes, 0);
    for (int32_t y = 0; y < out.height; ++y) {
        unsigned char* line = raw.data() + static_cast<std::size_t>(y) * (lineBytes + 1);
        const unsigned char* prior = y == 0 ? zeros.data() : line - lineBytes;
        if (!unfilter(line[0], line + 1, prior, lineBytes)) {
            reason = "bad filter in line " + std::to_string(y);
            return false;
        }
        uint32_t* pixels = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
        for (int32_t x = 0; x < out.width; ++x) {
            const unsigned char* p = line + 1 + 3 * static_cast<std::size_t>(x);
            // Packed as 0x00RRGGBB: the bytes 255, 128, 0 become 0x00FF8000.
            pixels[x] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
    }
    png = std::move(out);
    return true;
}
