#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/state.h"
#include "colour/compose.h"
#include "colour/gradient.h"
#include "formula_cases.h"
#include "reference.h"

namespace {

namespace fs = std::filesystem;

class RenderTool : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zeltrix-render-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }

    void TearDown() override { fs::remove_all(dir); }

    // Exit code of zeltrix-render with the given arguments; stderr into errors.
    int run(const std::string& arguments, std::string* errors = nullptr)
    {
        const fs::path errorFile = dir / "stderr.txt";
        const std::string command = std::string("\"") + ZELTRIX_RENDER_PATH + "\" " + arguments +
                                    " >\"" + (dir / "stdout.txt").string() + "\" 2>\"" +
                                    errorFile.string() + "\"";
        const int status = std::system(command.c_str());
        if (errors != nullptr) {
            std::ifstream in(errorFile);
            errors->assign(std::istreambuf_iterator<char>(in), {});
        }
        return WEXITSTATUS(status);
    }

    std::string file(const char* name) const { return "\"" + (dir / name).string() + "\""; }

    static std::vector<int32_t> readCells(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
        std::vector<int32_t> cells(bytes.size() / 4);
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<int32_t>(uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                                            uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24);
        return cells;
    }

    // The picture as 0x00RRGGBB, top line first.
    static std::vector<uint32_t> readPng(const fs::path& path, uint32_t& width, uint32_t& height)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
        image.format = PNG_FORMAT_RGB;
        std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
        width = image.width;
        height = image.height;
        std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
        return pixels;
    }
};

TEST_F(RenderTool, CellsOfEveryKindAreThoseOfThePlainComputation)
{
    struct Case {
        const char* options;
        int32_t type, exponent;
        double seedX, seedY;
        int32_t maxIterations;
        double bailout;
        int32_t periodic;
        double centreX, centreY, radius;
        int32_t width, height;
    };
    const Case cases[] = {
        {"-w 33 -h 21 -t 0", 0, 0, 0, 0, 256, 4, 1, 0, 0, 1.5, 33, 21},
        {"-w 33 -h 21 -t 1 -p 0 -i 500 -x -0.75 -y 0.1 -r 0.05", 1, 0, 0, 0, 500, 4, 0, -0.75, 0.1, 0.05, 33, 21},
        {"-w 40 -h 30", 2, 0, 0, 0, 256, 4, 1, -0.7, 0, 1.5, 40, 30},
        {"-w 31 -h 17 -t 3 -e 4 -b 9", 3, 4, 0, 0, 256, 9, 1, 0, 0, 1.5, 31, 17},
        {"-w 25 -h 19 -t 4 -sx -0.8 -sy 0.156", 4, 0, -0.8, 0.156, 256, 4, 1, 0, 0, 1.5, 25, 19},
        {"-w 25 -h 19 -t 5 -sx 0.285 -sy 0.01 -p 0", 5, 0, 0.285, 0.01, 256, 4, 0, 0, 0, 1.5, 25, 19},
        {"-w 27 -h 27 -t 6 -e 5 -sx 0.55 -sy 0.4 -i 1024", 6, 5, 0.55, 0.4, 1024, 4, 1, 0, 0, 1.5, 27, 27},
        {"-w 35 -h 23 -t 7", 7, 0, 0, 0, 256, 4, 1, 0, 0, 1.5, 35, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ASSERT_EQ(run(std::string(c.options) + " --cells " + file("cells.bin")), 0);
        FractalParams p;
        p.type = c.type;
        p.exponent = c.exponent;
        p.seedX = c.seedX;
        p.seedY = c.seedY;
        p.maxIterations = c.maxIterations;
        p.bailout = c.bailout;
        p.periodicityCheck = c.periodic;
        std::vector<int32_t> expected;
        referencePicture(p, c.width, c.height, c.centreX, c.centreY, c.radius, expected);
        EXPECT_EQ(readCells(dir / "cells.bin"), expected);
    }
}

TEST_F(RenderTool, PngShowsTheFrameBufferTopLineFirst)
{
    ASSERT_EQ(run("-w 45 -h 31 -t 1 -c 4 -m 2 --png " + file("p.png") + " --cells=" +
                  (dir / "c.bin").string()),
              0);
    const std::vector<int32_t> cells = readCells(dir / "c.bin");
    ASSERT_EQ(cells.size(), 45u * 31u);
    FractalState colours;
    loadPalette(4, colours);
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> pixels = readPng(dir / "p.png", width, height);
    ASSERT_EQ(width, 45u);
    ASSERT_EQ(height, 31u);
    int lit = 0;
    for (uint32_t line = 0; line < height; ++line) {
        // Screen line 0 shows job row height - 1.
        const int32_t* row = cells.data() + static_cast<std::size_t>(height - 1 - line) * width;
        std::vector<uint32_t> expected(width);
        mapCellsScaled(static_cast<int32_t>(width), row, expected.data(), colours.gradient, 0, 2.0f);
        for (uint32_t x = 0; x < width; ++x) {
            ASSERT_EQ(pixels[line * width + x], expected[x]) << line << " " << x;
            lit += expected[x] != 0;
        }
    }
    EXPECT_GT(lit, 100);
}

TEST_F(RenderTool, BadArgumentsExitWithTwo)
{
    struct Case {
        std::string arguments;
        const char* message;
    };
    const Case cases[] = {
        {"--frobnicate --png " + file("a.png"), "unknown option --frobnicate"},
        {"--png", "--png needs a file name"},
        {"--cells= ", "--cells needs a file name"},
        {"-t 1", "nothing to write"},
        {"--png " + file("no/such/dir/a.png"), "cannot write"},
        {"-w 0 --png " + file("a.png"), "not possible"},
        {"-h 20000 --png " + file("a.png"), "not possible"},
        {"-w 9000 -h 9000 --png " + file("a.png"), "not possible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(run(c.arguments, &errors), 2);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(dir / "a.png"));
    }
    EXPECT_EQ(run("--help"), 0);
}

TEST_F(RenderTool, ReplacedValuesAreReported)
{
    std::string errors;
    ASSERT_EQ(run("-w 8 -h 6 -t 12 -z 9 --cells " + file("c.bin"), &errors), 0);
    EXPECT_NE(errors.find("-t 12"), std::string::npos) << errors;
    EXPECT_NE(errors.find("-z 9"), std::string::npos) << errors;
    FractalParams p;
    p.type = MandelbrotSmooth;
    p.maxIterations = 256;
    p.bailout = 4.0;
    p.periodicityCheck = 1;
    std::vector<int32_t> expected;
    referencePicture(p, 8, 6, -0.7, 0.0, 1.5, expected);
    EXPECT_EQ(readCells(dir / "c.bin"), expected);
}

}  // namespace

namespace {

TEST_F(RenderTool, FormulasAsTheFormulaWindowTakesThem)
{
    for (const auto& [text, message] : formulaOutcomes) {
        SCOPED_TRACE(text);
        std::string errors;
        const int code = run(std::string("-w 8 -h 6 --formula '") + text + "' --png " + file("f.png"), &errors);
        if (*message == 0) {
            EXPECT_EQ(code, 0) << errors;
            EXPECT_TRUE(fs::exists(dir / "f.png"));
        } else {
            EXPECT_EQ(code, 2);
            EXPECT_NE(errors.find(std::string("Fehler beim Auflösen des Funktionsterms: ") + message + "\n"),
                      std::string::npos)
                << errors;
            EXPECT_FALSE(fs::exists(dir / "f.png"));
        }
        fs::remove(dir / "f.png");
    }
}

TEST_F(RenderTool, FormulaTextsAreUtf8OnTheCommandLine)
{
    // Converted to the formula language's code page 1252; what it lacks is '?'.
    for (const auto& [text, message] : {std::pair{"ä+z", "Ungültiger Token: ä"}, std::pair{"€", "Ungültiger Token: €"},
                                        std::pair{"z+日", "Ungültiger Token: ?"}}) {
        std::string errors;
        EXPECT_EQ(run(std::string("-w 8 -h 6 --formula '") + text + "' --png " + file("f.png"), &errors), 2);
        EXPECT_NE(errors.find(message), std::string::npos) << errors;
    }
}

TEST_F(RenderTool, FormulaCellsAndTheViewOfTheCommandLine)
{
    FractalParams mandelbrot;
    mandelbrot.type = Mandelbrot;
    mandelbrot.maxIterations = 400;
    mandelbrot.bailout = 4.0;
    mandelbrot.periodicityCheck = 1;
    std::vector<int32_t> expected;

    // The formula's own initial view, centre 0, 0: -t 8 on the line is no obstacle.
    ASSERT_EQ(run("-w 30 -h 20 -i 400 -t 8 --formula z^2+c --cells " + file("c.bin")), 0);
    referencePicture(mandelbrot, 30, 20, 0.0, 0.0, 1.5, expected);
    EXPECT_EQ(readCells(dir / "c.bin"), expected);

    // Any of -x, -y, -r replaces it; what is not given stays.
    ASSERT_EQ(run("-w 30 -h 20 -i 400 -x -0.75 -r 0.1 --formula z^2+c --cells " + file("c.bin")), 0);
    referencePicture(mandelbrot, 30, 20, -0.75, 0.0, 0.1, expected);
    EXPECT_EQ(readCells(dir / "c.bin"), expected);
    ASSERT_EQ(run("-w 30 -h 20 -i 400 -y 0.5 --formula z^2+c --cells " + file("c.bin")), 0);
    referencePicture(mandelbrot, 30, 20, 0.0, 0.5, 1.5, expected);
    EXPECT_EQ(readCells(dir / "c.bin"), expected);
}

}  // namespace
