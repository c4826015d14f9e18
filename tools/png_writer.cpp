#include "tools/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <vector>

namespace {

struct PngError {
    std::string message;
};

void onError(png_structp png, png_const_charp message)
{
    static_cast<PngError*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

}  // namespace

bool writePng(std::FILE* file, int32_t width, int32_t height, const uint32_t* frame,
              std::string& error)
{
    PngError state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (png == nullptr) {
        error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng could not start";
        return false;
    }
    // Allocated before setjmp, so nothing of ours needs unwinding on a longjmp.
    std::vector<png_byte> line(static_cast<std::size_t>(width) * 3);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = state.message.empty() ? "libpng failed" : state.message;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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
