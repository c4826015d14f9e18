// The overlay at depth, the render's summary line, the reference's title
// and the picture kept while a deep render has no rows yet.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "render/deep.h"
#include "render/job.h"
#include "render/workers.h"
#include "shell_fixture.h"
#include "view/compose.h"

namespace {

// The minibrot of period 401 by i, 4e-301 across, as the README shows it.
const std::string minibrot =
    " -x "
    "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001372745274150430249226274289662433869268544178438016354376217795747465340918228065455333358244360919444440586174684667642883430956507894483172151029969522232952"
    " -y "
    "0.9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999995892855014260602760904431194530624021532769538336029899846141475070116986890211554428872991302517437811358233560934883705261724896708403969505261066281748012737";

class ShellOverlayTest : public ShellTest {
protected:
    // The text of the overlay as the last paint drew it.
    static std::string paintedText()
    {
        fake::calls.clear();
        paintWindow();
        for (const std::string& call : fake::calls)
            if (call.rfind("text ", 0) == 0) return call.substr(5);
        return {};
    }

    static std::vector<std::string> linesOf(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        lines.push_back(text.substr(start));
        return lines;
    }

    // Runs the loop until the condition holds; fails after a minute.
    template <class Condition>
    void loopUntil(Condition done, const char* what)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << what;
            mainLoopPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(ShellOverlayTest, AtDepthTheRadiusKeepsALineWithinTheWindow)
{
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"Mandelbrot near i", "-w 320 -h 240 -r 1e-300 -i 1"},
        {"Julia", "-w 320 -h 240 -t 4 -r 1e-300 -i 1"},
        {"narrow window", "-w 120 -h 90 -r 1e-300 -i 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FractalState& st = start(c.line + minibrot);
        ASSERT_NE(st.deepView, nullptr);
        handleCommand(CmdCoordinates);
        const std::vector<std::string> lines = linesOf(paintedText());
        ASSERT_GE(lines.size(), 3u);
        for (const std::string& line : lines) EXPECT_LE(fake::textSize(line).x, st.width) << line;
        EXPECT_EQ(lines[0].rfind("X: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("… Y: "), std::string::npos) << lines[0];
        EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "…");
        EXPECT_EQ(lines[1], "R: 1.00e-300");
        EXPECT_EQ(lines[2], "Iterationen: 1");
        // The copy keeps every digit (and the parameter file's 20 more).
        handleCommand(CmdCopyCoordinates);
        const std::string whole = coordinatesText(st);
        const std::string x = whole.substr(3, whole.find(" Y: ") - 3);
        EXPECT_GT(x.size(), 300u);
        EXPECT_NE(fake::clipboard.find(" -x " + x), std::string::npos);
        TearDown();
    }
}

TEST_F(ShellOverlayTest, TheCentreIsCutToTheLongestLineThatFits)
{
    const auto within = [](std::size_t characters) {
        return [characters](const std::string& line) { return fake::textSize(line).x <= int32_t(characters) * 7; };
    };
    struct Case {
        std::size_t characters;
        const char* line;
    };
    const Case cases[] = {
        {40, "X: -0.123456789 Y: 0.98765"},
        {26, "X: -0.123456789 Y: 0.98765"},
        {25, "X: -0.1234567… Y: 0.98765"},
        {20, "X: -0.12… Y: 0.987…"},
        {3, "X: -0… Y: 0.…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(centreLine("-0.123456789", "0.98765", within(c.characters)), c.line);
    }
    EXPECT_EQ(centreLine("-0.123456789", "0.98765", {}), "X: -0.123456789 Y: 0.98765");
}

TEST_F(ShellOverlayTest, TheFinishedPictureSaysItsTimeAndItsShareAtTheLimit)
{
    struct Case {
        const char* name;
        const char* line;
        uint32_t milliseconds;
        const char* summary;
        bool deep;  // only a deep view shows it; the lines of the others stay as they were
    };
    const Case cases[] = {
        // 12,7 % of the start view lies inside.
        {"start view", "", 420, "0,42 s · 12,7 % am Limit", false},
        {"all inside", "-w 64 -h 48 -x -0.1 -y 0 -r 0.01", 12345, "12,3 s · 100,0 % am Limit", false},
        {"deep, all inside", "-w 64 -h 48 -x -0.1 -y 0 -r 1e-20 -i 50", 12345, "12,3 s · 100,0 % am Limit", true},
        // Julia pixels beyond the bailout escape at their start: cell 0, not at the limit.
        {"Julia far out", "-w 64 -h 48 -t 4 -x 10 -y 0 -r 1", 5, "0,01 s · 0,0 % am Limit", false},
        {"Newton counts steps", "-w 64 -h 48 -t 7", 123456, "123 s", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.line);
        handleCommand(CmdCoordinates);
        fake::now += c.milliseconds;
        waitRendered();
        mainLoopPass();
        EXPECT_EQ(shell.renderSummary, c.summary);
        const std::vector<std::string> lines = linesOf(paintedText());
        EXPECT_EQ(lines.back() == c.summary, c.deep) << lines.back();
        // A new render has no summary until it is done.
        fake::now += 1;
        handleCommand(CmdZoomIn);
        EXPECT_NE(linesOf(paintedText()).back(), c.summary);
        TearDown();
    }
}

TEST_F(ShellOverlayTest, ALongReferenceShowsInTheTitleAndKeepsTheOldPicture)
{
    FractalState& st = start("-w 64 -h 48 -r 4e-301 -i 5000 -c 0" + minibrot);
    ASSERT_NE(st.deepView, nullptr);
    loopUntil([&] { return st.rowsComposed >= st.height; }, "the first picture");
    const std::vector<uint32_t> before = shell.frameBuffer;
    ASSERT_GT(std::set<uint32_t>(before.begin(), before.end()).size(), 4u) << "a picture of few colours";
    EXPECT_EQ(fake::title, "Zeltrix");

    // Off centre: a new reference, for ten million steps: seconds, cut
    // short below. The full orbit, as views that resolve no period have it
    // (this one would stop at the minibrot's period).
    struct FullOrbits {
        FullOrbits() { useDeepPeriodStop(false); }
        ~FullOrbits() { useDeepPeriodStop(true); }
    } fullOrbits;
    st.params.maxIterations = 10000000;
    mouseWheel(10, 10, 1);
    fake::now += 1100;  // the glide has run out, and the title's delay
    loopUntil([&] { return fake::title.rfind("Zeltrix – Referenzbahn: ", 0) == 0; }, "the reference's title");
    ASSERT_GE(referencePermille(st), 0) << "the reference ended too soon to be seen";
    EXPECT_EQ(fake::title.substr(fake::title.size() - 2), " %");
    EXPECT_EQ(publishedRows(st), 0);
    // The old picture stays, resampled into the new view: pixel (10, 10)
    // stays where it was, and the picture has its colours.
    const auto at = [](const std::vector<uint32_t>& frame, int32_t x, int32_t y) { return frame[(47 - y) * 64 + x]; };
    EXPECT_EQ(at(shell.frameBuffer, 10, 10), at(before, 10, 10));
    EXPECT_EQ(at(shell.frameBuffer, 30, 20), at(before, 20, 15));
    EXPECT_GT(std::set<uint32_t>(shell.frameBuffer.begin(), shell.frameBuffer.end()).size(), 4u);

    // The seed pick's request wins over the progress; Esc brings it back.
    handleCommand(CmdJulia);
    mainLoopPass();
    EXPECT_EQ(fake::title, seedPickTitle);
    keyPressed(Key::Escape);
    loopUntil([&] { return fake::title.rfind("Zeltrix – Referenzbahn: ", 0) == 0; }, "the title back");

    // A short reference in its place: the title goes back, and the rows come.
    st.params.maxIterations = 5000;
    mouseWheel(40, 30, 1);
    fake::now += 1100;
    loopUntil([&] { return st.rowsComposed >= st.height && !isZoomAnimating(st); }, "the new picture");
    EXPECT_EQ(fake::title, "Zeltrix");
    std::vector<uint32_t> rows(shell.frameBuffer.size());
    mapCellsFor(st, st.width * st.height, st.currentJob->cells, rows.data());
    EXPECT_EQ(shell.frameBuffer, rows);
}

TEST_F(ShellOverlayTest, AtDepthTheProgressShowsBelowTheMenuBarAndTheOverlay)
{
    FractalState& st = start("-w 320 -h 240 -x 0.3 -y 0.5 -r 1e-300 -i 1000");
    waitRendered();
    mainLoopPass();
    st.rowsComposed = 0;
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls.back(), "lines 0,2 319,2");
    handleCommand(CmdCoordinates);
    const std::string below = std::to_string(fake::textSize(paintedText()).y + 1);
    EXPECT_EQ(fake::calls.back(), "lines 0," + below + " 319," + below);
    // Below the box the line marks the rows done again.
    st.rowsComposed = 100;
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls.back(), "lines 0,100 319,100");
}

}  // namespace
