#include "tools/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace {

// What libpng's callbacks learn; read after a longjmp.
struct Writing {
    std::FILE* file = nullptr;
    std::string message;
    int systemError = 0;  // errno of the first write or flush that failed
    bool outOfMemory = false;
};

Writing& writingOf(png_structp png)
{
    return *static_cast<Writing*>(png_get_error_ptr(png));
}

void onError(png_structp png, png_const_charp message)
{
    writingOf(png).message = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// Our own I/O, so that the errno of a failed write is kept for the message.
void onWrite(png_structp png, png_bytep data, std::size_t length)
{
    Writing& writing = writingOf(png);
    errno = 0;
    if (std::fwrite(data, 1, length, writing.file) != length) {
        writing.systemError = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

void onFlush(png_structp png)
{
    Writing& writing = writingOf(png);
    errno = 0;
    if (std::fflush(writing.file) != 0) {
        writing.systemError = errno != 0 ? errno : EIO;
        png_error(png, "write failed");
    }
}

// libpng and its zlib allocate through this; a refusal is remembered, so that
// it ends as std::bad_alloc rather than as a libpng message.
png_voidp onMalloc(png_structp png, png_alloc_size_t size)
{
    void* memory = ::operator new(size, std::nothrow);
    if (memory == nullptr) static_cast<Writing*>(png_get_mem_ptr(png))->outOfMemory = true;
    return memory;
}

void onFree(png_structp, png_voidp memory)
{
    ::operator delete(memory);
}

// What a longjmp out of libpng means: false with the reason, or
// std::bad_alloc.
bool failure(const Writing& writing, std::string& error)
{
    if (writing.systemError != 0) {
        error = std::strerror(writing.systemError);
        return false;
    }
    if (writing.outOfMemory) throw std::bad_alloc();
    error = writing.message.empty() ? "libpng failed" : writing.message;
    return false;
}

// The parameter text, when there is one, in an uncompressed iTXt chunk, so
// that a reader without zlib finds it.
void setParameterText(png_structp png, png_infop info, const std::string& parameters)
{
    if (parameters.empty()) return;
    png_text text{};
    text.compression = PNG_ITXT_COMPRESSION_NONE;
    text.key = const_cast<png_charp>("Zeltrix");
    text.text = const_cast<png_charp>(parameters.c_str());
    text.itxt_length = parameters.size();
    text.lang = const_cast<png_charp>("");
    text.lang_key = const_cast<png_charp>("");
    png_set_text(png, info, &text, 1);
}

}  // namespace

// libpng's structures with what its callbacks learn; png and info are
// destroyed on the first failure.
struct PngRows::Writer {
    Writing writing;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_byte> bytes;
    int32_t width = 0;

    ~Writer() { destroy(); }
    void destroy()
    {
        if (png != nullptr) png_destroy_write_struct(&png, &info);
        png = nullptr;
        info = nullptr;
    }
    // After a longjmp: the reason, or std::bad_alloc.
    bool failed(std::string& error)
    {
        destroy();
        return failure(writing, error);
    }
};

PngRows::~PngRows()
{
    delete writer_;
}

bool PngRows::begin(std::FILE* file, int32_t width, int32_t height, std::string& error, const std::string& parameters)
{
    delete writer_;
    writer_ = nullptr;
    // Allocated before libpng starts, so a std::bad_alloc leaves nothing behind.
    auto* w = new Writer;
    writer_ = w;
    w->bytes.resize(static_cast<std::size_t>(width) * 3);
    w->width = width;
    w->writing.file = file;
    w->png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &w->writing, onError, onWarning, &w->writing, onMalloc,
                                       onFree);
    if (w->png == nullptr) throw std::bad_alloc();
    w->info = png_create_info_struct(w->png);
    if (w->info == nullptr) {
        w->destroy();
        throw std::bad_alloc();
    }
    if (setjmp(png_jmpbuf(w->png))) return w->failed(error);
    png_set_write_fn(w->png, &w->writing, onWrite, onFlush);
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    setParameterText(w->png, w->info, parameters);
    png_write_info(w->png, w->info);
    return true;
}

bool PngRows::line(const uint32_t* pixels, std::string& error)
{
    Writer* w = writer_;
    if (w == nullptr || w->png == nullptr) {
        error = "libpng failed";
        return false;
    }
    for (int32_t x = 0; x < w->width; ++x) {
        png_byte* out = &w->bytes[static_cast<std::size_t>(x) * 3];
        out[0] = static_cast<png_byte>(pixels[x] >> 16);
        out[1] = static_cast<png_byte>(pixels[x] >> 8);
        out[2] = static_cast<png_byte>(pixels[x]);
    }
    if (setjmp(png_jmpbuf(w->png))) return w->failed(error);
    png_write_row(w->png, w->bytes.data());
    return true;
}

bool PngRows::finish(std::string& error)
{
    Writer* w = writer_;
    if (w == nullptr || w->png == nullptr) {
        error = "libpng failed";
        return false;
    }
    if (setjmp(png_jmpbuf(w->png))) return w->failed(error);
    png_write_end(w->png, w->info);
    w->destroy();
    return true;
}

bool writePng(std::FILE* file, int32_t width, int32_t height, const uint32_t* frame, std::string& error,
              const std::string& parameters)
{
    // Allocated before libpng starts, so a std::bad_alloc leaves nothing behind.
    std::vector<png_byte> line(static_cast<std::size_t>(width) * 3);
    Writing writing;
    writing.file = file;
    png_structp png =
        png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &writing, onError, onWarning, &writing, onMalloc, onFree);
    if (png == nullptr) throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return failure(writing, error);
    }
    png_set_write_fn(png, &writing, onWrite, onFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    setParameterText(png, info, parameters);
    png_write_info(png, info);
    for (int32_t y = 0; y < height; ++y) {
        // Screen line y is memory row height - 1 - y.
        const uint32_t* row = frame + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = row[x];
            png_byte* out = &line[static_cast<std::size_t>(x) * 3];
            out[0] = static_cast<png_byte>(pixel >> 16);
            out[1] = static_cast<png_byte>(pixel >> 8);
            out[2] = static_cast<png_byte>(pixel);
        }
        png_write_row(png, line.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
