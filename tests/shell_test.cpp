/*
 * Drives the viewer's shell as a user would, with commands, mouse calls, loop passes and paints,
 * against a fake platform that records its calls and whose clock the tests set. The fixture tests
 * share global state: shell, the fractal state behind s(), and everything in the fake namespace.
 * In a test that launches more than once, TearDown() therefore comes between one start() and the
 * next. Renders run on workers, so a test that needs a finished picture calls waitRendered() and
 * then lets a loop pass or composeFrame() bring the rows into the frame buffer. The menu table,
 * easing and number format tests need no running shell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/job.h"
#include "shell/format.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/shell_state.h"
#include "shell_fixture.h"
#include "view/animation.h"
#include "view/compose.h"
#include "view/history.h"

namespace {

using Marks = std::vector<int32_t>;

// Launches the shell with defaults, with a full command line and with preset numbers out of range,
// and compares the check marks as one list. A mark too many therefore fails just like a missing
// one. GoogleTest calls TearDown() once more after the body, so the fixture has to stand two calls
// in a row.
TEST_F(ShellTest, MenuStateAtStartUp)
{
    start();
    EXPECT_EQ(fake::checked(),
              (Marks{CmdMandelbrotSmooth, CmdPeriodicity, CmdPreset0, CmdOneSecondAnimation, CmdAutoIterations}));
    EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: 256");
    EXPECT_EQ(fake::texts[CmdBailoutLabel], "Grenzwert: 4.0");
    EXPECT_EQ(fake::texts[CmdIntensityLabel], "Stärke: 1.0000");
    EXPECT_EQ(fake::calls.front(), "create window");
    TearDown();

    start("-i 1000 -b 16 -c 3 -p 0 -z 2 -t 7");
    EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: 1000");
    EXPECT_EQ(fake::texts[CmdBailoutLabel], "Grenzwert: 16.0");
    EXPECT_EQ(fake::checked(), (Marks{CmdNewton, CmdPreset3, CmdDynamicAnimation, CmdAutoIterations}));
    TearDown();

    // Neither number names a preset, so no preset item is checked, although the gradient table
    // still gets its 1600 entries.
    for (const char* line : {"-c -1", "-c 7"}) {
        SCOPED_TRACE(line);
        start(line);
        EXPECT_EQ(fake::checked(),
                  (Marks{CmdMandelbrotSmooth, CmdPeriodicity, CmdOneSecondAnimation, CmdAutoIterations}));
        EXPECT_EQ(s().gradient.tableSize, 1600);  // preset 0 all the same
        TearDown();
    }
}

// A Julia command needs a seed, so it first shows the matching Mandelbrot set and leaves a pick
// waiting; the next click supplies the seed. Between Julia and smooth Julia of the same power the
// seed is already there, and the command switches directly. Repeating the command of the Julia set
// on screen goes back to the Mandelbrot set for a new seed.
TEST_F(ShellTest, JuliaIsReachedInTwoSteps)
{
    struct Case {
        const char* name;
        std::vector<int32_t> before;  // commands that set the scene
        int32_t command;
        int32_t type;  // shown afterwards
        int32_t pick;  // shell.seedPickType afterwards
        double centreX;
        bool rendered;  // the command started a render
        Marks marks;
    };
    // A render is expected only if the picture has to change. Julia^4 over Mandelbrot^4 can use
    // the picture on screen for the pick, while over Mandelbrot^3 the type stays MandelbrotPower
    // but the exponent goes from 3 to 4, so rendered is true. Only the marks tell these two powers
    // apart.
    const Case cases[] = {
        {"Julia^2 over Mandelbrot", {CmdMandelbrot}, CmdJulia, Mandelbrot, Julia, -0.7, false, {CmdMandelbrot}},
        {"smooth Julia over Julia", {CmdJulia, -1}, CmdJuliaSmooth, JuliaSmooth, 0, 0.0, true, {CmdJuliaSmooth}},
        {"Julia over smooth Julia", {CmdJuliaSmooth, -1}, CmdJulia, Julia, 0, 0.0, true, {CmdJulia}},
        {"Julia^2 over Julia^2", {CmdJulia, -1}, CmdJulia, Mandelbrot, Julia, -0.7, true, {CmdMandelbrot}},
        {"Julia^2 over Newton", {CmdNewton}, CmdJulia, Mandelbrot, Julia, -0.7, true, {CmdMandelbrot}},
        {"smooth Julia over smooth Mandelbrot",
         {CmdMandelbrotSmooth},
         CmdJuliaSmooth,
         MandelbrotSmooth,
         JuliaSmooth,
         -0.7,
         false,
         {CmdMandelbrotSmooth}},
        {"smooth Julia over itself",
         {CmdJuliaSmooth, -1},
         CmdJuliaSmooth,
         Mandelbrot,
         JuliaSmooth,
         -0.7,
         true,
         {CmdMandelbrot}},
        {"Julia^4 over Mandelbrot^4",
         {CmdMandelbrot4},
         CmdJulia4,
         MandelbrotPower,
         JuliaPower,
         0.0,
         false,
         {CmdMandelbrot4}},
        {"Julia^4 over Mandelbrot^3",
         {CmdMandelbrot3},
         CmdJulia4,
         MandelbrotPower,
         JuliaPower,
         0.0,
         true,
         {CmdMandelbrot4}},
        {"Mandelbrot^3 over itself", {CmdMandelbrot3}, CmdMandelbrot3, MandelbrotPower, 0, 0.0, true, {CmdMandelbrot3}},
        {"Newton", {CmdMandelbrot}, CmdNewton, Newton, 0, 0.0, true, {CmdNewton}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("-w 64 -h 48");
        for (int32_t command : c.before) {
            if (command < 0)
                leftButtonDown(10, 10);  // completes the pick
            else
                handleCommand(command);
        }
        // The seed and the render count are read after the preparing commands, so that only the
        // effect of the tested command is compared.
        const Complex seed{s().params.seedX, s().params.seedY};
        const uint32_t renders = s().rendersStarted;
        handleCommand(c.command);
        EXPECT_EQ(s().params.type, c.type);
        EXPECT_EQ(shell.seedPickType, c.pick);
        EXPECT_EQ(s().centreX, c.centreX);
        EXPECT_EQ(s().rendersStarted != renders, c.rendered);
        EXPECT_EQ(fractalMarks(), c.marks);
        if (c.type == JuliaSmooth || c.type == Julia) {
            EXPECT_EQ(s().params.seedX, seed.re);  // kept
            EXPECT_EQ(s().params.seedY, seed.im);
        }
        // The pick type alone does not say which power is wanted, so the exponent has to be
        // remembered until the click.
        if (c.pick == JuliaPower) {
            EXPECT_EQ(shell.seedPickExponent, 4);
        }
        TearDown();
    }
}

// Checks the mapping from pixel to plane. At 640 x 480 and radius 1.5 a pixel is 2 * 1.5 / 480 =
// 0.00625 wide, with the centre at column 320 and row 239. Pixel (0, 0) thus gives x = -0.7 - 320
// * 0.00625 = -2.7 and y = 239 * 0.00625 = 1.49375; y grows upwards, against the row numbers.
TEST_F(ShellTest, SeedPickTakesThePointUnderTheClick)
{
    start();
    handleCommand(CmdJulia);
    EXPECT_EQ(fractalMarks(), Marks{CmdMandelbrotSmooth});  // the smooth Mandelbrot stays until the click
    EXPECT_EQ(pickSeedAt(0, 0), 0);
    EXPECT_DOUBLE_EQ(s().params.seedX, -2.7);
    EXPECT_DOUBLE_EQ(s().params.seedY, 1.49375);
    // While a pick waits, the press is used up by it and must not start a rubber band. Row 100
    // lies 139 rows above the centre row, and the new Julia view is centred at 0 instead of -0.7.
    leftButtonDown(480, 100);
    EXPECT_FALSE(shell.bandActive);
    EXPECT_EQ(s().params.type, Julia);
    EXPECT_EQ(s().params.seedX, 0.00625 * 160 - 0.7);
    EXPECT_EQ(s().params.seedY, 0.00625 * 139);
    EXPECT_EQ(s().centreX, 0.0);
    EXPECT_EQ(s().radius, 1.5);
    EXPECT_EQ(shell.seedPickType, 0);
    EXPECT_EQ(fractalMarks(), Marks{CmdJulia});
    // The next press starts a band again.
    leftButtonDown(5, 5);
    EXPECT_TRUE(shell.bandActive);
}

// The iteration commands halve and double the limit. A positive limit stays between 1 and 2^30,
// because doubling 2^30 would overflow int32_t. A negative limit can only grow in magnitude and
// stops at INT32_MIN.
TEST_F(ShellTest, CalculationCommandsAndTheirBounds)
{
    struct Case {
        int32_t iterations;
        int32_t command;
        int32_t after;
        bool rendered;
    };
    // Halving is integer division, so 3 becomes 1, and 1 is refused instead of becoming 0.
    // Doubling INT32_MIN + 1 would leave the range and is clamped to INT32_MIN.
    const Case cases[] = {
        {256, CmdIterationsLess, 128, true},
        {3, CmdIterationsLess, 1, true},
        {1, CmdIterationsLess, 1, false},
        {-8, CmdIterationsLess, -8, false},
        {536870912, CmdIterationsMore, 1073741824, true},
        {1073741824, CmdIterationsMore, 1073741824, false},
        {-8, CmdIterationsMore, -16, true},
        {INT32_MIN + 1, CmdIterationsMore, INT32_MIN, true},
    };
    start("-w 64 -h 48");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iterations << " " << c.command);
        s().params.maxIterations = c.iterations;
        // The marker text shows whether the label was written at all: a refused command must
        // neither start a render nor touch the label.
        fake::texts[CmdIterationsLabel] = "untouched";
        const uint32_t renders = s().rendersStarted;
        handleCommand(c.command);
        EXPECT_EQ(s().params.maxIterations, c.after);
        EXPECT_EQ(s().rendersStarted != renders, c.rendered);
        EXPECT_EQ(fake::texts[CmdIterationsLabel],
                  c.rendered ? "Iterationen: " + std::to_string(c.after) : "untouched");
    }
    // The last case leaves INT32_MIN behind, so an ordinary limit is set again before the commands
    // below.
    s().params.maxIterations = 256;
    handleCommand(CmdBailoutLess);
    EXPECT_EQ(fake::texts[CmdBailoutLabel], "Grenzwert: 2.0");
    handleCommand(CmdBailoutMore);
    handleCommand(CmdBailoutMore);
    EXPECT_EQ(s().params.bailout, 8.0);
    handleCommand(CmdPeriodicity);
    EXPECT_FALSE(fake::checks[CmdPeriodicity]);
    EXPECT_EQ(s().params.periodicityCheck, 0);
    handleCommand(CmdPeriodicity);
    EXPECT_TRUE(fake::checks[CmdPeriodicity]);
}

// Colours are applied when rows are composed, so a colour command only sets rowsComposed back to 0
// and the finished iteration data is used again. The render count taken at the start must still
// hold after all the colour and animation commands.
TEST_F(ShellTest, ColourCommandsRecomposeWithoutRendering)
{
    start("-w 64 -h 48");
    waitRendered();
    mainLoopPass();
    EXPECT_EQ(s().rowsComposed, 48);
    const uint32_t renders = s().rendersStarted;
    handleCommand(CmdIntensityMore);
    EXPECT_EQ(fake::texts[CmdIntensityLabel], "Stärke: 2.0000");
    EXPECT_EQ(s().rowsComposed, 0);
    handleCommand(CmdIntensityLess);
    handleCommand(CmdIntensityLess);
    EXPECT_EQ(fake::texts[CmdIntensityLabel], "Stärke: 0.5000");
    handleCommand(CmdPreset4);
    EXPECT_EQ(fake::checked(),
              (Marks{CmdMandelbrotSmooth, CmdPeriodicity, CmdPreset4, CmdOneSecondAnimation, CmdAutoIterations}));
    EXPECT_EQ(s().gradient.table[16], 0x3F0000u);
    handleCommand(CmdCycling);
    EXPECT_TRUE(fake::checks[CmdCycling]);
    EXPECT_EQ(s().colourCycling, 1);
    handleCommand(CmdCycling);
    EXPECT_FALSE(fake::checks[CmdCycling]);
    // The menu ids follow the order of the modes, so the distance from CmdNoAnimation is the mode
    // itself: 0 for none and 2 for dynamic.
    for (int32_t id : {CmdNoAnimation, CmdDynamicAnimation}) {
        handleCommand(id);
        EXPECT_EQ(s().zoomAnimationMode, id - CmdNoAnimation);
        EXPECT_TRUE(fake::checks[id]);
    }
    EXPECT_EQ(s().rendersStarted, renders);
    fake::calls.clear();
    // The coordinates are drawn over the picture when the window is painted, so switching them on
    // needs a repaint and nothing else.
    handleCommand(CmdCoordinates);
    EXPECT_TRUE(shell.showCoordinates);
    EXPECT_TRUE(fake::checks[CmdCoordinates]);
    EXPECT_EQ(fake::calls, std::vector<std::string>{"invalidate"});
    handleCommand(CmdInfo);
    EXPECT_EQ(fake::calls.back(), std::string("info Info: ") + infoText());
    handleCommand(40099);  // no such command
    handleCommand(0);
}

// The band grows symmetrically around the press point and keeps the shape of the window, and the
// pointer's larger distance, measured in that shape, decides its size. A used history slot 255
// proves that the release zoomed, as the first view saved after a start goes there.
TEST_F(ShellTest, RubberBandWithAspectCorrection)
{
    struct Case {
        uint16_t x, y;
        int32_t halfWidth, halfHeight;
        bool zooms;
    };
    // At 4:3 a move by (100, 30) gives 100 x 75, as 100 * 3 / 4 exceeds 30. A move by (30, 100)
    // gives 133 x 100, with 100 * 4 / 3 cut to an integer. One pixel sideways gives height 0.75,
    // cut to 0, and a band of height 0 does not zoom.
    const Case cases[] = {
        {420, 270, 100, 75, true}, {350, 340, 133, 100, true}, {320, 240, 0, 0, false},
        {321, 240, 1, 0, false},   {320, 241, 1, 1, true},     {100, 10, 306, 230, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        start();
        leftButtonDown(320, 240);
        EXPECT_TRUE(shell.bandActive);
        mouseMoved(c.x, c.y, true);
        leftButtonUp(c.x, c.y);
        EXPECT_FALSE(shell.bandActive);
        EXPECT_EQ(shell.bandHalfWidth, c.halfWidth);
        EXPECT_EQ(shell.bandHalfHeight, c.halfHeight);
        EXPECT_EQ(s().history[255].valid != 0, c.zooms);
        TearDown();
    }
    start();
    leftButtonDown(320, 240);
    mouseMoved(420, 270, true);
    fake::calls.clear();
    paintWindow();
    // The anchor (320, 240) plus and minus (100, 75) gives the corners. The first one is repeated
    // at the end to close the outline. Call 0 is the blit, so the band lies on top of the picture.
    EXPECT_EQ(fake::calls[1], "lines 220,165 420,165 420,315 220,315 220,165");
    // A move without the button (the release happened outside) drops the band.
    mouseMoved(500, 300, false);
    EXPECT_FALSE(shell.bandActive);
    leftButtonUp(500, 300);
    EXPECT_EQ(s().history[255].valid, 0);
    // The right button zooms out about the centre, also during a drag.
    leftButtonDown(100, 100);
    // The click position (5, 7) plays no part: the radius goes from 1.5 to 6 and the centre stays.
    rightButtonUp(5, 7);
    EXPECT_TRUE(shell.bandActive);
    EXPECT_EQ(s().radius, 6.0);
    EXPECT_EQ(s().centreX, -0.7);
}

// Each zoom saves the view it leaves, and stepBack() returns 0 after restoring one or 1 if none is
// left.
TEST_F(ShellTest, HistoryOfZooms)
{
    start();
    shell.bandAnchorX = 480;
    shell.bandAnchorY = 120;
    shell.bandHalfHeight = 60;
    // The new radius is 60 rows * 0.00625 = 0.375, and the new centre is the point under the
    // anchor: 160 columns right of -0.7 gives 0.3, and 119 rows above row 239 gives 0.74375.
    zoomToBand(s(), {shell.bandAnchorX, shell.bandAnchorY, shell.bandHalfHeight});
    EXPECT_EQ(s().radius, 0.375);
    EXPECT_DOUBLE_EQ(s().centreX, 0.3);
    EXPECT_DOUBLE_EQ(s().centreY, 0.74375);
    EXPECT_EQ(s().history[255].valid, 1);
    EXPECT_EQ(s().history[255].centreX, -0.7);
    EXPECT_EQ(s().history[255].centreY, 0.0);
    EXPECT_EQ(s().history[255].radius, 1.5);
    TearDown();

    start();
    // Column 320 and row 239 are the exact centre, so a zoom there must not shift the view by even
    // a rounding error.
    shell.bandAnchorX = 320;
    shell.bandAnchorY = 239;
    shell.bandHalfHeight = 33;
    zoomToBand(s(), {shell.bandAnchorX, shell.bandAnchorY, shell.bandHalfHeight});
    EXPECT_EQ(s().centreX, -0.7);
    EXPECT_EQ(s().centreY, 0.0);
    TearDown();

    // These values have no exact binary form. Comparing them with EXPECT_EQ after the step back
    // shows that the saved numbers are restored, not computed back from the zoomed view.
    start("-w 64 -h 48 -x 0.123456789 -y -0.3 -r 0.7");
    handleCommand(CmdZoomIn);
    EXPECT_EQ(s().radius, 0.7 * 0.25);
    handleCommand(CmdStepBack);
    EXPECT_EQ(s().centreX, 0.123456789);
    EXPECT_EQ(s().centreY, -0.3);
    EXPECT_EQ(s().radius, 0.7);
    const uint32_t renders = s().rendersStarted;
    EXPECT_EQ(stepBack(s()), 1);
    EXPECT_EQ(s().rendersStarted, renders);

    // 300 zooms are more than the history holds, so the oldest views are lost and exactly 256
    // steps remain. Zooming in and out in turn keeps the radius away from the depth limit, where a
    // zoom would be refused and save nothing.
    for (int i = 0; i < 300; ++i) handleCommand(i % 2 == 0 ? CmdZoomIn : CmdZoomOut);
    int steps = 0;
    while (stepBack(s()) == 0) ++steps;
    EXPECT_EQ(steps, 256);

    handleCommand(CmdZoomIn);
    // The initial view empties the history: the view saved by the zoom before it can no longer be
    // reached, and after the later zoom is undone stepBack() returns 1.
    handleCommand(CmdInitialView);
    EXPECT_EQ(s().radius, 1.5);
    handleCommand(CmdZoomIn);
    handleCommand(CmdStepBack);
    EXPECT_EQ(s().radius, 1.5);
    EXPECT_EQ(s().centreX, -0.7);
    EXPECT_EQ(stepBack(s()), 1);
}

// Tests both ends of the zoom range. Inwards, a zoom is refused when the pixel step gets too small
// against the coordinates for neighbouring columns to stay distinct; outwards, when the width of
// the picture no longer fits a double.
TEST_F(ShellTest, DeepZoomStopsWhereNeighbouringPixelsWouldMerge)
{
    // A power no deep render takes: its zooms stop at the double limit.
    start("-w 64 -h 48 -t 3 -e 7");
    // Doubles lie closer together near 0, so the centre is moved to -0.7 to give the limit a fixed
    // place.
    s().centreX = -0.7;
    int zooms = 0;
    for (;;) {
        const uint32_t renders = s().rendersStarted;
        handleCommand(CmdZoomIn);
        if (s().rendersStarted == renders) break;
        ++zooms;
        // Stops the test if the limit never takes effect; otherwise the loop would not end.
        ASSERT_LT(zooms, 100);
    }
    // Refused: view, history and picture as they were.
    const double radius = s().radius;
    EXPECT_EQ(zooms, 23);  // down to a radius of 2e-14 at this size
    EXPECT_GT(radius, 1e-14);
    // The step is radius * 2 / 48. At a radius of about 2.1e-14 it is about 8.9e-16, still above
    // the bound of 0.7 * 2^-50, about 6.2e-16; a further zoom would bring it down to 2.2e-16. The
    // factor 1.01 leaves room for rounding.
    EXPECT_LT(radius * 0.25 * 2 / 48, std::ldexp(0.7, -50) * 1.01);
    EXPECT_EQ(s().deepView, nullptr);
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls[1], "text Maximale Zoomtiefe erreicht");
    const uint32_t renders = s().rendersStarted;
    leftButtonDown(32, 24);
    leftButtonUp(40, 30);  // a band zoom further in
    EXPECT_EQ(s().rendersStarted, renders);
    EXPECT_EQ(s().radius, radius);
    rightButtonUp(0, 0);  // zooming out still works
    EXPECT_EQ(s().radius, radius * 4);
    // Every step of the deepest view still lands on a new column.
    const RenderJob& job = *s().currentJob;
    double x = job.originX;
    for (int i = 0; i < job.width; ++i) {
        const double next = x + job.step;
        ASSERT_NE(next, x) << i;
        x = next;
    }

    handleCommand(CmdInitialView);
    int outward = 0;
    while (true) {
        const uint32_t before = s().rendersStarted;
        handleCommand(CmdZoomOut);
        if (s().rendersStarted == before) break;
        ++outward;
        ASSERT_LT(outward, 1000);
    }
    EXPECT_TRUE(std::isfinite(s().radius));
    // The picture is radius * 2 / 48 * 64 wide, which is 8/3 of the radius, so the width overflows
    // before the radius does.
    EXPECT_FALSE(std::isfinite(s().radius * 4 * 2 / 48 * 64));  // the next one would overflow
    EXPECT_EQ(stepBack(s()), 0);
    // A radius of 0 would put all pixels on one point. With 1e308 the radius itself is finite, but
    // 8/3 of it is not.
    EXPECT_EQ(zoomIsPossible(s(), 0.0, 0.0, 0.0), false);
    EXPECT_EQ(zoomIsPossible(s(), 0.0, 0.0, 1e308), false);  // the picture is wider than any double
    EXPECT_EQ(zoomIsPossible(s(), 0.0, 0.0, 1e-300), true);  // near 0 the coordinates are finer
}

// The values are those of 3h^2 - 2h^3, slow at both ends: h = 0.25 gives 0.1875 - 0.03125 =
// 0.15625. They are exact in binary, so they can be compared without a tolerance.
TEST(ZoomEasing, CurveValues)
{
    EXPECT_EQ(easeZoom(0.0), 0.0);
    EXPECT_EQ(easeZoom(0.25), 0.15625);
    EXPECT_EQ(easeZoom(0.5), 0.5);
    EXPECT_EQ(easeZoom(0.75), 0.84375);
    EXPECT_EQ(easeZoom(1.0), 1.0);
}

// Steps the clock by hand through a zoom of one second and checks the frame at its start, middle
// and end. composeFrame() returns 1 when it has changed the frame buffer and 0 when there was
// nothing to do.
TEST_F(ShellTest, OneSecondAnimationFrames)
{
    start();
    waitRendered();
    mainLoopPass();
    const std::vector<uint32_t> before = shell.frameBuffer;
    fake::now += 100;
    handleCommand(CmdZoomIn);  // zoom in by 4 from radius 1.5
    const uint32_t clock = s().animationClock;
    EXPECT_EQ(clock, fake::now);
    ASSERT_TRUE(isZoomAnimating(s()));

    // At h = 0 the frame is the old picture pixel for pixel.
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 1);
    EXPECT_EQ(shell.frameBuffer, before);

    // Half way, the view has radius 0.9375.
    fake::now = clock + 500;
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 1);
    // Builds the expected frame independently: the eased value at half time is 0.5, so the radius
    // lies midway between 1.5 and 0.375, at 0.9375. The old picture in animationJob is then
    // resampled into a job with that view.
    RenderJob expected;
    allocateCells(expected, 640, 480);
    setupJob(expected, s().params, -0.7, 0.0, 0.9375);
    resampleJob(expected, *s().animationJob);
    EXPECT_TRUE(std::equal(shell.frameBuffer.begin(), shell.frameBuffer.end(),
                           reinterpret_cast<const uint32_t*>(expected.cells)));
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls, std::vector<std::string>{"blit"});  // no progress line while animating

    // After the second the whole new job is shown, pre-filled rows included.
    fake::now = clock + 1000;
    // The animation is over at exactly 1000 ms, not one tick later. The clock goes back to 0 only
    // when the next frame is composed.
    EXPECT_FALSE(isZoomAnimating(s()));
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 1);
    EXPECT_EQ(s().animationClock, 0u);

    // Zooming out leaves black where the old picture does not reach.
    waitRendered();
    while (composeFrame(s(), shell.frameBuffer.data()) != 0) {
    }
    fake::now += 10;
    handleCommand(CmdZoomOut);
    handleCommand(CmdZoomOut);
    // One millisecond before the end the view is almost at its full size, so its top left corner
    // lies well outside the old picture.
    fake::now = s().animationClock + 999;
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 1);
    EXPECT_EQ(shell.frameBuffer[0], 0u);
}

// In mode 2 the zoom lasts as long as the render instead of a fixed second.
TEST_F(ShellTest, DynamicAnimationFollowsTheRender)
{
    start("-z 2 -w 64 -h 48");
    waitRendered();
    mainLoopPass();
    handleCommand(CmdZoomIn);
    EXPECT_TRUE(isZoomAnimating(s()));
    waitRendered();  // finished before the next frame
    // The call that notices the finished render only ends the animation and returns 0. The call
    // after it maps all 48 rows and returns 1, so a caller must not take the first 0 as a sign
    // that the frame is complete.
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 0);
    EXPECT_EQ(s().animationClock, 0u);
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 1);
    EXPECT_EQ(s().rowsComposed, 48);

    // Mode 0 still prepares the animation, and a switch to mode 1 afterwards
    // ends it with a full mapping.
    handleCommand(CmdNoAnimation);
    handleCommand(CmdZoomIn);
    EXPECT_NE(s().animationClock, 0u);
    EXPECT_FALSE(isZoomAnimating(s()));
    // Five seconds are far more than the one second of mode 1, so the animation prepared in mode 0
    // counts as over as soon as the mode changes.
    fake::now += 5000;
    handleCommand(CmdOneSecondAnimation);
    waitRendered();
    EXPECT_EQ(composeFrame(s(), shell.frameBuffer.data()), 1);
    EXPECT_EQ(s().animationClock, 0u);
}

// A pass presents only if the deadline in nextFrameTick has come and the picture has changed. The
// tests below cover the default rate, a slow one and one with an interval of 0.
TEST_F(ShellTest, MainLoopPacingAndPresentation)
{
    // One worker, so that the start-up picture is still being drawn at the
    // first pass; all cores finish it in a few milliseconds.
    start("-n 1");
    mainLoopPass();  // the first pass may present at once
    // Whether a row is ready by the first pass depends on the worker's speed, so the test accepts
    // no present or one and counts on from there.
    const int first = fake::presents;
    EXPECT_LE(first, 1);
    waitRendered();
    const uint32_t due = shell.nextFrameTick;
    if (first == 1) {
        // 30 frames a second give 1000 / 30 = 33 ms in integer division.
        EXPECT_EQ(due, 1000000u + 33u);
        mainLoopPass();  // not due yet: sleeps 1 ms, presents nothing
        EXPECT_EQ(fake::presents, 1);
        fake::now = due;
    }
    mainLoopPass();
    EXPECT_EQ(fake::presents, first + 1);
    EXPECT_EQ(s().rowsComposed, 480);
    EXPECT_EQ(fake::calls.back(), "invalidate");
    const uint32_t deadline = shell.nextFrameTick;
    fake::now = deadline;
    mainLoopPass();  // nothing changed: no present, and the deadline stays
    EXPECT_EQ(fake::presents, first + 1);
    // An idle pass must not move the deadline, or the next change would have to wait for another
    // interval.
    EXPECT_EQ(shell.nextFrameTick, deadline);
    TearDown();

    start("-rfps 1 -w 64 -h 48");
    waitRendered();
    mainLoopPass();
    EXPECT_EQ(fake::presents, 1);
    EXPECT_EQ(shell.nextFrameTick, fake::now + 1000u);
    TearDown();

    // Above 1000 frames a second the interval is 0: every change is shown at once.
    start("-rfps 5000 -w 64 -h 48 -n 1");
    waitRendered();
    mainLoopPass();
    EXPECT_EQ(shell.nextFrameTick, fake::now);
    handleCommand(CmdIntensityMore);  // recompose
    mainLoopPass();
    EXPECT_EQ(fake::presents, 2);
}

// With no frame rate for the zoom, one frame of the glide is shown and the start time is set 1000
// ms back. The animation then counts as over, and the next frame ends it in the usual way.
TEST_F(ShellTest, ZoomFpsZeroShowsOneAnimationFrame)
{
    start("-zfps 0 -w 64 -h 48");
    waitRendered();
    mainLoopPass();
    handleCommand(CmdZoomIn);
    fake::now = shell.nextFrameTick;
    mainLoopPass();  // the animation frame is still presented
    EXPECT_EQ(s().animationClock, fake::now - 1000u);
    EXPECT_FALSE(isZoomAnimating(s()));
    fake::now = shell.nextFrameTick;
    mainLoopPass();  // and the next one ends the animation
    EXPECT_EQ(s().animationClock, 0u);
}

// The picture is painted first and the overlays on top: the text, the band, and the progress line
// while rows are still to come. The band here has five equal points because the mouse has not
// moved since the press.
TEST_F(ShellTest, PaintOrderAndProgressLine)
{
    start();
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"blit", "lines 0,0 639,0"}));
    waitRendered();
    mainLoopPass();
    handleCommand(CmdCoordinates);
    leftButtonDown(10, 20);
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls,
              (std::vector<std::string>{"blit",
                                        "text X: -0.700000000000000 Y: 0.000000000000000 R: 1.500000000000000\n"
                                        "Iterationen: 256",
                                        "lines 10,20 10,20 10,20 10,20 10,20"}));
    // Releasing on the press point leaves a band of height 0, so there is no zoom and the picture
    // stays finished for the step below.
    leftButtonUp(10, 20);
    // Cycling over a finished picture composes all rows again every frame.
    handleCommand(CmdCycling);
    fake::now = shell.nextFrameTick;
    mainLoopPass();
    fake::calls.clear();
    paintWindow();
    // The count of composed rows starts again with cycling, so the progress line is back at row 0
    // although no render is running.
    EXPECT_EQ(fake::calls.back(), "lines 0,0 639,0");
}

// The text of the last press is kept, valid or not, and is offered when the window opens again. A
// formula that does not parse leaves the fractal and the window as they are, and a valid one also
// leaves the window open; choosing another fractal closes it.
TEST_F(ShellTest, FormulaWindow)
{
    start("-w 64 -h 48");
    handleCommand(CmdFormula);
    EXPECT_TRUE(shell.formulaWindowOpen);
    EXPECT_EQ(fake::calls.back(), "open formula ");
    handleCommand(CmdFormula);
    EXPECT_EQ(fake::calls.back(), "raise formula");
    formulaButtonPressed("(z+1");
    EXPECT_EQ(fake::calls.back(), "warning Fehler beim Auflösen des Funktionsterms: Unvollständige Klammersetzung");
    EXPECT_EQ(s().params.type, MandelbrotSmooth);
    EXPECT_TRUE(shell.formulaWindowOpen);
    formulaWindowDestroyed();  // its close box
    handleCommand(CmdFormula);
    EXPECT_EQ(fake::calls.back(), "open formula (z+1");
    // The byte 0xE4 is the letter ä in Latin-1. The warning has to show it as the ä of this source
    // text, so the shell converts it on the way.
    formulaButtonPressed("z^3+c\xe4");
    EXPECT_EQ(fake::calls.back(), "warning Fehler beim Auflösen des Funktionsterms: Ungültiger Token: ä");
    formulaButtonPressed("z^3+c");
    EXPECT_EQ(s().params.type, FormulaWithC);
    EXPECT_EQ(fractalMarks(), Marks{CmdFormula});
    EXPECT_TRUE(shell.formulaWindowOpen);
    handleCommand(CmdMandelbrotSmooth);
    EXPECT_FALSE(shell.formulaWindowOpen);
    EXPECT_EQ(fake::calls.back(), "close formula");
    handleCommand(CmdFormula);
    EXPECT_EQ(fake::calls.back(), "open formula z^3+c");
}

// A rejected formula changes nothing on screen, so the pick stays usable. An installed one
// replaces the picture the seed was to be taken from, so the pick has to end.
TEST_F(ShellTest, OnlyAnInstalledFormulaEndsAWaitingSeedPick)
{
    start("-w 64 -h 48");
    handleCommand(CmdJulia);
    handleCommand(CmdFormula);
    formulaButtonPressed("(z+1");
    EXPECT_EQ(shell.seedPickType, Julia);
    formulaButtonPressed("z^2+c");
    EXPECT_EQ(shell.seedPickType, 0);
    EXPECT_EQ(s().params.type, FormulaWithC);
}

// Runs the whole program through runViewer() instead of start(), so the variables and the fake
// platform are set up by hand before each run. The queued event closes the window from inside the
// loop.
TEST_F(ShellTest, ClosingTheWindowEndsTheLoop)
{
    resetShellVariables();
    fake::install();
    fake::events.push_back([] { fake::windowGone = true; });
    // Near 0 no point escapes, and without the periodicity check each pixel would take all 2^30
    // iterations. The viewer must therefore give up the running render on closing instead of
    // waiting for its end.
    EXPECT_EQ(runViewer("-w 64 -h 48 -i 1073741824 -p 0 -r 0.01 -x 0"), 0);
    EXPECT_EQ(fake::calls.back(), "destroy window");
    EXPECT_EQ(fractalState, nullptr);
    EXPECT_TRUE(shell.frameBuffer.empty());
    resetShellVariables();
    fake::install();
    EXPECT_EQ(runViewer("-w 0"), 2);
    // rfind() with position 0 finds the text only at the very start, so this checks the beginning
    // of the message and ignores the rest.
    EXPECT_EQ(fake::calls.back().rfind("warning Zeltrix: Die Fenstergröße 0 × 480", 0), 0u);
}

// The loop blocks in the platform only when nothing can change before the
// user acts; while rows come in, a glide runs or colours cycle, it polls.
TEST_F(ShellTest, AnIdleLoopWaitsForEventsInsteadOfPolling)
{
    start("-w 64 -h 48");
    waitRendered();
    const auto waits = [] { return std::count(fake::calls.begin(), fake::calls.end(), "wait for events"); };
    // Clears the recorded calls so that the count is for this pass alone, and moves the clock by
    // 100 ms, more than the 33 ms of a frame, so that a frame is due.
    auto pass = [&] {
        fake::calls.clear();
        fake::now += 100;
        mainLoopPass();
        return waits();
    };
    pass();  // composes the last rows
    EXPECT_EQ(pass(), 1);

    handleCommand(CmdCycling);
    EXPECT_EQ(pass(), 0);
    EXPECT_EQ(pass(), 0);
    handleCommand(CmdCycling);
    // Switching cycling off still leaves a last change to compose, so the loop may wait only in
    // the pass after this one.
    pass();
    EXPECT_EQ(pass(), 1);

    // A glide, then the rows of the new view.
    s().params.maxIterations = 1 << 30;
    s().params.periodicityCheck = 0;
    s().centreX = 0.0;
    handleCommand(CmdZoomIn);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(pass(), 0);
}

// Without a glide, nothing composes before the first row of the new view is
// done; the window is still repainted at once, so that the coordinates and
// the progress line show the command took effect.
TEST_F(ShellTest, ANewRenderRepaintsBeforeItsFirstRow)
{
    start("-w 64 -h 48 -z 0 -i 1073741824 -p 0 -x 0 -r 0.01");
    const auto invalidates = [] { return std::count(fake::calls.begin(), fake::calls.end(), "invalidate"); };
    mainLoopPass();
    fake::calls.clear();
    fake::now += 100;
    mainLoopPass();
    EXPECT_EQ(invalidates(), 0);
    // The order matters: the zoom out saves the view that the step back needs. Each command must
    // cause exactly one repaint, in the next pass, and none in the pass after it.
    for (const int32_t id : {CmdZoomOut, CmdStepBack, CmdIterationsLess}) {
        handleCommand(id);
        fake::calls.clear();
        fake::now += 100;
        mainLoopPass();
        EXPECT_EQ(invalidates(), 1) << id;
        fake::calls.clear();
        fake::now += 100;
        mainLoopPass();
        EXPECT_EQ(invalidates(), 0) << id;
    }
}

// The picture is already finished and composed, so this pass would normally block for events. With
// the window gone no event might come to wake it, so the close has to be noticed before the wait.
TEST_F(ShellTest, ThePassThatSeesTheCloseDoesNotWait)
{
    start("-w 64 -h 48");
    waitRendered();
    fake::now += 100;
    mainLoopPass();
    fake::calls.clear();
    fake::events.push_back([] { fake::windowGone = true; });
    fake::now += 100;
    mainLoopPass();
    EXPECT_TRUE(shell.quitRequested);
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "wait for events"), 0);
}

// The table is flat: a Popup entry opens a level and an End entry closes it. The depth may never
// fall below 0 and must be 0 at the end, or the menu tree built from it would be broken. The items
// are compared in order, so moving one fails as well.
TEST(MenuTable, OrderIdsAndTexts)
{
    std::vector<int32_t> ids;
    int depth = 0;
    int popups = 0;
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& e = menuTable[i];
        if (e.kind == MenuEntryKind::Popup) {
            ++depth;
            ++popups;
        }
        if (e.kind == MenuEntryKind::End) --depth;
        if (e.kind == MenuEntryKind::Item) ids.push_back(e.id);
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(popups, 7);
    std::vector<int32_t> expected = {
        CmdSavePicture,      CmdMakeMovie, CmdSaveParameters, CmdLoadParameters, CmdCopyCoordinates,
        CmdPasteCoordinates, CmdQuit};
    for (int32_t id = 40001; id <= 40014; ++id) expected.push_back(id);
    for (int32_t id = 40021; id <= 40027; ++id) expected.push_back(id);
    expected.push_back(CmdAutoIterations);
    for (int32_t id = 40031; id <= 40041; ++id) expected.push_back(id);
    for (int32_t id = 40051; id <= 40058; ++id) expected.push_back(id);
    expected.insert(expected.end(), {40061, CmdKeys});
    EXPECT_EQ(ids, expected);
}

// What the items carry: only the three labels do nothing when chosen, and
// exactly these items have a check mark.
TEST(MenuTable, CommandsMarksAndLabels)
{
    std::vector<int32_t> marked, labelled, inert;
    for (std::size_t i = 0; i < menuTableSize; ++i) {
        const MenuEntry& e = menuTable[i];
        if (e.kind != MenuEntryKind::Item) {
            EXPECT_TRUE(e.run == nullptr && e.checked == nullptr && e.label == nullptr) << i;
            continue;
        }
        // The lookup has to return this very entry, so an id used by two items fails here: one
        // search can give only one of them.
        EXPECT_EQ(menuItem(e.id), &e);
        if (e.checked != nullptr) marked.push_back(e.id);
        if (e.label != nullptr) labelled.push_back(e.id);
        if (e.run == nullptr) inert.push_back(e.id);
    }
    const std::vector<int32_t> labels = {CmdIterationsLabel, CmdBailoutLabel, CmdIntensityLabel};
    EXPECT_EQ(labelled, labels);
    EXPECT_EQ(inert, labels);
    std::vector<int32_t> marks;
    // Relies on the ids from CmdMandelbrot to CmdFormula having no gaps, as the loop below does
    // for the presets.
    for (int32_t id = CmdMandelbrot; id <= CmdFormula; ++id) marks.push_back(id);
    marks.insert(marks.end(), {CmdPeriodicity, CmdAutoIterations});
    for (int32_t id = CmdPreset0; id <= CmdPreset6; ++id) marks.push_back(id);
    marks.insert(marks.end(), {CmdCycling, CmdNoAnimation, CmdOneSecondAnimation, CmdDynamicAnimation, CmdCoordinates});
    EXPECT_EQ(marked, marks);
    EXPECT_EQ(menuItem(0), nullptr);
    // 40015 directly follows the block 40001 to 40014, so a lookup that only checked ranges
    // loosely would show up here.
    EXPECT_EQ(menuItem(40015), nullptr);
}

// 0.25 is exact in binary and thus a real tie, which goes to the even digit 2. The large values
// check that nothing is cut off: 1e300 has 301 digits before the point, and the point and one
// decimal make 303.
TEST(Format, FixedDecimalsWithoutLocale)
{
    EXPECT_EQ(formatFixed(-0.7, 15), "-0.700000000000000");
    EXPECT_EQ(formatFixed(4.0, 1), "4.0");
    EXPECT_EQ(formatFixed(0.25, 1), "0.2");  // ties to even, as printf
    EXPECT_EQ(formatFixed(1e300, 1).size(), 303u);
    EXPECT_EQ(formatFixed(-1e308, 15).size(), 309u + 1 + 1 + 15);
    EXPECT_EQ(formatFixed(1.0 / 0.0, 4), "inf");
}

}  // namespace
