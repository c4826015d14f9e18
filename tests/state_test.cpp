/*
 * Checks the way from an option line to a running FractalState, and three helpers on their own:
 * the window size check, the zoom animation clock and the view reset. A line is trimmed, read by
 * startUpPass1 and handed to createFractalState, and the tests then look at the global settings,
 * the state and its current job. Options and state are global, so a line tried in a loop is torn
 * down before the next one. Doubles are compared exactly, so even a changed order of arithmetic
 * can fail a test.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/command_line.h"
#include "app/options.h"
#include "app/startup.h"
#include "base/clock.h"
#include "render/state.h"
#include "render/workers.h"

namespace {

class StartUp : public testing::Test {
protected:
    // Messages of both passes for the last line run, those of startUpPass1 first.
    std::vector<std::string> notes;

    FractalState& run(const std::string& text)
    {
        // The options are globals and keep what an earlier line set, so they go back to their
        // defaults before the new line is read.
        resetStartOptions();
        const std::string line = trimCommandLine(text);
        notes = startUpPass1(line).notes;
        const std::vector<std::string> more = createFractalState(line).notes;
        notes.insert(notes.end(), more.begin(), more.end());
        return *fractalState;
    }

    // Also called by hand at the end of a loop pass, after which the framework calls it once more:
    // both calls in it have to bear running with no state left.
    void TearDown() override
    {
        destroyFractalState();
        resetStartOptions();
    }

    // The first render of initState leaves previousJob empty; only a restart
    // gives it a size.
    static bool restarted() { return fractalState->previousJob->height > 0; }
};

TEST_F(StartUp, EmptyLineGivesTheDefaults)
{
    for (const char* text : {"", "    "}) {
        SCOPED_TRACE(testing::Message() << '"' << text << '"');
        FractalState& s = run(text);
        EXPECT_EQ(windowWidth, 640);
        EXPECT_EQ(windowHeight, 480);
        EXPECT_EQ(renderFps, 30);
        EXPECT_EQ(zoomFps, 30);
        EXPECT_EQ(s.width, 640);
        EXPECT_EQ(s.height, 480);
        EXPECT_EQ(s.params.type, MandelbrotSmooth);
        EXPECT_EQ(s.centreX, -0.7);
        EXPECT_EQ(s.centreY, 0.0);
        EXPECT_EQ(s.radius, 1.5);
        EXPECT_EQ(s.params.maxIterations, 256);
        EXPECT_EQ(s.params.bailout, 4.0);
        EXPECT_EQ(s.params.periodicityCheck, 1);
        EXPECT_EQ(s.params.exponent, 0);
        EXPECT_EQ(s.intensity, 1.0f);
        EXPECT_EQ(s.cycleStep, 8);
        EXPECT_EQ(s.colourCycling, 0);
        EXPECT_EQ(s.zoomAnimationMode, OneSecondZoomAnimation);
        EXPECT_EQ(s.animationClock, 0u);
        EXPECT_EQ(s.threadCount, hardwareWorkerCount());
        EXPECT_EQ(s.threads.size(), static_cast<std::size_t>(hardwareWorkerCount()));
        EXPECT_EQ(initialPreset(), 0);
        for (const HistoryEntry& entry : s.history) EXPECT_EQ(entry.valid, 0);
        EXPECT_FALSE(restarted());  // the render of initState goes on
        EXPECT_EQ(s.currentJob->width, 640);
        // The picture is 2 * radius high: 3.0 / 480 rows = 0.00625 a pixel.
        EXPECT_EQ(s.currentJob->step, 0.00625);
        EXPECT_TRUE(notes.empty());
        TearDown();
    }
}

// A line that is not empty restarts the render, even one without a known option. A centre and
// radius equal to the defaults count as not chosen, so Julia moves to its own centre 0.0, while
// -0.5 is kept. When -t and -f both occur, the later one decides.
TEST_F(StartUp, ViewTestAndRestart)
{
    struct Case {
        const char* line;
        int32_t type;
        double centreX;
    };
    const Case cases[] = {
        {"-t 4", Julia, 0.0},
        {"-t 4 -x -0.7 -y 0 -r 1.5", Julia, 0.0},  // explicit defaults look untouched
        {"-t 4 -x -0.5", Julia, -0.5},
        {"  -f 1", Mandelbrot, -0.7},
        {"-t 7", Newton, 0.0},
        {"-t 3 -e 4", MandelbrotPower, 0.0},
        {"-f 7 -i 9 -t 1", Mandelbrot, -0.7},
        {"-t 1 -f 7", Newton, 0.0},
        {"nothing to see", MandelbrotSmooth, -0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FractalState& s = run(c.line);
        EXPECT_EQ(s.params.type, c.type);
        EXPECT_EQ(s.centreX, c.centreX);
        EXPECT_EQ(s.centreY, 0.0);
        EXPECT_EQ(s.radius, 1.5);
        EXPECT_TRUE(restarted());
        EXPECT_EQ(s.currentJob->params.type, c.type);
        // The left edge: 640 * 0.00625 = 4 wide, half of it 2, so about -2.7 for the centre -0.7.
        // The brackets fix the order of rounding, which matters because the doubles are compared
        // exactly.
        EXPECT_EQ(s.currentJob->originX, c.centreX - ((640 * s.currentJob->step) * 0.5));
        TearDown();
    }
}

TEST_F(StartUp, SizesLimitsAndColours)
{
    FractalState& s = run("-w 800 -h 600 -i 1000 -b 16 -c 3 -m 0.5 -a -2 -z 2");
    EXPECT_EQ(s.width, 800);
    EXPECT_EQ(s.height, 600);
    EXPECT_EQ(s.currentJob->width, 800);
    EXPECT_EQ(s.currentJob->height, 600);
    EXPECT_EQ(s.currentJob->params.maxIterations, 1000);
    EXPECT_EQ(s.currentJob->params.bailout, 16.0);
    EXPECT_EQ(initialPreset(), 3);
    EXPECT_EQ(s.intensity, 0.5f);
    EXPECT_EQ(s.cycleStep, -2);
    EXPECT_EQ(s.zoomAnimationMode, DynamicZoomAnimation);
    EXPECT_TRUE(notes.empty());
    // The next run creates a new state, so the first is destroyed here; s must not be used after
    // this.
    TearDown();

    run("-c -1");
    EXPECT_EQ(paletteChoice, -1);  // no colour item marked
    EXPECT_EQ(initialPreset(), 0);
    EXPECT_TRUE(notes.empty());
}

// Each line has one value that is replaced and noted once. The replacement need not be the
// default: -z 3 and -z -1 give mode 0, though a line without -z has mode 1.
TEST_F(StartUp, ValuesWithoutMeaningAreReplaced)
{
    struct Case {
        const char* line;
        int32_t type;
        int32_t mode;
        int32_t fps;
        int32_t preset;
    };
    const Case cases[] = {
        {"-t 12", MandelbrotSmooth, 1, 30, 0},    {"-t -1", MandelbrotSmooth, 1, 30, 0},
        {"-t 8", MandelbrotSmooth, 1, 30, 0},  // no formula to draw
        {"-f 9", MandelbrotSmooth, 1, 30, 0},     {"-z 3", MandelbrotSmooth, 0, 30, 0},
        {"-z -1", MandelbrotSmooth, 0, 30, 0},    {"-rfps 0", MandelbrotSmooth, 1, 30, 0},
        {"-rfps -5", MandelbrotSmooth, 1, 30, 0}, {"-c 7", MandelbrotSmooth, 1, 30, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FractalState& s = run(c.line);
        EXPECT_EQ(s.params.type, c.type);
        EXPECT_EQ(s.zoomAnimationMode, c.mode);
        EXPECT_EQ(renderFps, c.fps);
        EXPECT_EQ(initialPreset(), c.preset);
        EXPECT_EQ(notes.size(), 1u);
        TearDown();
    }
}

// Area and width are limited separately: 16384 x 4096 = 67108864 pixels passes and 8192 x 8193 =
// 67117056 does not, while 16385 x 10 is refused for its width alone.
TEST(WindowSize, Limits)
{
    struct Case {
        int32_t width, height;
        bool fine;
    };
    const Case cases[] = {{640, 480, true}, {1, 1, true},       {16384, 4096, true}, {0, 480, false},
                          {640, -1, false}, {16385, 10, false}, {8192, 8193, false}, {INT32_MAX, INT32_MAX, false}};
    for (const Case& c : cases)
        EXPECT_EQ(windowSizeProblem(c.width, c.height).empty(), c.fine) << c.width << " x " << c.height;
}

uint32_t fakeNow = 0;
uint32_t fakeTicks()
{
    return fakeNow;
}

// Mode 1 runs for 1000 ticks from the clock: 5999 is in, 6000 is out. The difference is unsigned,
// so from 0xFFFFFF00 to 100 is 356 ticks across the wrap. Mode 2 goes on while the clock is not 0,
// whatever the time.
TEST(ZoomAnimating, ByModeAndClock)
{
    setTickSource(fakeTicks);
    FractalState s;
    struct Case {
        int32_t mode;
        uint32_t clock;
        uint32_t now;
        bool animating;
    };
    const Case cases[] = {
        {1, 5000, 5999, true},  {1, 5000, 6000, false}, {1, 0xFFFFFF00u, 100, true},  // the tick count wrapped
        {1, 0, 500, false},                                                           // 0 is never an animation
        {2, 7, 0, true},        {2, 0, 0, false},       {0, 5000, 5001, false},
        {3, 5000, 5001, false}, {-1, 1, 1, false},
    };
    for (const Case& c : cases) {
        s.zoomAnimationMode = c.mode;
        s.animationClock = c.clock;
        fakeNow = c.now;
        EXPECT_EQ(isZoomAnimating(s), c.animating) << c.mode << " " << c.clock << " " << c.now;
    }
    // The tick source outlasts the test: without this, later tests in the process would read the
    // frozen fakeNow.
    setTickSource(nullptr);
}

TEST(ResetView, InitialViewOfEachKindAndHistoryEmptied)
{
    FractalState s;
    // The view is spoilt before each kind, so a value left by the previous pass cannot make a
    // check succeed.
    for (int32_t type = 0; type <= 9; ++type) {
        s.params.type = static_cast<FractalType>(type);
        s.centreX = 3.0;
        s.centreY = 4.0;
        s.radius = 5.0;
        s.history[255].valid = 1;
        s.history[254].valid = 1;
        EXPECT_EQ(resetView(s), 0);
        EXPECT_EQ(s.centreX, type == 1 || type == 2 ? -0.7 : 0.0) << type;
        EXPECT_EQ(s.centreY, 0.0);
        EXPECT_EQ(s.radius, 1.5);
        EXPECT_EQ(s.history[255].valid, 0);
    }
}

}  // namespace
