#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "resources/icon_art.h"
#include "resources/icon_file.h"
#include "tools/resource_script.h"

namespace {

uint32_t read32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

TEST(Icon, SixteenColoursOf32By32InAnIconFile)
{
    const IconArt art = makeIconArt();
    std::set<int> used(art.pixels, art.pixels + iconSize * iconSize);
    EXPECT_GE(used.size(), 8u);  // a picture, not a flat square
    EXPECT_LT(*used.rbegin(), iconColours);
    EXPECT_EQ(art.pixels[16 * iconSize + 20], 0);  // the set's inside is black
    EXPECT_EQ(art.palette[0], 0u);

    const std::vector<unsigned char> file = iconFileBytes(art);
    ASSERT_EQ(file.size(), 22u + 40u + 64u + 512u + 128u);
    EXPECT_EQ(read32(file, 0), 0x00010000u);  // reserved 0, type 1 (icon)
    EXPECT_EQ(file[4], 1);                    // one image
    EXPECT_EQ(file[6], 32);
    EXPECT_EQ(file[7], 32);
    EXPECT_EQ(file[8], 16);
    EXPECT_EQ(read32(file, 14), 744u);
    EXPECT_EQ(read32(file, 18), 22u);
    EXPECT_EQ(read32(file, 22), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(read32(file, 30), 64u);  // colour rows and mask rows
    EXPECT_EQ(file[36], 4);            // bits per pixel
    // Bottom row first: the last byte of the colour part holds the top row's
    // last two pixels.
    EXPECT_EQ(file[62 + 64 + 511], art.pixels[30] << 4 | art.pixels[31]);
}

// The desktops' sizes draw the same motif: at 32 the Windows icon's
// colours, and at each size the inside black where the small icon has it.
TEST(Icon, EverySizeADesktopLooksForShowsTheSameMotif)
{
    const IconArt art = makeIconArt();
    const std::vector<uint32_t> small = iconPixels(iconSize);
    ASSERT_EQ(small.size(), static_cast<std::size_t>(iconSize * iconSize));
    for (int i = 0; i < iconSize * iconSize; ++i) ASSERT_EQ(small[i], art.palette[art.pixels[i]]) << i;
    EXPECT_EQ(std::vector<int>(std::begin(iconSizes), std::end(iconSizes)),
              (std::vector<int>{16, 32, 48, 64, 128, 256}));
    for (const int size : iconSizes) {
        SCOPED_TRACE(size);
        const std::vector<uint32_t> pixels = iconPixels(size);
        ASSERT_EQ(pixels.size(), static_cast<std::size_t>(size * size));
        const auto at = [&](int row, int column) { return pixels[row * size + column]; };
        EXPECT_EQ(at(size / 2, size * 20 / 32), 0u);  // inside the main cardioid
        EXPECT_NE(at(0, 0), 0u);                      // the corners escape
        EXPECT_NE(at(size - 1, size - 1), 0u);
        EXPECT_GE(std::set<uint32_t>(pixels.begin(), pixels.end()).size(), 8u);
    }
}

std::string contents(const char* name)
{
    std::ifstream in(std::string(ZELTRIX_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The Windows build takes these files from the repository; they must be what
// zeltrix-rc and zeltrix-icon write today (regenerate them with those tools).
TEST(Resources, ScriptAndIconInTheRepositoryAreUpToDate)
{
    EXPECT_EQ(contents("zeltrix.rc"), resourceScript());
    const std::vector<unsigned char> icon = iconFileBytes(makeIconArt());
    EXPECT_EQ(contents("zeltrix.ico"), std::string(icon.begin(), icon.end()));
    const std::string script = resourceScript();
    EXPECT_NE(script.find("        MENUITEM \"Periodizitäts-Test\", 40027\n"), std::string::npos);
    EXPECT_NE(script.find("    POPUP \"&?\"\n    BEGIN\n        MENUITEM \"Info\", 40061\n        MENUITEM SEPARATOR\n"
                          "        MENUITEM \"Tastenkürzel…\", 40067\n    END\nEND\n"),
              std::string::npos);
    EXPECT_NE(script.find("        MENUITEM \"Koordinaten kopieren\\tCtrl+C\", 40065\n"), std::string::npos);
    EXPECT_NE(script.find("        MENUITEM \"Parameter speichern…\\tCtrl+Shift+S\", 40063\n"
                          "        MENUITEM \"Parameter laden…\\tCtrl+O\", 40064\n        MENUITEM SEPARATOR\n"),
              std::string::npos);
    EXPECT_NE(script.find("    POPUP \"&Datei\"\n    BEGIN\n        MENUITEM \"Bild speichern…\\tCtrl+S\", 40062\n"
                          "        MENUITEM \"Film erstellen…\", 40070\n        MENUITEM SEPARATOR\n"),
              std::string::npos);
    EXPECT_NE(
        script.find(
            "\n103 ACCELERATORS\nBEGIN\n    \"S\", 40062, VIRTKEY, CONTROL\n    \"S\", 40063, VIRTKEY, CONTROL, SHIFT\n"
            "    \"O\", 40064, VIRTKEY, CONTROL\n    \"C\", 40065, VIRTKEY, CONTROL\n"
            "    \"V\", 40068, VIRTKEY, CONTROL\n"
            "    \"Q\", 40066, VIRTKEY, CONTROL\nEND\n"),
        std::string::npos);
}

}  // namespace
