// zeltrix-icon: writes the program's icon as a 16-colour Windows icon and
// as PNGs, all from the same artwork.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "resources/icon_art.h"
#include "resources/icon_file.h"
#include "tools/png_writer.h"

namespace {

// Turns the top-down artwork upside down before it is encoded. Both main's --png and its --theme
// go through here, so neither has pixels of its own. A failure is printed here, and the caller
// only has to turn false into an exit code.
bool writeIconPng(const std::string& path, int size)
{
    // The PNG writer takes bottom-up rows, as the frame buffer holds them.
    const std::vector<uint32_t> pixels = iconPixels(size);
    std::vector<uint32_t> rows(pixels.size());
    const auto width = static_cast<std::size_t>(size);
    // Row y lands in row width - 1 - y: at 32 pixels, row 0 goes to 31 and row 31 to 0. Columns
    // keep their order, so the picture is flipped, not rotated.
    for (std::size_t y = 0; y < width; ++y)
        for (std::size_t x = 0; x < width; ++x) rows[(width - 1 - y) * width + x] = pixels[y * width + x];
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::string error;
    // The result of fclose counts too, because buffered bytes may reach the disk only there. When
    // the file cannot be opened, error is still empty and the message ends after the path.
    if (file == nullptr || !writePng(file, size, size, rows.data(), error) || std::fclose(file) != 0) {
        std::fprintf(stderr, "zeltrix-icon: cannot write %s %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string ico;
    std::string png;
    std::string theme;
    // Arguments are read in pairs of option and value, and a repeated option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ico") == 0) ico = argv[i + 1];
        if (std::strcmp(argv[i], "--png") == 0) png = argv[i + 1];
        if (std::strcmp(argv[i], "--theme") == 0) theme = argv[i + 1];
    }
    if (ico.empty() && png.empty() && theme.empty()) {
        std::fputs(
            "usage: zeltrix-icon [--ico FILE] [--png FILE] [--theme DIR]\n"
            "  --png FILE   the icon of 32 x 32 pixels\n"
            "  --theme DIR  DIR/NxN/apps/zeltrix.png for every size a desktop looks for\n",
            stderr);
        return 2;
    }
    if (!ico.empty()) {
        const std::vector<unsigned char> bytes = iconFileBytes(makeIconArt());
        std::FILE* file = std::fopen(ico.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "zeltrix-icon: cannot write %s\n", ico.c_str());
            return 2;
        }
    }
    if (!png.empty() && !writeIconPng(png, iconSize)) return 2;
    if (!theme.empty()) {
        for (const int size : iconSizes) {
            const std::filesystem::path folder =
                std::filesystem::path(theme) / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
            // With an error_code the call reports instead of throwing, and a folder that already
            // exists is no error.
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            if (error) {
                std::fprintf(stderr, "zeltrix-icon: cannot make %s: %s\n", folder.string().c_str(),
                             error.message().c_str());
                return 2;
            }
            if (!writeIconPng((folder / "zeltrix.png").string(), size)) return 2;
        }
    }
    return 0;
}
