// zeltrix-icon: writes the program's icon as a 16-colour Windows icon and
// as a PNG, both from the same artwork.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/icon_art.h"
#include "resources/icon_file.h"
#include "tools/png_writer.h"

int main(int argc, char** argv)
{
    std::string ico;
    std::string png;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--ico") == 0) ico = argv[i + 1];
        if (std::strcmp(argv[i], "--png") == 0) png = argv[i + 1];
    }
    if (ico.empty() && png.empty()) {
        std::fputs("usage: zeltrix-icon [--ico FILE] [--png FILE]\n", stderr);
        return 2;
    }
    const IconArt art = makeIconArt();
    if (!ico.empty()) {
        const std::vector<unsigned char> bytes = iconFileBytes(art);
        std::FILE* file = std::fopen(ico.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "zeltrix-icon: cannot write %s\n", ico.c_str());
            return 2;
        }
    }
    if (!png.empty()) {
        // The PNG writer takes bottom-up rows, as the frame buffer holds them.
        std::vector<uint32_t> rows(iconSize * iconSize);
        for (int y = 0; y < iconSize; ++y)
            for (int x = 0; x < iconSize; ++x)
                rows[(iconSize - 1 - y) * iconSize + x] = art.palette[art.pixels[y * iconSize + x]];
        std::FILE* file = std::fopen(png.c_str(), "wb");
        std::string error;
        if (file == nullptr || !writePng(file, iconSize, iconSize, rows.data(), error) || std::fclose(file) != 0) {
            std::fprintf(stderr, "zeltrix-icon: cannot write %s %s\n", png.c_str(), error.c_str());
            return 2;
        }
    }
    return 0;
}
