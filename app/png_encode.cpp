/*
 * Turns rows of 0x00RRGGBB pixels into a PNG: each row is unpacked to bytes and filtered five
 * ways, and the form with the least signed sum goes, behind its type byte, into one deflate stream
 * that fills the IDAT data. encodePng gathers the whole compressed picture in memory and writes a
 * single IDAT, while PngStream keeps two raw lines and hands the output on whenever about 1 MiB
 * has gathered. Both swap the line buffers after each row, since the next row is filtered against
 * the raw bytes of this one, so rows must come in order from the top. The deflate stream is
 * complete only after Z_FINISH, which must come last.
 */
#include "app/png_encode.h"

#include <zlib.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "app/params_file.h"

namespace {

constexpr std::size_t pixelBytes = 3;

void putBigEndian(std::string& out, uint32_t value)
{
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

// The crc argument is the running value, so one sum can span several views: putChunk passes the
// type first and then the data. The start value is 0, and empty input gives crc back unchanged.
uint32_t crcOf(uint32_t crc, std::string_view bytes)
{
    // In pieces that zlib's 32-bit lengths take.
    while (!bytes.empty()) {
        const std::size_t piece = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
        crc =
            static_cast<uint32_t>(::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece)));
        bytes.remove_prefix(piece);
    }
    return crc;
}

// The length field counts the data alone, while the check sum covers type and data. With its 12
// bytes of framing an empty IEND takes 12 bytes. The type must point to at least 4 characters.
void putChunk(std::string& out, const char* type, std::string_view data)
{
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    out.append(type, 4);
    out.append(data);
    putBigEndian(out, crcOf(crcOf(0, std::string_view(type, 4)), data));
}

// zlib allocates through these, so that a refusal ends as std::bad_alloc.
voidpf zlibAlloc(voidpf, uInt items, uInt size)
{
    // The product is formed in std::size_t because two uInt factors could wrap at 32 bits. zlib
    // reads the null of the nothrow form as out of memory, and no exception passes through its C
    // code.
    return ::operator new (std::size_t{items} * size, std::nothrow);
}

void zlibFree(voidpf, voidpf memory)
{
    ::operator delete(memory);
}

// A deflate stream into a string, ended whatever happens.
class Deflater {
public:
    // If this throws, the destructor does not run; deflateInit2 has then released its own memory.
    // The positive 15 also asks for the zlib header and check sum around the data, which PNG
    // requires.
    Deflater()
    {
        stream_.zalloc = zlibAlloc;
        stream_.zfree = zlibFree;
        stream_.opaque = nullptr;
        // libpng's choice for filtered lines: level 6, a 32 KiB window,
        // Z_FILTERED.
        if (deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Appends to out whatever deflate has ready, which after Z_NO_FLUSH may be nothing yet. With
    // Z_FINISH the loop runs until Z_STREAM_END.
    void add(const uint8_t* bytes, std::size_t length, int flush)
    {
        // The cast is needed as next_in may point to non-const bytes; deflate only reads them.
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = static_cast<uInt>(length);
        for (;;) {
            stream_.next_out = piece_;
            stream_.avail_out = sizeof piece_;
            // When the input ended just as the piece filled up, one more round runs. If nothing is
            // left, deflate answers Z_BUF_ERROR, which is no failure here and leads to the return
            // below.
            const int result = deflate(&stream_, flush);
            // Taken over before the result is tested, because the round that ends the stream
            // delivers bytes too.
            out.append(reinterpret_cast<const char*>(piece_), sizeof piece_ - stream_.avail_out);
            if (result == Z_MEM_ERROR) throw std::bad_alloc();
            if (result == Z_STREAM_ERROR) std::abort();  // a misuse of the stream, never the data
            if (result == Z_STREAM_END) return;
            // Room left over: everything given is taken.
            if (flush == Z_NO_FLUSH && stream_.avail_out != 0 && stream_.avail_in == 0) return;
        }
    }

    std::string out;

private:
    z_stream stream_{};
    Bytef piece_[1 << 14];
};

// A byte counts by its distance from 0 modulo 256: 3 and 253 both add 3, and 128 adds 128. At no
// more than 128 a byte, 32 bits hold the sum of a line of up to 33 million bytes.
uint32_t signedSum(const uint8_t* bytes, std::size_t length)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
    return sum;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b, an order the decoder
// must share. For a = 10, b = 20, c = 12, p is 18, the distances are 8, 2 and 6, and the result is
// 20.
uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

}  // namespace

// The form of type t starts at filtered + t * bytes, which is where the callers fetch the chosen
// line. The above bytes must be raw, not filtered.
PngFilter chosenPngFilter(const uint8_t* line, const uint8_t* above, std::size_t bytes, uint8_t* filtered)
{
    // filtered holds 5 lines: one for each type.
    for (std::size_t i = 0; i < bytes; ++i) {
        const int x = line[i], b = above[i];
        // The left neighbour is the same colour one pixel back, 3 bytes; the first pixel has none
        // and uses 0.
        const int a = i >= pixelBytes ? line[i - pixelBytes] : 0;
        const int c = i >= pixelBytes ? above[i - pixelBytes] : 0;
        filtered[i] = static_cast<uint8_t>(x);
        filtered[bytes + i] = static_cast<uint8_t>(x - a);
        filtered[2 * bytes + i] = static_cast<uint8_t>(x - b);
        // The sum is an int and keeps its ninth bit: 200 and 101 give 301 and the average 150.
        filtered[3 * bytes + i] = static_cast<uint8_t>(x - ((a + b) >> 1));
        filtered[4 * bytes + i] = static_cast<uint8_t>(x - paeth(a, b, c));
    }
    PngFilter best = PngNone;
    uint32_t least = signedSum(filtered, bytes);
    for (uint8_t type = PngSub; type <= PngPaeth; ++type) {
        const uint32_t sum = signedSum(filtered + type * bytes, bytes);
        if (sum < least) {
            least = sum;
            best = static_cast<PngFilter>(type);
        }
    }
    return best;
}

std::string encodePng(const uint32_t* pixels, int32_t width, int32_t height, std::string_view paramsText,
                      const std::atomic<bool>* stop)
{
    // Widened first, so that the line size and the pixel offsets are multiplied in std::size_t.
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const std::size_t lineBytes = pixelBytes * w;
    // The line above (zeros above the first), this line, its five filtered
    // forms.
    std::vector<uint8_t> above(lineBytes, 0), line(lineBytes), filtered(5 * lineBytes);
    Deflater zlib;
    for (std::size_t y = 0; y < h; ++y) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) return {};
        const uint32_t* row = pixels + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            line[3 * x] = static_cast<uint8_t>(row[x] >> 16);
            line[3 * x + 1] = static_cast<uint8_t>(row[x] >> 8);
            line[3 * x + 2] = static_cast<uint8_t>(row[x]);
        }
        const PngFilter type = chosenPngFilter(line.data(), above.data(), lineBytes, filtered.data());
        const uint8_t typeByte = type;
        zlib.add(&typeByte, 1, Z_NO_FLUSH);
        zlib.add(filtered.data() + type * lineBytes, lineBytes, Z_NO_FLUSH);
        // The raw line becomes the one above; the other buffer is overwritten in full by the next
        // row.
        above.swap(line);
    }
    zlib.add(nullptr, 0, Z_FINISH);

    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header += std::string{'\x08', '\x02', '\0', '\0', '\0'};  // 8 bits, RGB, deflate, adaptive filters, no interlace

    // Keyword, no compression, no language, no translated keyword.
    std::string text = paramsPngKeyword;
    // These end the keyword and set compression flag and method to 0; the next two end the empty
    // language tag and the empty translated keyword.
    text += std::string(3, '\0');
    text += std::string(2, '\0');
    text += paramsText;

    std::string file("\x89PNG\r\n\x1a\n", 8);
    // The exact size: signature 8, IHDR 12 + 13, and 12 bytes of framing for each other chunk, so
    // the appends need no further allocation.
    file.reserve(8 + 25 + text.size() + 12 + zlib.out.size() + 12 + 12);
    putChunk(file, "IHDR", header);
    putChunk(file, "iTXt", text);
    putChunk(file, "IDAT", zlib.out);
    putChunk(file, "IEND", {});
    return file;
}

// What must last from one line call to the next. The file is borrowed: nothing here closes it.
struct PngStream::Parts {
    std::FILE* file = nullptr;
    std::size_t width = 0;
    std::vector<uint8_t> above, line, filtered;
    Deflater zlib;
};

// Constructor and destructor are defined here because unique_ptr needs the complete Parts to
// destroy it.
PngStream::PngStream() = default;
PngStream::~PngStream() = default;

// True means that stdio took all the bytes; the stream is not flushed here.
bool PngStream::put(std::string_view bytes)
{
    if (bytes.empty()) return true;
    return std::fwrite(bytes.data(), 1, bytes.size(), parts_->file) == bytes.size();
}

// Starts afresh with a new deflate stream and a zero line above. The height goes only into the
// header; the calls of line are not counted against it.
bool PngStream::begin(std::FILE* file, int32_t width, int32_t height, std::string_view paramsText)
{
    parts_ = std::make_unique<Parts>();
    parts_->file = file;
    parts_->width = static_cast<std::size_t>(width);
    const std::size_t lineBytes = pixelBytes * parts_->width;
    parts_->above.assign(lineBytes, 0);
    parts_->line.resize(lineBytes);
    parts_->filtered.resize(5 * lineBytes);
    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header += std::string{'\x08', '\x02', '\0', '\0', '\0'};
    std::string text = paramsPngKeyword;
    text += std::string(5, '\0');
    text += paramsText;
    std::string start("\x89PNG\r\n\x1a\n", 8);
    putChunk(start, "IHDR", header);
    putChunk(start, "iTXt", text);
    return put(start);
}

// Most calls may write nothing, so a full disk can show up lines later or only in finish.
bool PngStream::line(const uint32_t* pixels)
{
    Parts& p = *parts_;
    const std::size_t lineBytes = pixelBytes * p.width;
    for (std::size_t x = 0; x < p.width; ++x) {
        p.line[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
        p.line[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
        p.line[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
    }
    const PngFilter type = chosenPngFilter(p.line.data(), p.above.data(), lineBytes, p.filtered.data());
    const uint8_t typeByte = type;
    p.zlib.add(&typeByte, 1, Z_NO_FLUSH);
    p.zlib.add(p.filtered.data() + type * lineBytes, lineBytes, Z_NO_FLUSH);
    p.above.swap(p.line);
    // The compressed lines go out in chunks of about 1 MiB.
    if (p.zlib.out.size() < (std::size_t{1} << 20)) return true;
    std::string chunk;
    putChunk(chunk, "IDAT", p.zlib.out);
    // Only the gathered output is dropped. The deflate stream runs on across chunks, as a decoder
    // joins the data of successive IDATs.
    p.zlib.out.clear();
    return put(chunk);
}

// The last IDAT holds what gathered since the previous one and the end of the stream.
bool PngStream::finish()
{
    Parts& p = *parts_;
    p.zlib.add(nullptr, 0, Z_FINISH);
    std::string end;
    putChunk(end, "IDAT", p.zlib.out);
    p.zlib.out.clear();
    putChunk(end, "IEND", {});
    return put(end);
}
