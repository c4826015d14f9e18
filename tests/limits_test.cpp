// The rows of the README's "Limits and bad input" tables for the engine, the
// formulas and the command line: each value goes in the way a user gives it,
// through zeltrix-render or the start-up sequence of the programs, and comes
// out as the table says.

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/compile_formula.h"
#include "app/options.h"
#include "app/startup.h"
#include "colour/gradient.h"
#include "colour/map_cells.h"
#include "formula/text_encoding.h"
#include "reference.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// What "returns at once" means here: far above the milliseconds a cut row
// takes, far below a row that is not cut.
constexpr auto promptly = std::chrono::seconds(2);

constexpr double infinity = std::numeric_limits<double>::infinity();

class ThroughTheTool : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zeltrix-limits-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }

    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name) const { return "\"" + (dir / name).string() + "\""; }

    // Exit code of zeltrix-render; stderr into errors.
    int run(const std::string& arguments, std::string* errors = nullptr)
    {
        const fs::path errorFile = dir / "stderr.txt";
        const std::string command = std::string("\"") + ZELTRIX_RENDER_PATH + "\" " + arguments + " >\"" +
                                    (dir / "stdout.txt").string() + "\" 2>\"" + errorFile.string() + "\"";
        const int status = std::system(command.c_str());
        if (errors != nullptr) {
            std::ifstream in(errorFile);
            errors->assign(std::istreambuf_iterator<char>(in), {});
        }
        return WEXITSTATUS(status);
    }

    // A formula too long or too strange for the shell's quoting goes
    // through a file; the command substitution keeps every byte but NUL.
    std::string formulaArgument(const std::string& utf8)
    {
        std::ofstream(dir / "formula.txt", std::ios::binary) << utf8;
        return "--formula \"$(cat " + path("formula.txt") + ")\"";
    }

    std::vector<int32_t> cells() const
    {
        std::ifstream in(dir / "cells.bin", std::ios::binary);
        std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
        std::vector<int32_t> out(bytes.size() / 4);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int32_t>(uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                                          uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24);
        return out;
    }

    // The picture as 0x00RRGGBB, top line first.
    std::vector<uint32_t> png() const
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, (dir / "picture.png").string().c_str())) return {};
        image.format = PNG_FORMAT_RGB;
        std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return {};
        std::vector<uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
        return pixels;
    }
};

FractalParams defaults()
{
    FractalParams p;
    p.type = MandelbrotSmooth;
    p.maxIterations = 256;
    p.bailout = 4.0;
    p.periodicityCheck = 1;
    return p;
}

// What a row of the table says of the picture, beyond its cells being those
// of the plain computation.
enum class Shape {
    Drawn,      // some cells outside the set
    AllInside,  // every cell 0 or less: black
    Uniform,    // one point for every pixel
};

struct PictureCase {
    const char* options;
    FractalParams params;
    double centreX, centreY, radius;
    Shape shape;
    // What zeltrix-render says of words no option read, one line each.
    std::vector<std::string> unused = {};
};

FractalParams with(int32_t type, int32_t maxIterations, double bailout, int32_t exponent = 0, double seedX = 0.0,
                   double seedY = 0.0, int32_t periodic = 1)
{
    FractalParams p = defaults();
    p.type = static_cast<FractalType>(type);
    p.maxIterations = maxIterations;
    p.bailout = bailout;
    p.exponent = exponent;
    p.seedX = seedX;
    p.seedY = seedY;
    p.periodicityCheck = periodic;
    return p;
}

TEST_F(ThroughTheTool, CommandLineValuesWithoutSoundMeaningDrawDefinedPictures)
{
    constexpr int32_t width = 24;
    constexpr int32_t height = 16;
    const PictureCase cases[] = {
        // -i: nothing iterated; the smooth kinds show the smooth value of z0.
        {"-i 0", with(2, 0, 4), -0.7, 0, 1.5, Shape::AllInside},
        {"-t 1 -i -5", with(1, -5, 4), -0.7, 0, 1.5, Shape::AllInside},
        {"-i -1", with(2, -1, 4), -0.7, 0, 1.5, Shape::AllInside},
        {"-t 5 -i -1 -sx 0.3 -sy 0.5", with(5, -1, 4, 0, 0.3, 0.5), 0, 0, 1.5, Shape::Drawn},
        {"-t 1 -p 0 -i 2147483647 -x 1.5 -r 0.5", with(1, INT32_MAX, 4, 0, 0, 0, 0), 1.5, 0, 0.5, Shape::Drawn},
        {"-i 99999999999 -t 1 -x 1.5 -r 0.5", with(1, INT32_MAX, 4), 1.5, 0, 0.5, Shape::Drawn},
        // -b: 0 lets every point but 0 escape at once, below 0 every point,
        // infinity none.
        {"-t 1 -b 0", with(1, 256, 0), -0.7, 0, 1.5, Shape::Drawn},
        {"-b -1", with(2, 256, -1), -0.7, 0, 1.5, Shape::AllInside},
        {"-t 5 -b -1 -sx 0.3", with(5, 256, -1, 0, 0.3), 0, 0, 1.5, Shape::Drawn},
        {"-t 7 -b 1e999", with(7, 256, infinity), 0, 0, 1.5, Shape::Drawn},
        {"-b -1e999", with(2, 256, -infinity), -0.7, 0, 1.5, Shape::AllInside},
        {"-t 1 -b 1e999", with(1, 256, infinity), -0.7, 0, 1.5, Shape::AllInside},
        {"-b 1e999 -p 0", with(2, 256, infinity, 0, 0, 0, 0), -0.7, 0, 1.5, Shape::AllInside},
        // Words the scanner cannot read leave the defaults.
        {"-b nan -x nan -y inf -r -inf",
         defaults(),
         -0.7,
         0,
         1.5,
         Shape::Drawn,
         {"-b", "nan", "-x", "nan", "-y", "inf", "-r", "-inf"}},
        // -e: 0 iterates z + c; below 0 divides, and 0 cannot be divided.
        {"-t 3 -e 0", with(3, 256, 4, 0), 0, 0, 1.5, Shape::Drawn},
        {"-t 3 -e -2", with(3, 256, 4, -2), 0, 0, 1.5, Shape::AllInside},
        {"-t 6 -e -2 -sx 0.3", with(6, 256, 4, -2, 0.3), 0, 0, 1.5, Shape::Drawn},
        {"-t 6 -e -2147483648 -x 9 -r 1", with(6, 256, 4, INT32_MIN), 9, 0, 1, Shape::AllInside},
        // -r: radii below the double range show a deep view, here of points
        // that all escape as the centre does; a negative one turns the
        // picture, 1e308 overflows the step to infinity. (-r 0 is refused.)
        {"-r 1e-700 -x 1", with(2, 256, 4), 1, 0, 0, Shape::Uniform},
        {"-r 4.9e-324 -x 1", with(2, 256, 4), 1, 0, 4.9e-324, Shape::Uniform},
        {"-r -1.5", with(2, 256, 4), -0.7, 0, -1.5, Shape::Drawn},
        {"-r 1e308", with(2, 256, 4), -0.7, 0, 1e308, Shape::AllInside},
        // Infinite coordinates escape at their first step.
        {"-t 1 -x 1e999 -y -1e999", with(1, 256, 4), infinity, -infinity, 1.5, Shape::Uniform},
        {"-t 1 -y 1e999", with(1, 256, 4), -0.7, infinity, 1.5, Shape::Uniform},
        {"-y 1e999", with(2, 256, 4), -0.7, infinity, 1.5, Shape::AllInside},
        {"-t 4 -sx 1e999 -sy -1e999", with(4, 256, 4, 0, infinity, -infinity), 0, 0, 1.5, Shape::Drawn},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.options);
        std::string errors;
        ASSERT_EQ(run("-w 24 -h 16 " + std::string(c.options) + " --cells " + path("cells.bin"), &errors), 0) << errors;
        std::string notes;
        for (const std::string& word : c.unused)
            notes += "zeltrix-render: \"" + word + "\" is no option with a number; ignored\n";
        EXPECT_EQ(errors, notes);
        std::vector<int32_t> expected;
        referencePicture(c.params, width, height, c.centreX, c.centreY, c.radius, expected);
        const std::vector<int32_t> got = cells();
        EXPECT_EQ(got, expected);
        const bool inside = std::all_of(got.begin(), got.end(), [](int32_t v) { return v <= 0; });
        const bool uniform = std::all_of(got.begin(), got.end(), [&](int32_t v) { return v == got[0]; });
        EXPECT_EQ(inside, c.shape == Shape::AllInside);
        if (c.shape == Shape::Uniform) {
            EXPECT_TRUE(uniform);
        }
    }
}

TEST_F(ThroughTheTool, IntensitiesOfAnySizeTakeTheirColoursFromTheTable)
{
    const std::pair<const char*, float> cases[] = {
        {"0", 0.0f},
        {"-2.5", -2.5f},
        {"1e30", 1e30f},
        {"1e999", std::numeric_limits<float>::infinity()},
        {"-1e999", -std::numeric_limits<float>::infinity()},
        {"1e-50", 0.0f},
        {"nan", 1.0f},  // not a number to the scanner
    };
    FractalState colours;
    loadPalette(5, colours);
    for (const auto& [text, intensity] : cases) {
        SCOPED_TRACE(text);
        ASSERT_EQ(run(std::string("-w 20 -h 14 -t 1 -c 5 -m ") + text + " --png " + path("picture.png") + " --cells " +
                      path("cells.bin")),
                  0);
        const std::vector<int32_t> got = cells();
        const std::vector<uint32_t> pixels = png();
        ASSERT_EQ(got.size(), 280u);
        ASSERT_EQ(pixels.size(), 280u);
        std::vector<uint32_t> expected(280);
        for (int32_t line = 0; line < 14; ++line)
            mapCellsScaled(20, got.data() + (13 - line) * 20, expected.data() + line * 20, colours.gradient, 0,
                           intensity);
        EXPECT_EQ(pixels, expected);
    }
}

// The cells of z^2 + c, written the long way.
FractalParams mandelbrot(int32_t maxIterations)
{
    FractalParams p = defaults();
    p.type = Mandelbrot;
    p.maxIterations = maxIterations;
    return p;
}

TEST_F(ThroughTheTool, LongAndDeeplyNestedFormulasAreDrawnAsTheirValue)
{
    std::string sum = "z^2+c";
    while (sum.size() + 2 <= 10000) sum += "+0";
    sum.resize(10000, ' ');
    const std::string nested = std::string(10000, '(') + "z^2+c" + std::string(10000, ')');
    for (const std::string& text : {sum, nested}) {
        SCOPED_TRACE(text.size());
        std::string errors;
        ASSERT_EQ(run("-w 12 -h 8 -i 100 " + formulaArgument(text) + " --cells " + path("cells.bin"), &errors), 0)
            << errors;
        std::vector<int32_t> expected;
        referencePicture(mandelbrot(100), 12, 8, 0.0, 0.0, 1.5, expected);
        EXPECT_EQ(cells(), expected);
    }
}

TEST_F(ThroughTheTool, EveryByteOfTheCodePageInOneFormula)
{
    std::string ascending;
    for (int byte = 1; byte <= 255; ++byte) ascending += static_cast<char>(byte);
    const std::string descending(ascending.rbegin(), ascending.rend());
    const std::pair<std::string, const char*> cases[] = {
        {ascending, "Ungültiger Token: \x01\n"},
        {descending, "Ungültiger Token: ÿ\n"},
    };
    for (const auto& [text, message] : cases) {
        std::string errors;
        EXPECT_EQ(
            run("-w 8 -h 6 " + formulaArgument(utf8FromFormulaText(text)) + " --png " + path("picture.png"), &errors),
            2);
        EXPECT_NE(errors.find(message), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(dir / "picture.png"));
    }
}

// The start-up sequence of the programs, in this process.
class ThroughStartUp : public testing::Test {
protected:
    std::vector<std::string> notes;
    Clock::duration startUpTime{};

    FractalState& start(const std::string& text)
    {
        resetStartOptions();
        const std::string line = trimCommandLine(text);
        notes = startUpPass1(line).notes;
        EXPECT_TRUE(windowSizeProblem(windowWidth, windowHeight).empty());
        const auto before = Clock::now();
        const std::vector<std::string> more = createFractalState(line).notes;
        startUpTime = Clock::now() - before;
        notes.insert(notes.end(), more.begin(), more.end());
        loadPalette(initialPreset(), *fractalState);
        return *fractalState;
    }

    void TearDown() override
    {
        destroyFractalState();
        resetStartOptions();
    }

    static bool waitComplete(const FractalState& state)
    {
        const auto deadline = Clock::now() + std::chrono::minutes(1);
        while (state.rowsRendered.load(std::memory_order_acquire) < state.height) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(ThroughStartUp, EndlessRendersGiveWayToTheNextCommandAndToTheExit)
{
    // Every pixel of these runs for minutes or hours: 2^31 iterations that
    // neither escape nor repeat, or powers of 2^31 multiplications of values
    // next to the unit circle, whose products never repeat.
    const char* const lines[] = {
        "-w 32 -h 24 -t 1 -p 0 -i 2147483647 -x 0 -r 0.1",
        "-w 32 -h 24 -p 0 -i 2147483647 -b 1e999",
        "-w 32 -h 24 -t 3 -p 0 -e 2147483647 -x 0.6 -y 0.8 -r 1e-10",
        "-w 32 -h 24 -t 6 -e -2147483648 -x 0.6 -y 0.8 -r 1e-10",
        "-w 32 -h 24 -t 7 -i 2147483647 -x 1e-300 -r 1e-310",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        FractalState& s = start(line);
        // Its restart cut the first render, of the default values, short.
        EXPECT_LT(startUpTime, promptly);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(s.rowsRendered.load(), 0);

        const int32_t endless = s.params.type;
        s.params.type = Blank;
        auto before = Clock::now();
        startRender(s);
        EXPECT_LT(Clock::now() - before, promptly);
        ASSERT_TRUE(waitComplete(s));
        const int32_t* cells = s.currentJob->cells;
        EXPECT_TRUE(std::all_of(cells, cells + 32 * 24, [](int32_t v) { return v == 0; }));

        s.params.type = static_cast<FractalType>(endless);
        startRender(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        before = Clock::now();
        destroyFractalState();
        EXPECT_LT(Clock::now() - before, promptly);
        TearDown();
    }
}

TEST_F(ThroughStartUp, NegativeCyclingStepsCycleBackwardWithinTheTable)
{
    for (const int32_t step : {-7, INT32_MIN}) {
        SCOPED_TRACE(step);
        FractalState& s = start("-w 16 -h 12 -t 1 -a " + std::to_string(step));
        EXPECT_EQ(s.cycleStep, step);
        EXPECT_TRUE(notes.empty());
        std::vector<uint32_t> frameBuffer(16 * 12, 0u);
        ASSERT_TRUE(waitComplete(s));
        s.colourCycling = 1;
        const int32_t size = s.gradient.tableSize;
        std::vector<uint32_t> expected(16 * 12);
        for (int64_t k = 0; k < 6; ++k) {
            composeFrame(s, frameBuffer.data());
            // The frame shows the offset of k steps; the next is k + 1 steps on.
            const auto shown = static_cast<int32_t>(((k * step) % size + size) % size);
            mapCells(16 * 12, s.currentJob->cells, s.gradient, expected.data(), shown);
            EXPECT_EQ(frameBuffer, expected) << k;
            EXPECT_EQ(((s.colourOffset % size) + size) % size, (((k + 1) * step) % size + size) % size);
        }
        TearDown();
    }
}

TEST_F(ThroughStartUp, WorkerCountsOutsideTheRangeAreReplaced)
{
    const struct {
        const char* line;
        int32_t workers;
        std::size_t notes;
    } cases[] = {
        {"-n 0", hardwareWorkerCount(), 0},  {"-n 3", 3, 0},
        {"-n -3", hardwareWorkerCount(), 1}, {"-n -2147483648", hardwareWorkerCount(), 1},
        {"-n 257", maxWorkerCount, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        FractalState& s = start(std::string("-w 8 -h 6 ") + c.line);
        EXPECT_EQ(s.threadCount, c.workers);
        EXPECT_EQ(s.threads.size(), static_cast<std::size_t>(c.workers));
        EXPECT_EQ(notes.size(), c.notes);
        ASSERT_TRUE(waitComplete(s));
        TearDown();
    }
}

// What the formula window answers for the text «z^2+c» followed by one byte.
std::string outcomeOfByte(uint8_t byte)
{
    if ((byte >= '0' && byte <= '9') || byte == ' ' || byte == 'c' || byte == 'z' || byte == 'i') return "";
    if (byte == '+' || byte == '-' || byte == '*' || byte == '/' || byte == '^') return "Ungültiger Funktionsterm";
    if (byte == '(' || byte == ')') return "Unvollständige Klammersetzung";
    return "Ungültiger Token: " + utf8FromFormulaByte(byte);
}

TEST_F(ThroughStartUp, EveryByteAfterAFormula)
{
    FractalState& s = start("-w 8 -h 6 -n 1");
    for (int byte = 1; byte <= 255; ++byte) {
        SCOPED_TRACE(byte);
        const std::string expected = outcomeOfByte(static_cast<uint8_t>(byte));
        std::string message;
        const bool installed = compileFormula(s, "z^2+c" + std::string(1, static_cast<char>(byte)),
                                              [&](const std::string&, const std::string& text) { message = text; });
        EXPECT_EQ(installed, expected.empty());
        EXPECT_EQ(message, expected);
    }
    ASSERT_TRUE(waitComplete(s));
}

}  // namespace
