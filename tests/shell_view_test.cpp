// Views coming in: "Koordinaten einfügen" and the file on the command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/params_file.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/menu_marks.h"
#include "shell_fixture.h"
#include "view/history.h"

namespace {

namespace fs = std::filesystem;

// Everything that makes the picture, bit for bit.
struct Shown {
    double centreX, centreY, radius;
    bool deep;
    std::string deepX, deepY;
    double deepRadiusM;
    int64_t deepRadiusE;
    FractalParams params;
    float intensity;
    int32_t cycleStep;
    int32_t preset;

    static Shown of(const FractalState& s)
    {
        Shown v{s.centreX, s.centreY, s.radius, s.deepView != nullptr, {},          {},
                0.0,       0,         s.params, s.intensity,           s.cycleStep, markedPreset()};
        if (s.deepView) {
            v.deepX = s.deepView->centreX.toDecimal(400);
            v.deepY = s.deepView->centreY.toDecimal(400);
            v.deepRadiusM = s.deepView->radius.m;
            v.deepRadiusE = s.deepView->radius.e;
        }
        return v;
    }

    void expectSame(const Shown& o) const
    {
        EXPECT_EQ(std::bit_cast<uint64_t>(centreX), std::bit_cast<uint64_t>(o.centreX));
        EXPECT_EQ(std::bit_cast<uint64_t>(centreY), std::bit_cast<uint64_t>(o.centreY));
        EXPECT_EQ(std::bit_cast<uint64_t>(radius), std::bit_cast<uint64_t>(o.radius));
        EXPECT_EQ(deep, o.deep);
        EXPECT_EQ(deepX, o.deepX);
        EXPECT_EQ(deepY, o.deepY);
        EXPECT_EQ(std::bit_cast<uint64_t>(deepRadiusM), std::bit_cast<uint64_t>(o.deepRadiusM));
        EXPECT_EQ(deepRadiusE, o.deepRadiusE);
        EXPECT_EQ(params.type, o.params.type);
        EXPECT_EQ(params.exponent, o.params.exponent);
        EXPECT_EQ(std::bit_cast<uint64_t>(params.seedX), std::bit_cast<uint64_t>(o.params.seedX));
        EXPECT_EQ(std::bit_cast<uint64_t>(params.seedY), std::bit_cast<uint64_t>(o.params.seedY));
        EXPECT_EQ(params.maxIterations, o.params.maxIterations);
        EXPECT_EQ(std::bit_cast<uint64_t>(params.bailout), std::bit_cast<uint64_t>(o.params.bailout));
        EXPECT_EQ(params.periodicityCheck, o.params.periodicityCheck);
        EXPECT_EQ(std::bit_cast<uint32_t>(intensity), std::bit_cast<uint32_t>(o.intensity));
        EXPECT_EQ(cycleStep, o.cycleStep);
        EXPECT_EQ(preset, o.preset);
    }
};

class ShellView : public ShellTest {
protected:
    fs::path dir;

    void SetUp() override
    {
        dir = fs::temp_directory_path() /
              ("zeltrix-shell-view-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override
    {
        ShellTest::TearDown();
        fs::remove_all(dir);
    }

    std::vector<std::string> warnings()
    {
        std::vector<std::string> found;
        for (const std::string& call : fake::calls)
            if (call.rfind("warning ", 0) == 0) found.push_back(call);
        return found;
    }

    int historySteps()
    {
        int valid = 0;
        while (valid < historySize && s().history[historySize - 1 - valid].valid != 0) ++valid;
        return valid;
    }
};

// The views copied and pasted back: doubles, deep ones of both quadratic
// kinds and a power, a formula; with and without the file to write. The
// view pasted is the one the line's options give at start-up, and its copy
// is the same line again.
TEST_F(ShellView, ACopiedLinePastedBackShowsTheSameView)
{
    struct Case {
        const char* line;
        bool deep;
    };
    const Case cases[] = {
        {"-t 1 -x -0.743643887037151 -y 0.13182590420533 -r 0.0001 -i 500 -c 3 -m 0.5 -a 2", false},
        {"-t 2 -x -1.2345678901234567890123456789 -y 0.3333333333333333333333333333333 -r 1e-40 -i 300", true},
        {"-t 4 -sx -0.8 -sy 0.156 -x 0.1000000000000000000000000001 -y -0.2 -r 3e-25 -i 400", true},
        {"-t 5 -e 3 -x -0.5 -y 0.6000000000000000000000000000000000000000000001 -r 2.5e-60", true},
        {"-x 0.25 -y 0.5 -r 0.5 -c 5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        start(std::string("-w 64 -h 48 ") + c.line);
        const bool formula = !c.deep && c.line[1] == 'x';
        if (formula) {
            openFormulaWindow();
            formulaButtonPressed("z^3+c");
            ASSERT_EQ(s().params.type, FormulaWithC);
        }
        ASSERT_EQ(s().deepView != nullptr, c.deep);
        handleCommand(CmdCopyCoordinates);
        const std::string copied = fake::clipboard;
        Shown lines = Shown::of(s());
        if (c.deep) {
            // The line's own view, as the viewer starts with its options.
            stopViewer();
            std::string options = copied.substr(copied.find(' ') + 1);
            start(options.substr(0, options.find(" --")));
            lines = Shown::of(s());
        }
        for (const std::string& tail : {std::string(), std::string(" --png zeltrix.png")}) {
            handleCommand(CmdInitialView);
            handleCommand(CmdPreset1);
            handleCommand(CmdIterationsMore);
            const int steps = historySteps();
            const uint32_t renders = s().rendersStarted;
            fake::clipboard = copied.substr(0, copied.find(" --png")) + tail;
            fake::calls.clear();
            handleCommand(CmdPasteCoordinates);
            EXPECT_EQ(warnings(), std::vector<std::string>{});
            EXPECT_EQ(s().rendersStarted, renders + 1);
            if (c.deep) {
                EXPECT_NE(s().deepView, nullptr);
            }
            Shown::of(s()).expectSame(lines);
            // One step of the history: back is the view before.
            EXPECT_EQ(historySteps(), steps + 1);
            handleCommand(CmdCopyCoordinates);
            EXPECT_EQ(fake::clipboard, copied);
        }
        stopViewer();
        started = false;
    }
}

// A parameter file's text pasted shows the view "Parameter laden…" shows
// of the same file, a deep one too.
TEST_F(ShellView, AParameterTextPastedShowsItsView)
{
    start("-w 64 -h 48 -t 2 -x -0.75 -y 0.1000000000000000000000000000000000001 -r 1e-33 -i 700 -c 4");
    ASSERT_NE(s().deepView, nullptr);
    fake::clipboard = writeParams(s(), markedPreset(), "");
    std::ofstream(dir / "blick.zeltrix", std::ios::binary) << fake::clipboard;
    fake::openPath = (dir / "blick.zeltrix").string();
    handleCommand(CmdInitialView);
    handleCommand(CmdLoadParameters);
    const Shown saved = Shown::of(s());
    ASSERT_TRUE(saved.deep);
    EXPECT_EQ(saved.params.maxIterations, 700);
    handleCommand(CmdInitialView);
    handleCommand(CmdPasteCoordinates);
    EXPECT_EQ(warnings(), std::vector<std::string>{});
    Shown::of(s()).expectSame(saved);
    // Back goes to the initial view it came from.
    handleCommand(CmdStepBack);
    EXPECT_EQ(s().centreX, -0.7);
    EXPECT_EQ(s().deepView, nullptr);
}

// The paste glides as a zoom does with the chosen animation.
TEST_F(ShellView, APasteGlides)
{
    start("-w 64 -h 48 -z 1");
    fake::clipboard = "zeltrix-render -x 0.3 -y 0.02 -r 0.01";
    handleCommand(CmdPasteCoordinates);
    EXPECT_EQ(s().centreX, 0.3);
    EXPECT_EQ(s().radius, 0.01);
    EXPECT_TRUE(isZoomAnimating(s()));
}

// What cannot be read is refused with a box that says why, and nothing
// changes: not the view, the limits, the colours nor the history.
TEST_F(ShellView, ABadClipboardTextIsRefused)
{
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "keinen Text"},
        {"  \n ", "keinen Text"},
        {"Hallo Welt", "„Hallo“ ist keine Option"},
        {"zeltrix-render -x 0.1 -q 5", "„-q“ ist keine Option"},
        {"zeltrix-render -x 'abc", "Anführungszeichen"},
        {"zeltrix-render -t 42 -x 0.1", "42"},
        {"zeltrix-render -t 8 -x 0.1 --formula 'z^^'", "Formel"},
        {"zeltrix-render -x 0.1 --png", "--png"},
        {"zeltrix-render", "keine Ansicht"},
        {"zeltrix-render -t 0 -x 0.1 -r 1e-40", "tiefer"},
        {"zeltrix-render -x 0.1 -r 1e-40 -i 2000000000", "Iterationen"},
        {"Zeltrix parameters 1\nkind 99\n", "Zeile 2"},
    };
    start("-w 64 -h 48 -x 0.25 -r 0.5 -c 2");
    handleCommand(CmdZoomIn);
    const Shown before = Shown::of(s());
    const int steps = historySteps();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake::clipboard = c.text;
        fake::calls.clear();
        const uint32_t renders = s().rendersStarted;
        handleCommand(CmdPasteCoordinates);
        const std::vector<std::string> boxes = warnings();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].rfind("warning Koordinaten einfügen: ", 0), 0u) << boxes[0];
        EXPECT_NE(boxes[0].find(c.why), std::string::npos) << boxes[0];
        EXPECT_EQ(s().rendersStarted, renders);
        Shown::of(s()).expectSame(before);
        EXPECT_EQ(historySteps(), steps);
    }
}

TEST(FileArgument, TheFileTheViewerOpens)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"-w 64 -h 48", ""},
        {"view.zeltrix", "view.zeltrix"},
        {"-w 64 view.zeltrix -i 500", "view.zeltrix"},
        {"-i 500 /tmp/a.png", "/tmp/a.png"},
        {"--params view.zeltrix", "view.zeltrix"},
        {"--params \"my view.zeltrix\" -w 64", "my view.zeltrix"},
        {"\"C:\\Bilder\\mein Bild.png\"", "C:\\Bilder\\mein Bild.png"},
        {"-x=-0.5", ""},
        {"-i 500", ""},
        {"-i500x", ""},
    };
    for (const auto& [line, file] : cases) EXPECT_EQ(fileArgument(line), file) << line;
}

// `zeltrix FILE` and `zeltrix --params FILE` open it as "Parameter laden…"
// does; one that cannot be read is named in a box and the viewer goes on.
TEST_F(ShellView, TheFileOnTheCommandLineIsOpened)
{
    const std::string text =
        "Zeltrix parameters 2\nkind 2\nexponent 0\nseed-x 0\nseed-y 0\n"
        "centre-x -1.25000000000000000000000000000000000001\ncentre-y 0.1\n"
        "radius 1e-35\niterations 900\nbailout 4\ncycle-test 1\ncolour 6\n"
        "intensity 1\ncycle-step 1\n";
    const fs::path file = dir / "mein Blick.zeltrix";
    std::ofstream(file, std::ios::binary) << text;
    ParamsRecord record;
    ParamsProblem problem;
    ASSERT_TRUE(readParams(text, record, problem)) << problem.english;
    for (const std::string& line :
         {"-w 64 -h 48 \"" + file.string() + "\"", "--params \"" + file.string() + "\" -w 64 -h 48"}) {
        SCOPED_TRACE(line);
        start(line);
        EXPECT_EQ(warnings(), std::vector<std::string>{});
        ASSERT_NE(s().deepView, nullptr);
        EXPECT_EQ(s().deepView->centreX.toDecimal(38), "-1.25000000000000000000000000000000000001");
        EXPECT_EQ(s().params.maxIterations, 900);
        EXPECT_EQ(markedPreset(), 6);
        stopViewer();
        started = false;
    }
    start("-w 64 -h 48 " + (dir / "fehlt.zeltrix").string());
    const std::vector<std::string> boxes = warnings();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("fehlt.zeltrix"), std::string::npos);
    EXPECT_EQ(s().centreX, -0.7);
}

// Main-loop passes until the automatic limit has done what it does: the
// picture finished and judged, no render started since.
void settle(ShellView& t, FractalState& s)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the limit never settled";
        const uint32_t renders = s.rendersStarted;
        while (s.rowsRendered.load(std::memory_order_acquire) < s.height) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "render did not complete";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int i = 0; i < 3; ++i) {
            fake::now += 100;
            mainLoopPass();
        }
        if (s.rendersStarted == renders) return;
    }
    (void)t;
}

std::vector<int32_t> cellsOf(const FractalState& s)
{
    const RenderJob& job = *s.currentJob;
    return {job.cells, job.cells + static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height)};
}

bool allAtLimit(const std::vector<int32_t>& cells)
{
    return std::all_of(cells.begin(), cells.end(), [](int32_t c) { return c == 0; });
}

// The view near c = i zoomed 500 times by 4 from the start view: all at
// the limit at 256 and 512 iterations, its filaments at 1024.
constexpr const char* nearI = "-w 64 -h 48 -x 0 -y 1 -r 1.3998954277548283e-301";

TEST_F(ShellView, TheAutomaticLimitRaisesADeepViewUntilStructureShows)
{
    FractalState& st = start(nearI);
    ASSERT_NE(st.deepView, nullptr);
    EXPECT_TRUE(fake::checks[CmdAutoIterations]);
    const int steps = historySteps();
    settle(*this, st);
    // 512 is all at the limit, 1024 frees every pixel, 2048 frees none more.
    EXPECT_EQ(st.params.maxIterations, 2048);
    EXPECT_FALSE(allAtLimit(cellsOf(st)));
    EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: 2048 (automatisch)");
    // Drawn again in place: no step of the history, the same view.
    EXPECT_EQ(historySteps(), steps);
    EXPECT_EQ(st.deepView->radius.m, toFloatExp(1.3998954277548283e-301).m);
    // A zoom deeper starts from the raised limit; back on the double path
    // the chosen one returns.
    handleCommand(CmdInitialView);
    EXPECT_EQ(st.params.maxIterations, 256);
    EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: 256");
}

// A view the doubles resolve keeps its limit and cells, however many of
// its pixels are at the limit; unchecked, a deep view stays as it is.
TEST_F(ShellView, TheAutomaticLimitLeavesDoubleViewsAndStopsWhenUnchecked)
{
    FractalState& st = start("-w 64 -h 48 -x -0.7453 -y 0.1127 -r 0.003");
    ASSERT_EQ(st.deepView, nullptr);
    settle(*this, st);
    const uint32_t renders = st.rendersStarted;
    const std::vector<int32_t> cells = cellsOf(st);
    ASSERT_GT(std::count(cells.begin(), cells.end(), 0), 100);
    settle(*this, st);
    EXPECT_EQ(st.params.maxIterations, 256);
    EXPECT_EQ(st.rendersStarted, renders);
    EXPECT_EQ(cellsOf(st), cells);
    TearDown();

    start(nearI);
    handleCommand(CmdAutoIterations);
    EXPECT_FALSE(fake::checks[CmdAutoIterations]);
    settle(*this, s());
    EXPECT_EQ(s().params.maxIterations, 256);
    EXPECT_TRUE(allAtLimit(cellsOf(s())));
    // Checked again, the picture shown is judged again.
    handleCommand(CmdAutoIterations);
    settle(*this, s());
    EXPECT_EQ(s().params.maxIterations, 2048);
}

// The limit the user sets for a view stays: on the command line, and
// "Iterationen -" on a raised one; I and Shift+I are "Iterationen +" and "-".
TEST_F(ShellView, TheUsersLimitStays)
{
    start(std::string(nearI) + " -i 256");
    settle(*this, s());
    EXPECT_EQ(s().params.maxIterations, 256);
    TearDown();

    start(nearI);
    settle(*this, s());
    ASSERT_EQ(s().params.maxIterations, 2048);
    keyPressed(Key::FewerIterations);
    keyPressed(Key::FewerIterations);
    settle(*this, s());
    EXPECT_EQ(s().params.maxIterations, 512);
    EXPECT_TRUE(allAtLimit(cellsOf(s())));
    EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: 512");
    keyPressed(Key::MoreIterations);
    keyPressed(Key::MoreIterations);
    EXPECT_EQ(s().params.maxIterations, 2048);
    const std::string keys = keysText();
    EXPECT_NE(keys.find("\nI: Iterationen +\n"), std::string::npos) << keys;
    EXPECT_NE(keys.find("\nUmschalt+I: Iterationen -\n"), std::string::npos) << keys;
}

}  // namespace
