/*
 * Runs zeltrix-render as a separate process and judges it from outside, by its exit code, its
 * stderr text and the files it leaves. A fixture gives the tests a scratch folder; a shell command
 * line is run there, and helpers then read back raw cells, PNG pixels or the list of names.
 * Expected cells come from the plain loops of referencePicture or from a second run, and expected
 * colours from the library's own mapping functions. The captured stdout and stderr lie in the same
 * scratch folder, so a later run in a test overwrites what an earlier one printed. The signal test
 * starts the program directly instead, because it needs the process id while the render is still
 * going on.
 */
#include <gtest/gtest.h>

#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/options.h"
#include "app/params_file.h"
#include "app/startup.h"
#include "base/big_real.h"
#include "colour/gradient.h"
#include "colour/map_cells.h"
#include "formula_cases.h"
#include "png_chunks.h"
#include "png_read.h"
#include "reference.h"
#include "render/state.h"
#include "view/compose.h"

namespace {

namespace fs = std::filesystem;

// SetUp and TearDown run around each test, so tests share no files through dir. The helpers that
// take a bare name resolve it against dir; those that take an fs::path use it as given, which lets
// a test look into subfolders too.
class RenderTool : public testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        // The test's name is part of the folder name, so that tests of this suite running at the
        // same time in separate processes do not write into each other's folders.
        dir = fs::temp_directory_path() /
              ("zeltrix-render-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        fs::remove_all(dir);
        // The sibling folder exists just for tests that called fullDevice(). remove_all takes a
        // missing path as nothing to do, so the line needs no check of its own.
        fs::remove_all(dir.string() + "-devices");
    }

    // Exit code of zeltrix-render with the given arguments; stderr into errors.
    // shell runs first in the same shell: "ulimit -v 600000; ", "umask 027; ".
    int run(const std::string& arguments, std::string* errors = nullptr, const std::string& shell = "")
    {
        const fs::path errorFile = dir / "stderr.txt";
        // The exec replaces the shell with the renderer, so the status that comes back is the
        // renderer's own, while limits, umask and working folder set by the shell prefix still
        // hold for it. The redirections use full paths and therefore keep working after a "cd" in
        // the prefix. The arguments are pasted in unquoted: whoever calls must quote what the
        // shell would split or interpret.
        const std::string command = shell + "exec \"" + ZELTRIX_RENDER_PATH + "\" " + arguments + " >\"" +
                                    (dir / "stdout.txt").string() + "\" 2>\"" + errorFile.string() + "\"";
        const int status = std::system(command.c_str());
        if (errors != nullptr) {
            std::ifstream in(errorFile);
            errors->assign(std::istreambuf_iterator<char>(in), {});
        }
        return WEXITSTATUS(status);
    }

    // The double quotes are for the shell that run() starts. Filesystem calls, and arguments
    // handed over without a shell, need the bare path dir / name, since there the quotes would
    // become part of the name.
    std::string file(const char* name) const { return "\"" + (dir / name).string() + "\""; }

    // What a folder holds, but the stdout.txt and stderr.txt of run().
    std::set<std::string> names(const fs::path& folder) const
    {
        // Tests compare this set as a whole, so a temporary file left beside an output fails them
        // even though no test knows its name. The listing does not descend into subfolders, and a
        // symbolic link counts under its own name.
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.insert(entry.path().filename().string());
        found.erase("stdout.txt");
        found.erase("stderr.txt");
        return found;
    }
    std::set<std::string> names() const { return names(dir); }

    static std::string contents(const fs::path& path)
    {
        // A file that cannot be opened reads as an empty string, so a missing file and an empty
        // one look the same here. Tests that care about the difference check names() or fs::exists
        // as well.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The stream is a temporary that ends with this statement, so the text is flushed and the file
    // closed before a following run() reads it. An existing file is truncated in place and keeps
    // its mode.
    void put(const char* name, const std::string& text) const { std::ofstream(dir / name, std::ios::binary) << text; }

    // A device that refuses every byte with ENOSPC. As root a node of our own
    // beside dir, so that a renderer that removes what it failed to write
    // cannot take /dev/full from the machine; else /dev/full, which we cannot
    // remove.
    std::string fullDevice() const
    {
        // The folder lies beside dir and not in it, so the node does not turn up in names(). An
        // existing node is looked for first because mknod fails on a name that is taken. Without
        // the right to make device nodes mknod fails too, and the machine's own /dev/full is used.
        const fs::path folder = dir.string() + "-devices";
        fs::create_directories(folder);
        const fs::path node = folder / "full";
        if (fs::is_character_file(node) || ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0)
            return node.string();
        return "/dev/full";
    }

    static std::vector<int32_t> readCells(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
        std::vector<int32_t> cells(bytes.size() / 4);
        // Cells are stored low byte first, and putting them together by shifts makes the result
        // independent of the byte order of the machine. The bytes 10 01 00 00 in hexadecimal give
        // 0x110 = 272, which is a count of 17 as referenceCount stores it (17 * 16). The bytes are
        // widened to uint32_t before shifting, because a set top bit shifted by 24 would not fit a
        // signed int.
        for (std::size_t i = 0; i < cells.size(); ++i)
            cells[i] = static_cast<int32_t>(uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                                            uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24);
        return cells;
    }

    // The picture as 0x00RRGGBB, top line first.
    static std::vector<uint32_t> readPng(const fs::path& path, uint32_t& width, uint32_t& height)
    {
        return decodePng(contents(path), width, height);
    }
};

// The comparison is exact, so one cell that differs by a single unit fails the case. That ties the
// renderer to the order of the reference's floating-point steps, such as adding the step to x from
// pixel to pixel instead of multiplying.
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
    // The columns after the option text spell out what those options must lead to, defaults
    // included. "-w 40 -h 30" alone stands for kind 2, 256 iterations, bailout 4, cycle test on
    // and the centre -0.7, 0. A changed default therefore has to be changed in these rows as well,
    // and a new option text needs its values repeated in the columns.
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
        // The cases share one file name. Stopping the test on a failed run keeps the comparison
        // below from reading the cells an earlier case left there.
        ASSERT_EQ(run(std::string(c.options) + " --cells " + file("cells.bin")), 0);
        FractalParams p;
        p.type = static_cast<FractalType>(c.type);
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
    // Both files come from one run, so the cells written are the input the picture was coloured
    // from. What remains under test is the colouring and the order of the lines, not the fractal
    // itself. The two options also cover both spellings, a name after a space and one after "=".
    ASSERT_EQ(run("-w 45 -h 31 -t 1 -c 4 -m 2 --png " + file("p.png") + " --cells=" + (dir / "c.bin").string()), 0);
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
        // The scale 2.0f and the palette 4 loaded above repeat -m 2 and -c 4 of the command line;
        // they have to change together.
        mapCellsScaled(static_cast<int32_t>(width), row, expected.data(), colours.gradient, 0, 2.0f);
        for (uint32_t x = 0; x < width; ++x) {
            ASSERT_EQ(pixels[line * width + x], expected[x]) << line << " " << x;
            lit += expected[x] != 0;
        }
    }
    // Two wholly black pictures would agree pixel by pixel. Asking for more than 100 lit pixels of
    // the 45 * 31 = 1395 makes sure that there was something to compare.
    EXPECT_GT(lit, 100);
}

TEST_F(RenderTool, BadArgumentsExitWithTwo)
{
    struct Case {
        std::string arguments;
        const char* message;
    };
    // The size limits depend on what is asked for: 20000 rows are refused here once --cells is
    // present, while a later test draws 16400 columns with --png alone. In the supersampling case
    // it is the sample columns that are too many, 262145 * 8 = 2097160, which is 8 more than 2^21.
    // Messages are matched as substrings, so a row may give just the telling part.
    const Case cases[] = {
        {"--frobnicate --png " + file("a.png"), "unknown option --frobnicate"},
        {"--png", "--png needs a file name"},
        {"--cells= ", "--cells needs a file name"},
        {"-t 1", "nothing to write"},
        {"--png " + file("no/such/dir/a.png"), "cannot write"},
        {"-w 0 --png " + file("a.png"), "not possible"},
        {"-h 1000001 --png " + file("a.png"), "not possible"},
        {"-w 100000 -h 50000 --png " + file("a.png"), "not possible"},
        {"-w 9000 -h 9000 --cells " + file("a.png"), "not possible"},
        {"-h 20000 --png " + file("b.png") + " --cells " + file("a.png"), "not possible"},
        {"-w 262145 -h 2 --supersample 8 --png " + file("a.png"), "too wide for --supersample 8"},
        {"--supersample 0 --png " + file("a.png"), "--supersample needs a number 1 to 8, not \"0\""},
        {"--supersample 9 --png " + file("a.png"), "--supersample needs a number 1 to 8"},
        {"--supersample two --png " + file("a.png"), "--supersample needs a number 1 to 8"},
        {"--supersample=2.5 --png " + file("a.png"), "--supersample needs a number 1 to 8"},
        {"--supersample= --png " + file("a.png"), "--supersample needs a number 1 to 8"},
        {"--png " + file("a.png") + " --supersample", "--supersample needs a number 1 to 8"},
        {"--supersample 2 --cells " + file("a.png"), "--cells writes the cells of one plain picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(run(c.arguments, &errors), 2);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_FALSE(fs::exists(dir / "a.png"));
    }
    EXPECT_EQ(run("--help"), 0);
    // This run has to stay behind the loop, which demands that a.png does not exist. The view is
    // fine but still within doubles: its rows are 2e-14 / 16 = 1.25e-15 apart, about eleven times
    // the spacing of doubles just above 0.5. With 8 samples a row the distance falls to 1.6e-16,
    // and the next test expects a warning for that.
    EXPECT_EQ(run("-t 7 -w 24 -h 16 -x 0.5 -r 1e-14 --png " + file("a.png")), 0);
}

// Views finer than doubles resolve that no deep view shows are drawn from
// the doubles as read, as before there were deep views, with a warning.
TEST_F(RenderTool, ViewsNoDeepViewShowsAreDrawnFromTheirDoublesWithAWarning)
{
    struct Case {
        std::string arguments;
        const char* message;
    };
    // A formula that uses c is drawn as kind 8 and one without it as kind 9, and the warning names
    // that kind. 134217729 is 2^27 + 1, the first iteration count over the limit. The exit code is
    // 0 throughout, since a warning still leaves a picture.
    const Case cases[] = {
        {"-r 0 --png " + file("a.png"), "-r 0 is no radius: below the double limit it must be above 0"},
        {"-r -1e-20 --png " + file("a.png"), "-r -1e-20 is no radius"},
        {"-r 1e-30000 --png " + file("a.png"),
         "-r 1e-30000 is deeper than the deepest view (a radius of 2^-65536, about 5e-19729)"},
        {"-t 7 -x 0.5 -r 1e-20 --png " + file("a.png"), "the view is deeper than kind 7 can show"},
        {"-t 3 -e 7 -r 1e-20 --png " + file("a.png"), "the view is deeper than kind 3 with exponent 7 can show"},
        {"-t 8 --formula z^2+c -x -0.75 -r 1e-20 --png " + file("a.png"), "the view is deeper than kind 8 can show"},
        // The formula's kind, not the line's, is the one drawn.
        {"--formula z^2+c -x -0.75 -y 0.1 -r 1e-20 --png " + file("a.png"), "the view is deeper than kind 8 can show"},
        {"--formula z^2 -x -0.75 -r 1e-20 --png " + file("a.png"), "the view is deeper than kind 9 can show"},
        {"-i 134217729 -r 1e-20 --png " + file("a.png"),
         "-i 134217729: at most 134217728 iterations below the double limit"},
        // Fine enough for doubles in 16 rows, not in the 128 sample rows.
        {"-t 7 -w 24 -h 16 -x 0.5 -r 1e-14 --supersample 8 --png " + file("a.png"),
         "the view is deeper than kind 7 can show"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string errors;
        EXPECT_EQ(run(c.arguments, &errors), 0);
        EXPECT_NE(errors.find(std::string(c.message)), std::string::npos) << errors;
        EXPECT_NE(errors.find("drawn from the doubles as read"), std::string::npos) << errors;
        EXPECT_TRUE(fs::exists(dir / "a.png"));
        // Removed so that the existence check of the next case speaks for that case's run and not
        // for this one.
        fs::remove(dir / "a.png");
    }
}

TEST_F(RenderTool, WordsNoOptionReadAreNotedAndChangeNothing)
{
    std::string errors;
    ASSERT_EQ(run("-w 8 -h 6 -iter 5 -x=-0.5 --cells " + file("c.bin") + " foo", &errors), 0);
    // The whole text is compared, which fixes the order of the notes to that of the words and
    // leaves no room for a further message. The 5 is noted separately because the unknown -iter
    // does not take a value with it. The form with "=" does not work for -x, although --cells
    // accepts it.
    EXPECT_EQ(errors,
              "zeltrix-render: \"-iter\" is no option with a number; ignored\n"
              "zeltrix-render: \"5\" is no option with a number; ignored\n"
              "zeltrix-render: \"-x=-0.5\" is no option with a number; ignored\n"
              "zeltrix-render: \"foo\" is no option with a number; ignored\n");
    // Read before the second run, which writes to the same name.
    const std::vector<int32_t> noted = readCells(dir / "c.bin");
    ASSERT_EQ(run("-w 8 -h 6 --cells " + file("c.bin"), &errors), 0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(noted, readCells(dir / "c.bin"));
}

// Wider than the viewers' pictures, so drawn in bands of one row.
TEST_F(RenderTool, APictureBeyondTheViewersLimitsIsDrawnInBands)
{
    // The radius is chosen so that the strip crosses the whole set. The step is 2 * 0.0002286 / 3
    // = 0.0001524, and 16400 of them span 2.49936, so x runs from about -1.9997 to 0.4997 around
    // the centre -0.75. A change of the width or the row count needs a new radius to keep that.
    ASSERT_EQ(run("-w 16400 -h 3 -t 1 -i 60 -x -0.75 -y 0.1 -r 0.0002286 -c 2 --png " + file("p.png")), 0);
    FractalParams p;
    p.type = Mandelbrot;
    p.maxIterations = 60;
    p.bailout = 4.0;
    p.periodicityCheck = 1;
    std::vector<int32_t> cells;
    referencePicture(p, 16400, 3, -0.75, 0.1, 0.0002286, cells);
    FractalState colours;
    loadPalette(2, colours);
    std::vector<uint32_t> expected(cells.size());
    for (int32_t line = 0; line < 3; ++line)
        mapCells(16400, cells.data() + static_cast<std::size_t>(2 - line) * 16400, colours.gradient,
                 expected.data() + static_cast<std::size_t>(line) * 16400, 0);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(readPng(dir / "p.png", width, height), expected);
    EXPECT_EQ(width, 16400u);
    EXPECT_EQ(height, 3u);
    // Guards the comparison above against a picture of one flat colour, in which bands put in the
    // wrong order would go unnoticed.
    EXPECT_GT(std::set<uint32_t>(expected.begin(), expected.end()).size(), 10u);
}

TEST_F(RenderTool, SupersamplingAFlatRegionGivesThePlainPicture)
{
    // Every point escapes at the first step.
    const std::string view = "-w 24 -h 10 -t 1 -x 10 -y 10 -r 1 -c 5 --png ";
    ASSERT_EQ(run(view + file("plain.png")), 0);
    ASSERT_EQ(run(view + file("samples.png") + " --supersample 3"), 0);
    uint32_t width = 0, height = 0;
    const std::vector<uint32_t> plain = readPng(dir / "plain.png", width, height);
    // 24 * 10 pixels. It must be an ASSERT, because the next line reads the first pixel. That
    // pixel has to be lit: averaging black would also give black if samples were lost.
    ASSERT_EQ(plain.size(), 240u);
    EXPECT_NE(plain[0], 0u);
    // The nine samples behind a pixel have the same colour here, since z0 = 0 passes the test, z1
    // = c is already beyond the bailout, and the count is 1 throughout. Their average must be that
    // colour exactly, so a rounding loss in the averaging shows.
    EXPECT_EQ(readPng(dir / "samples.png", width, height), plain);
    // A picture with edges is smoothed: colours appear that are not the plain's.
    ASSERT_EQ(run("-w 24 -h 10 -t 1 -c 5 --png " + file("plain.png")), 0);
    ASSERT_EQ(run("-w 24 -h 10 -t 1 -c 5 --supersample=2 --png " + file("samples.png")), 0);
    EXPECT_NE(readPng(dir / "samples.png", width, height), readPng(dir / "plain.png", width, height));
}

TEST_F(RenderTool, ReplacedValuesAreReported)
{
    std::string errors;
    ASSERT_EQ(run("-w 8 -h 6 -t 12 -z 9 --cells " + file("c.bin"), &errors), 0);
    EXPECT_NE(errors.find("-t 12 is no fractal kind (0 to 9); drawing kind 2"), std::string::npos) << errors;
    EXPECT_NE(errors.find("-z 9"), std::string::npos) << errors;
    FractalParams p;
    p.type = MandelbrotSmooth;
    p.maxIterations = 256;
    p.bailout = 4.0;
    p.periodicityCheck = 1;
    std::vector<int32_t> expected;
    // The expected cells are those of kind 2 with its own view and defaults, so the test also
    // shows that a replaced kind does not keep anything of the number that was typed.
    referencePicture(p, 8, 6, -0.7, 0.0, 1.5, expected);
    EXPECT_EQ(readCells(dir / "c.bin"), expected);
}

}  // namespace

namespace {

TEST_F(RenderTool, FormulasAsTheFormulaWindowTakesThem)
{
    // An empty message in the table marks a formula that must be accepted. The texts are set in
    // single quotes for the shell, so one that holds a single quote itself would need other
    // quoting.
    for (const auto& [text, message] : formulaOutcomes) {
        SCOPED_TRACE(text);
        std::string errors;
        const int code = run(std::string("-w 8 -h 6 --formula '") + text + "' --png " + file("f.png"), &errors);
        if (*message == 0) {
            EXPECT_EQ(code, 0) << errors;
            EXPECT_TRUE(fs::exists(dir / "f.png"));
        } else {
            EXPECT_EQ(code, 2);
            // The line break is part of the search, so the message must end its line; one that
            // merely begins with the expected words does not pass.
            EXPECT_NE(errors.find(std::string("Fehler beim Auflösen des Funktionsterms: ") + message + "\n"),
                      std::string::npos)
                << errors;
            EXPECT_FALSE(fs::exists(dir / "f.png"));
        }
        fs::remove(dir / "f.png");
    }
}

// The first overlong case is 0xC1 0xBA: its payload bits are 1 and 0x3A, together 0x7A, the letter
// z. A lenient decoder would thus read the valid formula z^2+c. A hex escape in a C++ string takes
// in as many hex digits as follow it, so the character after such an escape must not be one; here
// they are ^ and ).
TEST_F(RenderTool, FormulaTextsAreUtf8OnTheCommandLine)
{
    // Converted to the formula language's code page 1252; what it lacks is '?'.
    // Ill-formed UTF-8 is refused too: an overlong z, an overlong NUL that
    // would cut the text short.
    for (const auto& [text, message] :
         {std::pair{"ä+z", "Ungültiger Token: ä"}, std::pair{"€", "Ungültiger Token: €"},
          std::pair{"z+日", "Ungültiger Token: ?"}, std::pair{"\xc1\xba^2+c", "Ungültiger Token: ?"},
          std::pair{"z^2+c\xc0\x80)))garbage", "Ungültiger Token: ?"}}) {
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
    // The formula z^2+c has to give the same cells as the built-in kind 1, so the reference can
    // use its quadratic loop. The centre 0, 0 tells the formula's view from the default one of
    // kind 2 at -0.7.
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

TEST_F(RenderTool, ThePngCarriesItsParameters)
{
    ASSERT_EQ(run("-w 30 -h 20 -t 4 -sx -0.8 -sy 0.156 -i 300 -c 3 -m 0.5 --png " + file("p.png")), 0);
    const std::string bytes = contents(dir / "p.png");
    std::string text;
    ParamsProblem problem;
    ASSERT_TRUE(paramsTextOfPng(bytes, text, problem)) << problem.english;
    ParamsRecord record;
    ASSERT_TRUE(readParams(text, record, problem)) << problem.english;
    EXPECT_EQ(record.kind, Julia);
    // Compared without tolerance: the text in the PNG must carry enough digits for -0.8 to be read
    // back as the very same double. A value that came back one bit off would draw a different
    // picture.
    EXPECT_EQ(record.seedX, -0.8);
    EXPECT_EQ(record.seedY, 0.156);
    EXPECT_EQ(record.iterations, 300);
    EXPECT_EQ(record.preset, 3);
    EXPECT_EQ(record.intensity, 0.5f);
    EXPECT_EQ(record.centreX, 0.0);  // the kind's own view

    // A still written a line at a time carries the same text.
    ASSERT_EQ(run("-w 30 -h 20 -t 4 -sx -0.8 -sy 0.156 -i 300 -c 3 -m 0.5 --supersample 2 --png " + file("s.png")), 0);
    std::string streamed;
    ASSERT_TRUE(paramsTextOfPng(contents(dir / "s.png"), streamed, problem)) << problem.english;
    // The supersampling factor is not part of the parameters, for otherwise the two texts would
    // differ.
    EXPECT_EQ(streamed, text);

    // Damaged or without the chunk: refused, by a reader that never reads
    // beyond the bytes (the sanitizers watch).
    const std::size_t chunk = bytes.find("iTXt") - 4;
    // A PNG chunk is four bytes of length, high byte first, four of type, the data and four of
    // check sum, hence 12 bytes besides the data. The search above found the type, so the chunk
    // begins four bytes earlier. Only the lower two length bytes are used, which is enough for a
    // text below 65536 bytes: 01 2C is 300, and the whole chunk then 312.
    const std::size_t chunkSize = 12 + (std::size_t{static_cast<unsigned char>(bytes[chunk + 2])} << 8 |
                                        static_cast<unsigned char>(bytes[chunk + 3]));
    std::string flipped = bytes;
    // The data begins at offset 8, so this changes one bit in byte 12 of the data. Length and type
    // stay right, and the check sum is what must catch it.
    flipped[chunk + 20] ^= 1;
    // The last cut falls exactly behind the parameter chunk, so the text itself is complete and
    // the file must still be refused for its missing end. Erasing the whole chunk, in contrast,
    // leaves a well-formed PNG, and the message has to say that the parameters are missing and not
    // that the file is damaged.
    const std::pair<std::string, const char*> bad[] = {
        {bytes.substr(0, chunk + 10), "the PNG file is damaged: it is cut off (no IEND)"},
        {flipped, "the PNG file is damaged: wrong check sum in chunk iTXt"},
        {bytes.substr(0, 8), "the PNG file is damaged: it is cut off (no IEND)"},
        {bytes.substr(0, chunk + chunkSize), "the PNG file is damaged: it is cut off (no IEND)"},
        {std::string(bytes).erase(chunk, chunkSize), "the PNG file holds no Zeltrix parameters"},
    };
    for (const auto& [damaged, message] : bad) {
        EXPECT_FALSE(paramsTextOfPng(damaged, text, problem));
        EXPECT_EQ(problem.english, message);
    }
}

TEST_F(RenderTool, DeepViewsComeBackFromTheirPngAndDrawAsStills)
{
    // Next to a point of the set's boundary, where the counts vary at any depth.
    const std::string view = "-t 2 -i 1000 -x 0.0000000000000000000000000000123 -y 1 -r 3e-25";
    // The rows are 6e-25 / 32 = 1.9e-26 apart, while doubles next to 1 are no closer than 1.1e-16.
    // Drawn from doubles, the rows would share one y, so a picture with different cells needs the
    // deep calculation. The small x tests that the digits of the centre survive as well.
    ASSERT_EQ(run("-w 48 -h 32 " + view + " --png " + file("d.png") + " --cells " + file("d.bin")), 0);
    const std::vector<int32_t> drawn = readCells(dir / "d.bin");
    std::string text;
    ParamsProblem problem;
    ASSERT_TRUE(paramsTextOfPng(contents(dir / "d.png"), text, problem)) << problem.english;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix. Deep views are written with the version 2 header; under version 1 the radius is
    // read as a double.
    EXPECT_EQ(text.rfind("Zeltrix parameters 2\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nradius " + scientificText(*parseFloatExp("3e-25"), 17) + "\n"), std::string::npos) << text;
    ASSERT_EQ(run("-w 48 -h 32 --params " + file("d.png") + " --cells " + file("again.bin")), 0);
    EXPECT_EQ(readCells(dir / "again.bin"), drawn);
    EXPECT_NE(std::set<int32_t>(drawn.begin(), drawn.end()).size(), 1u);  // no flat picture

    // A supersampled still is drawn at the same depth.
    ASSERT_EQ(run("-w 48 -h 32 " + view + " --supersample 2 --png " + file("s.png")), 0);
    std::string streamed;
    ASSERT_TRUE(paramsTextOfPng(contents(dir / "s.png"), streamed, problem)) << problem.english;
    EXPECT_EQ(streamed.rfind("Zeltrix parameters 2\n", 0), 0u);
}

TEST_F(RenderTool, ParamsFileWithTheLinesOptionsOnTop)
{
    // The options of the line override the file's, wherever they stand.
    ParamsRecord record;
    ParamsProblem problem;
    ASSERT_TRUE(
        readParams("Zeltrix parameters 1\nkind 5\nexponent 0\nseed-x -0.8\nseed-y 0.156\n"
                   "centre-x -0.7\ncentre-y 0\nradius 1.5\niterations 900\nbailout 4\n"
                   "cycle-test 1\ncolour 2\nintensity 1\ncycle-step 8\n",
                   record, problem));
    put("j.txt", writeParams(record));
    // One option stands before --params and one behind it. The cells must show 50 iterations and
    // the seed's 0.2 in place of the file's 900 and 0.156, so neither position lets the file win.
    ASSERT_EQ(run("-w 30 -h 20 -i 50 --params " + file("j.txt") + " -sy 0.2 --cells " + file("a.bin")), 0);
    const std::vector<int32_t> overridden = readCells(dir / "a.bin");
    FractalParams julia;
    julia.type = JuliaSmooth;
    julia.seedX = -0.8;
    julia.seedY = 0.2;
    julia.maxIterations = 50;
    julia.bailout = 4.0;
    julia.periodicityCheck = 1;
    std::vector<int32_t> expected;
    referencePicture(julia, 30, 20, -0.7, 0.0, 1.5, expected);  // the file's view, not the kind's
    EXPECT_EQ(overridden, expected);

    // A PNG it wrote draws its picture again; a formula file draws its formula.
    ASSERT_EQ(
        run("-w 30 -h 20 --params " + file("j.txt") + " -i 50 --png " + file("j.png") + " --cells " + file("a.bin")),
        0);
    // The PNG was drawn with -i 50 over the file's 900, and no -i is given here. Equal cells mean
    // that the PNG holds the values really used and not a copy of the parameter file.
    ASSERT_EQ(run("-w 30 -h 20 --params " + file("j.png") + " --cells " + file("b.bin")), 0);
    EXPECT_EQ(readCells(dir / "b.bin"), readCells(dir / "a.bin"));
    record.kind = FormulaWithC;
    record.formula = "z^2+c";
    put("f.txt", writeParams(record));
    ASSERT_EQ(run("-w 30 -h 20 --params " + file("f.txt") + " --cells " + file("a.bin")), 0);
    // The command line has to repeat what the file says: 900 iterations and the centre -0.7. The
    // rest, centre 0 in y and radius 1.5, already agrees with a formula's own view and can be left
    // out.
    ASSERT_EQ(run("-w 30 -h 20 -i 900 -x -0.7 --formula z^2+c --cells " + file("b.bin")), 0);
    EXPECT_EQ(readCells(dir / "a.bin"), readCells(dir / "b.bin"));

    // A bad file: its line and why, exit code 2, nothing written.
    put("bad.txt", "Zeltrix parameters 1\nkind 2\nfoo 3\n");
    std::string errors;
    EXPECT_EQ(run("--params " + file("bad.txt") + " --cells " + file("c.bin"), &errors), 2);
    EXPECT_EQ(errors, "zeltrix-render: " + (dir / "bad.txt").string() + ": line 3: unknown entry foo\n");
    EXPECT_FALSE(fs::exists(dir / "c.bin"));
}

// A parameter file whose view no deep view shows is refused with its line
// and why, as the viewer refuses it; options typed on the line that do the
// same are drawn from the doubles with a warning, as before.
TEST_F(RenderTool, ParamsFilesTheViewerRefusesAreRefused)
{
    const std::string deep =
        "Zeltrix parameters 1\nkind 2\nexponent 0\nseed-x 0\nseed-y 0\ncentre-x -0.75\n"
        "centre-y 0.1\nradius 1e-20\niterations 256\nbailout 4\ncycle-test 1\ncolour 0\n"
        "intensity 1\ncycle-step 8\n";
    // Replaces the first place where the text occurs. It must occur, since replace throws when
    // find reports no match. The exchange keeps the number of lines, on which the line numbers in
    // the expected messages rest.
    const auto with = [&deep](const std::string& from, const std::string& to) {
        std::string text = deep;
        return text.replace(text.find(from), from.size(), to);
    };
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {with("radius 1e-20", "radius 0"), "line 8: radius 0 is no radius: below the double limit it must be above 0"},
        {with("radius 1e-20", "radius -1e-20"), "line 8: radius -1e-20 is no radius"},
        {with("radius 1e-20", "radius 1e-30000"), "line 8: radius 0 is no radius"},  // version 1: its double
        {with("kind 2", "kind 7"), "line 2: the view is deeper than kind 7 can show"},
        {with("kind 2", "kind 3").replace(deep.find("exponent 0"), 10, "exponent 9"),
         "line 2: the view is deeper than kind 3 with exponent 9 can show"},
        {with("kind 2", "kind 8") + "formula z^2+c\n", "line 2: the view is deeper than kind 8 can show"},
        {with("iterations 256", "iterations 134217729"),
         "line 9: iterations 134217729: at most 134217728 iterations below the double limit"},
        {"Zeltrix parameters 2\n" + with("radius 1e-20", "radius 1e-30000").substr(deep.find('\n') + 1),
         "line 8: radius 1e-30000 is deeper than the deepest view"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        put("f.zeltrix", c.text);
        std::string errors;
        EXPECT_EQ(
            run("-w 32 -h 24 --params " + file("f.zeltrix") + " --png " + file("a.png") + " --cells " + file("a.bin"),
                &errors),
            2);
        EXPECT_EQ(errors.rfind("zeltrix-render: " + (dir / "f.zeltrix").string() + ": " + c.message, 0), 0u) << errors;
        // A single line break means a single message: a refused file must not also draw the
        // warning that options typed on the line get.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(names(), std::set<std::string>{"f.zeltrix"});
    }

    // What the line gives is the line's: drawn from the doubles with a
    // warning, or shown where the line mends the file's view.
    put("f.zeltrix", deep);
    put("k.zeltrix", with("kind 2", "kind 7"));
    // The file is the same valid deep view in the first four rows, and the option typed after it
    // is what spoils it, so the picture is drawn with a warning. The last row goes the other way:
    // -t 2 replaces the kind that could not go so deep, and nothing may be reported. The empty
    // message stands for that.
    const std::pair<std::string, const char*> typed[] = {
        {"--params " + file("f.zeltrix") + " -r 0", "-r 0 is no radius"},
        {"--params " + file("f.zeltrix") + " -t 7", "the view is deeper than kind 7 can show"},
        {"--params " + file("f.zeltrix") + " -i 134217729", "-i 134217729: at most 134217728 iterations"},
        {"--params " + file("f.zeltrix") + " --formula z^2+c", "the view is deeper than kind 8 can show"},
        {"--params " + file("k.zeltrix") + " -t 2", ""},
    };
    for (const auto& [arguments, message] : typed) {
        SCOPED_TRACE(arguments);
        std::string errors;
        EXPECT_EQ(run("-w 32 -h 24 " + arguments + " --png " + file("a.png"), &errors), 0) << errors;
        if (*message != 0) {
            EXPECT_NE(errors.find(std::string(message)), std::string::npos) << errors;
            EXPECT_NE(errors.find("drawn from the doubles as read"), std::string::npos) << errors;
        } else {
            EXPECT_EQ(errors, "");
        }
        EXPECT_TRUE(fs::exists(dir / "a.png"));
        fs::remove(dir / "a.png");
    }
    // An exponent on the line does not make Newton's kind the line's.
    EXPECT_EQ(run("-w 32 -h 24 --params " + file("k.zeltrix") + " -e 3 --png " + file("a.png")), 2);
    EXPECT_FALSE(fs::exists(dir / "a.png"));
}

// A formula of 100,000 characters goes into the PNG's parameters and comes
// back from them.
TEST_F(RenderTool, ALongFormulaIsDrawnAgainFromItsPng)
{
    // The loop adds 100 characters at a time, "+0." and 96 zeros and a 1, so it stops after 1000
    // rounds at 5 + 100000 = 100005. The command goes to the shell as one argument, which Linux
    // limits to 128 KiB with 4 KiB pages, so there is little room for a longer formula.
    std::string formula = "z^2+c";
    while (formula.size() < 100000) formula += "+0." + std::string(96, '0') + "1";
    const std::string options = "-w 16 -h 12 -i 50 --formula " + formula;
    ASSERT_EQ(run(options + " --png " + file("f.png") + " --cells " + file("a.bin")), 0);
    std::string errors;
    ASSERT_EQ(run("-w 16 -h 12 --params " + file("f.png") + " --cells " + file("b.bin"), &errors), 0) << errors;
    EXPECT_EQ(readCells(dir / "b.bin"), readCells(dir / "a.bin"));
    std::string text;
    ParamsProblem problem;
    ASSERT_TRUE(paramsTextOfPng(contents(dir / "f.png"), text, problem)) << problem.english;
    EXPECT_NE(text.find("\nformula " + formula + "\n"), std::string::npos);
}

// A PNG over 1 MiB (another program's, the chunk after the image data) is
// walked to its end; without the chunk it says so.
TEST_F(RenderTool, ALargePngWithTheChunkAfterItsDataIsRead)
{
    ASSERT_EQ(run("-w 24 -h 16 -t 4 -sx -0.8 -sy 0.156 -i 300 --png " + file("p.png") + " --cells " + file("a.bin")),
              0);
    std::string text;
    ParamsProblem problem;
    ASSERT_TRUE(paramsTextOfPng(contents(dir / "p.png"), text, problem)) << problem.english;
    const std::string large = png_chunks::noisePng(800, 600, text, true);
    // The test means something only while the file is larger than 1 MiB. Should the picture be
    // made smaller or compress better, this stops the test instead of letting it pass for the
    // wrong reason.
    ASSERT_GT(large.size(), std::size_t{1} << 20);
    uint32_t width = 0, height = 0;
    // Checks the test's own input with an independent reader first, so that a later refusal by the
    // renderer cannot be blamed on a malformed file.
    EXPECT_EQ(decodePng(large, width, height).size(), 800u * 600u);  // libpng takes it
    put("large.png", large);
    std::string errors;
    ASSERT_EQ(run("-w 24 -h 16 --params " + file("large.png") + " --cells " + file("b.bin"), &errors), 0) << errors;
    EXPECT_EQ(readCells(dir / "b.bin"), readCells(dir / "a.bin"));

    put("none.png", png_chunks::noisePng(800, 600, "", true));
    EXPECT_EQ(run("--params " + file("none.png") + " --cells " + file("c.bin"), &errors), 2);
    EXPECT_EQ(errors,
              "zeltrix-render: " + (dir / "none.png").string() + ": the PNG file holds no Zeltrix parameters\n");
    EXPECT_FALSE(fs::exists(dir / "c.bin"));
}

}  // namespace

// Outputs: nothing but the temporary file beside an output is ever removed,
// an earlier file is replaced only by a complete one, and each failure says why.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELTRIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Clang tells of its sanitizers through __has_feature. The call has an #if of its own, because a
// compiler without it could not parse the expression even behind a defined() on the same line. The
// memory tests below are skipped when the macro is set.
#define ZELTRIX_SANITIZED 1
#endif
#endif

namespace {

// Device and inode number identify the entry. Mode and device number are compared too, because a
// node that was removed and made anew, or replaced by a regular file, could be given the same
// inode number. Times are left out, as writing may change them.
bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode && a.st_rdev == b.st_rdev;
}

TEST_F(RenderTool, DevicesAndLinksToThemAreWrittenDirectlyAndKept)
{
    // A full device and a link to it: each refuses the bytes and stays.
    const std::string full = fullDevice();
    fs::create_symlink(full, dir / "link");
    for (const std::string& path : {full, (dir / "link").string()}) {
        for (const char* option : {"--png", "--cells"}) {
            SCOPED_TRACE(std::string(option) + " " + path);
            struct stat before {};
            // lstat does not follow links, so for the link it is the link itself that is compared
            // before and after. A renderer that put a regular file in its place would be found out
            // here, even if the device behind it stayed.
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            std::string errors;
            EXPECT_EQ(run(std::string("-w 8 -h 8 ") + option + " \"" + path + "\"", &errors), 2);
            EXPECT_NE(errors.find("cannot write " + path + ": No space left on device\n"), std::string::npos) << errors;
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_TRUE(sameEntry(before, after));
        }
    }
    EXPECT_EQ(fs::read_symlink(dir / "link"), full);
    EXPECT_EQ(names(), std::set<std::string>{"link"});
}

TEST_F(RenderTool, FifosAndStdoutAreWrittenDirectly)
{
    ASSERT_EQ(run("-w 9 -h 7 --cells " + file("c.bin")), 0);
    const std::string cells = contents(dir / "c.bin");
    ASSERT_EQ(cells.size(), 9u * 7 * 4);

    // Opened for reading and writing here, so that the renderer's open does
    // not wait and the bytes stay in the pipe for us.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    const int pipe = ::open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    // The 252 bytes fit into the pipe's buffer, so the renderer can finish although nothing is
    // read until it has ended. A picture larger than the pipe holds would make both sides wait.
    EXPECT_EQ(run("-w 9 -h 7 --cells " + file("fifo")), 0);
    std::string fromPipe(65536, '\0');
    // The writer has finished, so one read fetches everything at once. The pipe was opened
    // non-blocking: if nothing was written, read fails at once instead of hanging the test, and
    // the string is cut to length 0 below.
    const ssize_t got = ::read(pipe, fromPipe.data(), fromPipe.size());
    ::close(pipe);
    fromPipe.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    EXPECT_EQ(fromPipe, cells);
    EXPECT_EQ(fs::symlink_status(dir / "fifo").type(), fs::file_type::fifo);

    // run() sends stdout to a regular file, which /dev/fd/1 (as /dev/stdout)
    // leads to; a renderer that replaced what a link names could not harm
    // /proc, as it could /dev/stdout.
    EXPECT_EQ(run("-w 9 -h 7 --cells /dev/fd/1"), 0);
    EXPECT_EQ(contents(dir / "stdout.txt"), cells);
    EXPECT_EQ(names(), (std::set<std::string>{"c.bin", "fifo"}));
}

TEST_F(RenderTool, ALinkIsWrittenThroughAndStaysALink)
{
    fs::create_directory(dir / "real");
    put("real/old.png", "old picture");
    // A relative target counts from the folder of the link, here dir. That is why the loop can
    // find the file again as dir / target.
    fs::create_symlink("real/old.png", dir / "to-old");
    fs::create_symlink("real/new.png", dir / "to-new");  // to a name not there yet
    for (const char* link : {"to-old", "to-new"}) {
        SCOPED_TRACE(link);
        const fs::path target = fs::read_symlink(dir / link);
        ASSERT_EQ(run(std::string("-w 8 -h 6 --png ") + file(link)), 0);
        EXPECT_EQ(fs::read_symlink(dir / link), target);
        uint32_t width = 0, height = 0;
        readPng(dir / target, width, height);
        EXPECT_EQ(width, 8u);
        EXPECT_EQ(height, 6u);
    }
    // The temporary file belongs beside the real target, so this folder is checked for leftovers
    // as well as the one with the links.
    EXPECT_EQ(names(dir / "real"), (std::set<std::string>{"new.png", "old.png"}));
    EXPECT_EQ(names(), (std::set<std::string>{"real", "to-new", "to-old"}));
}

TEST_F(RenderTool, AReplacedFileKeepsItsModeAndANewOneFollowsTheUmask)
{
    put("old.png", "old picture");
    // The mode is one the umask could not produce: under 027 a new file asked for with 0666 gets
    // 0666 & ~027 = 0640. An old.png that ends up with 0604 must therefore have taken its mode
    // from the earlier file.
    fs::permissions(dir / "old.png", fs::perms(0604));
    ASSERT_EQ(run("-w 8 -h 6 --png " + file("old.png") + " --cells " + file("new.bin"), nullptr, "umask 027; "), 0);
    EXPECT_EQ(fs::status(dir / "old.png").permissions(), fs::perms(0604));
    EXPECT_EQ(fs::status(dir / "new.bin").permissions(), fs::perms(0640));
    EXPECT_NE(contents(dir / "old.png"), "old picture");
}

TEST_F(RenderTool, EarlierFilesStayWhenTheRunFails)
{
    struct Case {
        std::string arguments;
        std::string message;
    };
    const std::string full = fullDevice();
    const Case cases[] = {
        {"--formula 'zz+' --png " + file("a.png") + " --cells " + file("c.bin"), "Ungültiger Funktionsterm"},
        {"--png " + file("a.png") + " --cells " + file("no/such/c.bin"),
         "cannot write " + (dir / "no/such/c.bin").string() + ": No such file or directory\n"},
        {"--png " + file("a.png/x.png") + " --cells " + file("c.bin"),
         "cannot write " + (dir / "a.png/x.png").string() + ": Not a directory\n"},
        // Neither output replaces its earlier file unless both were written.
        {"--png " + file("a.png") + " --cells \"" + full + "\"",
         "cannot write " + full + ": No space left on device\n"},
        {"--png \"" + full + "\" --cells " + file("c.bin"), "cannot write " + full + ": No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Both files are written afresh for each case, so damage done in one does not spread to
        // the next. a.png has to be a regular file already, as the case with a.png/x.png relies on
        // it for "Not a directory".
        put("a.png", "old picture");
        put("c.bin", "old cells");
        std::string errors;
        EXPECT_EQ(run("-w 8 -h 6 " + c.arguments, &errors), 2);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_EQ(contents(dir / "a.png"), "old picture");
        EXPECT_EQ(contents(dir / "c.bin"), "old cells");
        EXPECT_EQ(names(), (std::set<std::string>{"a.png", "c.bin"}));
    }
}

// zeltrix-render as a child of ours, with the termination signals at their
// defaults (a shell's background job would have SIGINT ignored); killed at
// the end if it still runs.
class Child {
public:
    // There is no shell in between, so the arguments are passed as they stand and must not be
    // quoted. argv merely points into the caller's strings, which have to live until posix_spawn
    // has returned.
    explicit Child(const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv{const_cast<char*>(ZELTRIX_RENDER_PATH)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        // The signal mask and the defaults set above are ignored unless their flags are given.
        // Both matter: blocked and ignored signals are inherited through exec, and a child that
        // had SIGINT ignored from the start would outlive the test's signal.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawn returns its error instead of setting errno, and after a failure the contents
        // of pid_ are not to be relied on. Setting it to -1 makes started() false and keeps the
        // destructor from acting.
        if (posix_spawn(&pid_, ZELTRIX_RENDER_PATH, &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Child()
    {
        // The check is vital, since kill with -1 signals every process the caller may reach. It
        // also covers a child that stop() has reaped, whose number the system may have given to
        // another process by now.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would hold the same process id, and both destructors would kill and reap it.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // WNOHANG lets waitpid return 0 at once while the child is still at work, so a waiting loop
    // can ask again and again without blocking.
    bool running() { return pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == 0; }
    // The wait status after sending signal.
    // The status once the signal has ended the child; a child that outlives
    // it by half a minute is killed, and its status says so.
    int stop(int signal)
    {
        ::kill(pid_, signal);
        // 3000 rounds of 10 ms make the half minute. A child killed after that reports SIGKILL in
        // its status, so a caller that compares the signal number with the one it sent sees the
        // difference.
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
                pid_ = -1;
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

TEST_F(RenderTool, ASignalDuringTheRenderLeavesTheEarlierFiles)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        put("a.png", "old picture");
        put("c.bin", "old cells");
        // Points inside the set iterate for hours at this limit.
        Child child({"-n", "2", "-w", "256", "-h", "256", "-i", "2147483647", "-p", "0", "--png",
                     (dir / "a.png").string(), "--cells", (dir / "c.bin").string()});
        ASSERT_TRUE(child.started());
        // The two temporary files appear once every input has been checked.
        for (int i = 0; i < 6000 && names().size() < 4 && child.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Four names are the two earlier files and the two temporary ones. Signalling sooner could
        // hit the program before it had opened anything, and the test would then say nothing about
        // cleaning up.
        ASSERT_EQ(names().size(), 4u) << "the render ended or never began";
        const int status = child.stop(signal);
        // The child must really die from the signal, not catch it and leave with an exit code, so
        // that a shell or a script that started it can tell that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(contents(dir / "a.png"), "old picture");
        EXPECT_EQ(contents(dir / "c.bin"), "old cells");
        EXPECT_EQ(names(), (std::set<std::string>{"a.png", "c.bin"}));
    }
}

TEST_F(RenderTool, OneFileForBothOutputsIsRefused)
{
    put("e.png", "old picture");
    fs::create_hard_link(dir / "e.png", dir / "hard");
    fs::create_symlink("e.png", dir / "link");
    fs::create_directory(dir / "sub");
    // In the first row neither file exists yet, so no inode can be compared and the names
    // themselves must be brought to one form; "sub/../new" needs the folder sub for that. The
    // later rows name one existing file by another spelling, by a hard link and by a symbolic
    // link.
    const std::pair<const char*, const char*> cases[] = {
        {"new", "new"},       {"new", "./new"},  {"sub/../new", "new"},
        {"e.png", "./e.png"}, {"e.png", "hard"}, {"link", "e.png"},
    };
    for (const auto& [png, cells] : cases) {
        SCOPED_TRACE(std::string(png) + " " + cells);
        std::string errors;
        EXPECT_EQ(run(std::string("-w 1 -h 1 --png ") + file(png) + " --cells " + file(cells), &errors), 2);
        EXPECT_NE(errors.find("are the same file"), std::string::npos) << errors;
    }
    // A name relative to the working folder against the same name in full.
    std::string errors;
    // The cd takes effect before the program is started, so ZELTRIX_RENDER_PATH has to be a full
    // path for this run.
    EXPECT_EQ(run("-w 1 -h 1 --png new --cells " + file("new"), &errors, "cd " + file(".") + " && "), 2);
    EXPECT_NE(errors.find("are the same file"), std::string::npos) << errors;

    EXPECT_EQ(contents(dir / "e.png"), "old picture");
    // No "new" may appear here: the refusal has to come before an output is created.
    EXPECT_EQ(names(), (std::set<std::string>{"e.png", "hard", "link", "sub"}));
}

TEST_F(RenderTool, EachOutputThatFailsSaysWhy)
{
    // Under a file size limit of a block a regular file fails with EFBIG, and
    // the full device with ENOSPC; both pictures are larger, the messages smaller.
    const std::string device = fullDevice();
    // Both failures are expected in one run, the one for --png first, so the program must not give
    // up after the first. The text is compared as a whole, and the two cases therefore place this
    // message at different ends.
    const std::string full = "zeltrix-render: cannot write " + device + ": No space left on device\n";
    const std::pair<std::string, std::string> cases[] = {
        {"--png \"" + device + "\" --cells " + file("c.bin"),
         full + "zeltrix-render: cannot write " + (dir / "c.bin").string() + ": File too large\n"},
        {"--png " + file("a.png") + " --cells \"" + device + "\"",
         "zeltrix-render: cannot write " + (dir / "a.png").string() + ": File too large\n" + full},
    };
    for (const auto& [arguments, messages] : cases) {
        SCOPED_TRACE(arguments);
        std::string errors;
        // Writing past the limit also raises SIGXFSZ, which ends a process by default. The test
        // passes only if the renderer survives it and reports the error. The limit applies to the
        // captured stderr.txt too, so the messages have to stay short.
        EXPECT_EQ(run("-w 64 -h 64 " + arguments, &errors, "ulimit -f 1; "), 2);
        EXPECT_EQ(errors, messages);
        EXPECT_EQ(fs::symlink_status(device).type(), fs::file_type::character);
        EXPECT_EQ(names(), std::set<std::string>{});
    }
}

TEST_F(RenderTool, NotEnoughMemoryIsSaidAndTouchesNoFile)
{
#ifdef ZELTRIX_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than these limits";
#endif
    // A picture of 1 GiB: in 600 MB of address space the engine's buffers do
    // not fit; in 990 MB they do, and the renderer's frame buffer does not.
    for (const char* limit : {"600000", "990000"}) {
        SCOPED_TRACE(limit);
        put("a.png", "old picture");
        std::string errors;
        EXPECT_EQ(run("-n 1 -w 16384 -h 4096 -t 0 --png " + file("a.png") + " --cells " + file("c.bin"), &errors,
                      std::string("ulimit -v ") + limit + "; "),
                  2);
        // The next line takes its expected text from the library and would follow a mistake made
        // there. The prefix written out here pins the wording and the size independently of it.
        EXPECT_EQ(errors.rfind("zeltrix-render: not enough memory for 16384 × 4096 (", 0), 0u) << errors;
        EXPECT_EQ(errors, "zeltrix-render: " + memoryProblem(16384, 4096) + "\n");
        EXPECT_EQ(contents(dir / "a.png"), "old picture");
        EXPECT_EQ(names(), std::set<std::string>{"a.png"});
    }
}

// A deep view whose reference orbit (10^8 iterations of the tip -2, which
// never escapes: 2.4 GiB) finds no room is refused before anything is drawn.
TEST_F(RenderTool, AReferenceOrbitWithoutMemoryIsSaidAndTouchesNoFile)
{
#ifdef ZELTRIX_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than these limits";
#endif
    put("a.png", "old picture");
    std::string errors;
    // For c = -2 the orbit is 0, -2, 2, 2 and so on; its square 4 is not greater than the bailout
    // 4, so it runs to the iteration limit. 100000000 is still below the 134217728 allowed for
    // deep views, so memory is the obstacle. The 2480 MiB expected below come to about 26 bytes an
    // iteration, far above the roughly 586 MiB granted here.
    EXPECT_EQ(run("-n 1 -w 160 -h 120 -t 1 -r 1e-50 -i 100000000 -x -2 -y 0 --png " + file("a.png"), &errors,
                  "ulimit -v 600000; "),
              2);
    EXPECT_EQ(errors, "zeltrix-render: not enough memory for the reference orbit of 100000000 iterations (2480 MiB)\n");
    EXPECT_EQ(contents(dir / "a.png"), "old picture");
    EXPECT_EQ(names(), std::set<std::string>{"a.png"});
}

}  // namespace
