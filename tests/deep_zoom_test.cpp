/*
 * Tests for views deeper than doubles can resolve, driven through the shell fixture much as a user
 * drives the viewer: zooms, wheel turns, commands, paints. A deep view keeps an exact centre and a
 * radius of mantissa and exponent, while the state's double centre and radius follow as nearest
 * values; without a deep view the doubles alone hold. The tests place a view at or below the
 * limit, act on it, then compare exact coordinates, history, notices or recorded drawing calls.
 * Two plain tests at the end check the rounding of tiny radii and the resampling between deep and
 * double jobs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "render/deep.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/workers.h"
#include "shell_fixture.h"
#include "view/animation.h"
#include "view/compose.h"
#include "view/history.h"

namespace {

// 64 x 48 about a point on the boundary of the Mandelbrot set, at the
// smallest radius of the form 1.5 / 2^k that the double path draws: for the
// kinds that go deep (a step of 2^-36, the hand-over), and for those that
// stop there (neighbouring columns a few units in the last place apart).
constexpr double lastDoubleRadius = 0x1.8p-32;
constexpr double lastMergingRadius = 0x1.8p-46;

// The limit depends on the fractal kind, so the parameters must be set before this is asked;
// changing the type afterwards calls for a new radius.
double lastDoubleRadiusOf(const FractalParams& params)
{
    return rendersDeep(params) ? lastDoubleRadius : lastMergingRadius;
}
constexpr double boundaryX = -0.10109636384562;
constexpr double boundaryY = 0.95628651080914;

// Exact equality, with no tolerance. The radius is compared field by field, so both sides need the
// same mantissa range: {0.75, -33} and {1.5, -34} are the same number but would not match here.
bool sameView(const DeepView& a, const DeepView& b)
{
    return a.centreX == b.centreX && a.centreY == b.centreY && a.radius.m == b.radius.m && a.radius.e == b.radius.e;
}

// The exact point of pixel x, y (y from the top) of a deep view.
BigReal pixelX(const FractalState& s, int32_t x)
{
    // Column width / 2 lies exactly on the centre: with a width of 64, x = 32 gives an offset of 0
    // and x = 50 one of 18 steps to the right.
    return s.deepView->centreX + BigReal::fromFloatExp(deepStep(*s.deepView, s.height) * (x - s.width / 2));
}

BigReal pixelY(const FractalState& s, int32_t y)
{
    // Rows count downwards while y grows upwards, hence the reversed sign and the - 1. With a
    // height of 48, row 23 lies on the centre and row 7 is 16 steps above it.
    return s.deepView->centreY + BigReal::fromFloatExp(deepStep(*s.deepView, s.height) * (s.height / 2 - y - 1));
}

// Adds two ways of placing a view without zooming there: one on the last radius of the double
// path, one at a chosen depth.
class DeepZoomTest : public ShellTest {
protected:
    // Writes the view straight into the state after the start, so that the next zoom is the first
    // thing to enter the history. The radius comes last because it depends on the kind chosen by
    // the command line.
    FractalState& atTheLimit(const std::string& line = "-w 64 -h 48")
    {
        FractalState& st = start(line);
        st.centreX = boundaryX;
        st.centreY = boundaryY;
        st.radius = lastDoubleRadiusOf(st.params);
        return st;
    }

    // Sets the exact view and its three doubles together, as the state expects them to agree. It
    // starts no render, so a test that needs a picture of this view must start one itself. For
    // very small radii the double becomes 0.
    void deepView(const DeepView& view)
    {
        s().deepView = std::make_shared<const DeepView>(view);
        s().centreX = view.centreX.toDouble();
        s().centreY = view.centreY.toDouble();
        s().radius = toDouble(view.radius);
    }
};

TEST_F(DeepZoomTest, ZoomPastTheDoubleLimitGoesDeepAndComesBack)
{
    FractalState& st = atTheLimit();
    // A quarter of 1.5 * 2^-32 is 1.5 * 2^-34, which is 0.75 * 2^-33 with the mantissa below 1:
    // the pair {0.75, -33} expected below.
    EXPECT_EQ(zoomByFactor(st, 0.25), ZoomResult::Done);
    ASSERT_NE(st.deepView, nullptr);
    EXPECT_TRUE(
        sameView(*st.deepView, {BigReal::fromDouble(boundaryX), BigReal::fromDouble(boundaryY), FloatExp{0.75, -33}}));
    EXPECT_EQ(st.radius, lastDoubleRadius * 0.25);  // the nearest doubles follow
    // The newest entry sits in the last slot. It holds the view that was left, which was still on
    // doubles and so carries no deep part.
    EXPECT_EQ(st.history[historySize - 1].deep, nullptr);
    EXPECT_EQ(st.history[historySize - 1].radius, lastDoubleRadius);

    // A band at depth: its anchor pixel's point becomes the centre exactly.
    const BigReal anchorX = pixelX(st, 50);
    const BigReal anchorY = pixelY(st, 7);
    // A copy, not a reference: the zoom below replaces the view, and both the new radius and the
    // step back are measured against the old one.
    const DeepView before = *st.deepView;
    EXPECT_EQ(zoomToBand(st, {50, 7, 3}), ZoomResult::Done);
    EXPECT_TRUE(st.deepView->centreX == anchorX);
    EXPECT_TRUE(st.deepView->centreY == anchorY);
    EXPECT_FALSE(st.deepView->centreX == before.centreX);
    // A band 3 pixels high on each side of its anchor gives a radius of 3 old steps, taken from
    // the view before the zoom.
    const FloatExp radius = deepStep(before, 48) * 3.0;
    EXPECT_TRUE(sameView(*st.deepView, {anchorX, anchorY, radius}));

    // Back exactly, then out to doubles again.
    EXPECT_EQ(stepBack(st), 0);
    EXPECT_TRUE(sameView(*st.deepView, before));
    EXPECT_EQ(zoomByFactor(st, 4.0), ZoomResult::Done);
    EXPECT_EQ(st.deepView, nullptr);
    EXPECT_EQ(st.radius, lastDoubleRadius);
    EXPECT_EQ(st.centreX, boundaryX);
    // Leaving depth is a history step too, so going back from a view on doubles must bring the
    // exact deep view back, not one rebuilt from doubles.
    EXPECT_EQ(stepBack(st), 0);
    EXPECT_TRUE(sameView(*st.deepView, before));
}

TEST_F(DeepZoomTest, WheelZoomsKeepThePointUnderThePointerExactly)
{
    FractalState& st = start("-w 64 -h 48 -x -0.743643887037151 -y 0.131825904205330 -r 0.001");
    const int32_t x = 40;
    const int32_t y = 10;
    int32_t deepFrom = -1;
    BigReal pointX, pointY;
    for (int32_t i = 0; i < 300; ++i) {
        mouseWheel(x, y, 1);
        // The point is recorded only at the first deep view. Until then the centre is a double and
        // each notch may round it; from here on the sum is exact and the point may not move at
        // all.
        if (st.deepView && deepFrom < 0) {
            deepFrom = i;
            pointX = pixelX(st, x);
            pointY = pixelY(st, y);
        }
    }
    ASSERT_GT(deepFrom, 0);
    ASSERT_NE(st.deepView, nullptr);
    EXPECT_TRUE(pixelX(st, x) == pointX);
    EXPECT_TRUE(pixelY(st, y) == pointY);
    // 0.001 is 0.512 * 2^-9, so its exponent starts at -9 and each notch lowers it by one while
    // the mantissa stays.
    EXPECT_EQ(st.deepView->radius.e, -9 - 300);  // 0.001 halved 300 times
    EXPECT_EQ(st.radius, std::ldexp(0.001, -300));
    // Each step is one history entry, and stepping back keeps exact views.
    const DeepView deepest = *st.deepView;
    mouseWheel(x, y, 1);
    EXPECT_EQ(stepBack(st), 0);
    EXPECT_TRUE(sameView(*st.deepView, deepest));
}

// Each refusal must give its own reason and leave view, history and render count untouched; an
// accepted zoom must change the view to a deep one and start a render.
TEST_F(DeepZoomTest, RefusalsSayWhy)
{
    struct Case {
        const char* name;
        FractalType kind;
        int32_t exponent;
        int32_t iterations;
        ZoomResult result;
    };
    const Case cases[] = {
        {"Mandelbrot", MandelbrotSmooth, 0, 256, ZoomResult::Done},
        {"power 6", MandelbrotPower, 6, 256, ZoomResult::Done},
        {"power 7", MandelbrotPower, 7, 256, ZoomResult::TooDeep},
        {"Newton", Newton, 0, 256, ZoomResult::TooDeep},
        {"formula with c", FormulaWithC, 0, 256, ZoomResult::TooDeep},
        {"formula of z", FormulaOfZ, 0, 256, ZoomResult::TooDeep},
        {"too many iterations", Mandelbrot, 0, deepMaxIterations + 1, ZoomResult::TooManyIterations},
        // Two reference orbits: half the iterations in the same memory.
        {"too many for a Julia kind", JuliaPower, 3, deepMaxIterations / 2 + 1, ZoomResult::TooManyIterations},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FractalState& st = atTheLimit();
        st.params.type = c.kind;
        st.params.exponent = c.exponent;
        st.params.maxIterations = c.iterations;
        // The type has just changed, and kinds that cannot go deep have a smaller last radius, so
        // the one set by atTheLimit may no longer fit.
        st.radius = lastDoubleRadiusOf(st.params);
        const uint32_t renders = st.rendersStarted;
        EXPECT_EQ(zoomAboutPixel(st, 3, 4, 0.5), c.result);
        EXPECT_EQ(st.deepView != nullptr, c.result == ZoomResult::Done);
        EXPECT_EQ(st.rendersStarted != renders, c.result == ZoomResult::Done);
        if (c.result != ZoomResult::Done) {
            EXPECT_EQ(st.radius, lastDoubleRadiusOf(st.params));
            EXPECT_EQ(st.history[historySize - 1].valid, 0);
        }
        // The framework does this once after the whole test, but every round starts the shell anew
        // and so has to end the previous one itself.
        TearDown();
    }

    // The deepest radius: a zoom to it goes, one beyond it is refused.
    FractalState& st = start("-w 64 -h 48");
    // With b for deepestRadiusBit the radius is 2^(b + 1). A quarter of it, 2^(b - 1), is too
    // deep; half of it, 2^b, is the last one allowed and is stored as {0.5, b + 1}.
    deepView({BigReal::fromDouble(-0.7), BigReal::fromDouble(0.0), FloatExp{0.5, deepestRadiusBit + 2}});
    EXPECT_EQ(zoomByFactor(st, 0.25), ZoomResult::TooDeep);
    EXPECT_EQ(zoomByFactor(st, 0.5), ZoomResult::Done);
    EXPECT_EQ(st.deepView->radius.e, deepestRadiusBit + 1);
    EXPECT_EQ(panView(st, 1, 0), ZoomResult::Done);  // the deepest view still pans
    // The anchor is the centre pixel and the band is 23 steps, against the 24 steps of the present
    // radius. Even this slight zoom in passes the limit.
    EXPECT_EQ(zoomToBand(st, {32, 23, 23}), ZoomResult::TooDeep);
    // Far out is no question of depth.
    resetView(st);
    EXPECT_EQ(zoomByFactor(st, 1e308), ZoomResult::Refused);
}

// Follows a refused wheel zoom to the text painted over the picture. The limit named is 134217728
// iterations, or half of that for the Julia kind, which needs two reference orbits.
TEST_F(DeepZoomTest, TheViewerSaysWhyAZoomWasRefused)
{
    struct Case {
        const char* name;
        const char* line;
        int32_t iterations;
        std::string notice;
    };
    const Case cases[] = {
        {"Newton", "-w 64 -h 48 -t 7", 256, "Maximale Zoomtiefe erreicht"},
        {"iterations", "-w 64 -h 48", deepMaxIterations + 1,
         "Für diese Tiefe sind höchstens 134217728 Iterationen möglich."},
        {"Julia iterations", "-w 64 -h 48 -t 5", deepMaxIterations / 2 + 1,
         "Für diese Tiefe sind höchstens 67108864 Iterationen möglich."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FractalState& st = atTheLimit(c.line);
        st.params.maxIterations = c.iterations;
        mouseWheel(10, 10, 3);
        // Drops what start and wheel recorded, so the indices below count from the paint alone:
        // the picture first, then the text.
        fake::calls.clear();
        paintWindow();
        ASSERT_GE(fake::calls.size(), 2u);
        EXPECT_EQ(fake::calls[1], "text " + c.notice);
        // Below the coordinates when they are shown.
        handleCommand(CmdCoordinates);
        fake::calls.clear();
        paintWindow();
        // Coordinates and notice share a single text call, joined by a line break, so the notice
        // moves down instead of being drawn over them.
        EXPECT_EQ(fake::calls[1], "text " + coordinatesText(st) + "\n" + c.notice);
        // Gone with the next view.
        handleCommand(CmdCoordinates);
        st.params.maxIterations = 256;
        handleCommand(CmdZoomOut);
        fake::calls.clear();
        paintWindow();
        EXPECT_EQ(fake::calls[0], "blit");
        for (const std::string& call : fake::calls) EXPECT_EQ(call.find("text"), std::string::npos) << call;
        TearDown();
    }
}

// A command line too fine for doubles that no deep view can show starts the
// viewer on its doubles, as it always did, and the overlay says why.
TEST_F(DeepZoomTest, ACommandLineNoDeepViewShowsStartsOnItsDoublesAndSaysWhy)
{
    FractalState& st = start("-w 64 -h 48 -t 7 -x 0.5 -r 1e-20");
    EXPECT_FALSE(st.deepView);
    EXPECT_EQ(st.radius, 1e-20);
    fake::calls.clear();
    paintWindow();
    ASSERT_GE(fake::calls.size(), 2u);
    EXPECT_NE(fake::calls[1].find("text Die Ansicht ist tiefer, als Fraktalart 7 sie zeigen kann"), std::string::npos)
        << fake::calls[1];
    TearDown();
    // A deep one starts deep, without a word.
    FractalState& deep = start("-w 64 -h 48 -t 1 -x 0 -y 1 -r 1e-700");
    ASSERT_TRUE(deep.deepView);
    EXPECT_EQ(scientificText(deep.deepView->radius, 3), "1.00e-700");
    fake::calls.clear();
    paintWindow();
    for (const std::string& call : fake::calls) EXPECT_EQ(call.find("text"), std::string::npos) << call;
}

TEST_F(DeepZoomTest, DeepViewsRefuseMoreIterationsThanTheyAllow)
{
    FractalState& st = start("-w 64 -h 48");
    deepView({BigReal::fromDouble(-0.7), BigReal::fromDouble(0.0), FloatExp{0.5, -2000}});
    // Still allowed at this depth, but one step of the command would pass the limit. The command
    // must then change neither the count nor the picture, and only the notice appears.
    st.params.maxIterations = deepMaxIterations / 2 + 1;
    const uint32_t renders = st.rendersStarted;
    handleCommand(CmdIterationsMore);
    EXPECT_EQ(st.params.maxIterations, deepMaxIterations / 2 + 1);
    EXPECT_EQ(st.rendersStarted, renders);
    fake::calls.clear();
    paintWindow();
    EXPECT_EQ(fake::calls[1], "text Für diese Tiefe sind höchstens 134217728 Iterationen möglich.");
    st.deepView.reset();
}

TEST_F(DeepZoomTest, CoordinatesAtDepthShowTheDigitsTheViewNeeds)
{
    FractalState& st = start("-w 64 -h 48");
    const std::string doubleText = coordinatesText(st);
    // The added 2^-81, about 4.14e-25, is lost in a double next to 0.75. It shows up as the digits
    // after the long run of nines, which proves that the text is made from the exact centre.
    deepView({BigReal::fromDouble(-0.75) + BigReal::fromFloatExp({0.5, -80}), BigReal::fromDouble(0.1),
              FloatExp{0.5, -100}});
    // 33 decimals for a radius of 3.94e-31, enough to tell neighbouring pixels apart. The tail of
    // y is no noise: it is the exact value of the double 0.1.
    const std::string x = "-0.749999999999999999999999586409694";
    const std::string y = "0.100000000000000005551115123125783";
    EXPECT_EQ(coordinatesText(st), "X: " + x + " Y: " + y + "\nR: 3.94e-31\nIterationen: 256");
    // The copy takes the parameter file's digits: 20 more.
    handleCommand(CmdCopyCoordinates);
    EXPECT_NE(fake::clipboard.find(" -x -0.74999999999999999999999958640969372348616256429565397"
                                   " -y 0.10000000000000000555111512312578270211815834045410156"
                                   " -r 3.94430452610505"),
              std::string::npos)
        << fake::clipboard;
    // The seed pick takes the nearest double of the pixel's point.
    pickSeedAt(0, 0);
    EXPECT_EQ(st.params.seedX, -0.75);
    EXPECT_EQ(st.params.seedY, 0.1);
    // A new view, new texts; back on the double path, today's text.
    deepView({BigReal::fromDouble(0.25), BigReal::fromDouble(-0.5), FloatExp{0.5, -2000}});
    EXPECT_EQ(coordinatesText(st).substr(0, 10), "X: 0.25 Y:");
    EXPECT_NE(coordinatesText(st).find("\nR: 4.35e-603\n"), std::string::npos);
    st.deepView.reset();
    st.centreX = -0.7;
    st.centreY = 0.0;
    st.radius = 1.5;
    EXPECT_EQ(coordinatesText(st), doubleText);
}

TEST_F(DeepZoomTest, TheReferenceProgressShowsAndKeepsTheLoopAwake)
{
    FractalState& st = start("-w 64 -h 48");
    // The picture has to be rendered and composed in full first, so that the reference's progress
    // is the only thing left to keep the loop busy.
    waitRendered();
    while (st.rowsComposed < st.height) mainLoopPass();
    // A reference half done, as the workers report it.
    auto deep = std::make_shared<DeepRender>();
    deep->total = 1000;
    deep->done = 500;
    st.currentJob->deep = deep;
    fake::calls.clear();
    paintWindow();
    // 500 of 1000 on a width of 64 gives a bar 32 pixels long, drawn as three lines over the
    // finished picture.
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"blit", "lines 0,2 32,2", "lines 0,3 32,3", "lines 0,4 32,4"}));
    fake::calls.clear();
    fake::now += 1000;
    mainLoopPass();
    mainLoopPass();
    // Two passes with the same progress ask for one repaint only, yet neither may wait for events:
    // the workers' progress does not arrive as one.
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "invalidate"), 1);
    EXPECT_EQ(std::count(fake::calls.begin(), fake::calls.end(), "wait for events"), 0);
    deep->done = 750;
    fake::calls.clear();
    // The clock has not moved since the last pass; the changed count alone must bring the repaint.
    mainLoopPass();
    EXPECT_EQ(fake::calls.front(), "invalidate");
    // One last repaint follows the end of the reference, and only then may the loop go back to
    // waiting.
    deep->ready = true;
    fake::calls.clear();
    mainLoopPass();
    mainLoopPass();
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"invalidate", "wait for events", "wait for events"}));
    st.currentJob->deep.reset();
}

// Checks both ends of the glide that follows a zoom: the first frame equals the old picture, the
// last one shows it scaled to the new view. The cases cross the limit both ways and also stay
// below it.
TEST_F(DeepZoomTest, GlidesAtDepthStartWithTheOldPicture)
{
    struct Case {
        const char* name;
        int32_t before;  // 0: the double limit, 1: one step deeper, 2: far below
        double factor;
        bool deepAfter;
    };
    const Case cases[] = {
        {"into depth", 0, 0.25, true},
        {"at depth", 1, 0.25, true},
        {"out of depth", 1, 4.0, false},
        {"far below the doubles", 2, 0.25, true},
        {"out far below the doubles", 2, 4.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FractalState& st = atTheLimit();
        if (c.before == 1) zoomByFactor(st, 0.25);
        // The radius is 2^-1100, which as a double is 0. A glide that took its scale from the
        // doubles would have nothing to divide by here.
        if (c.before == 2) deepView({BigReal::fromDouble(0.0), BigReal::fromDouble(1.0), FloatExp{0.5, -1099}});
        startRender(st);
        waitRendered();
        // A picture of many values, whatever the view shows.
        for (int32_t i = 0; i < st.width * st.height; ++i) st.currentJob->cells[i] = (i * 37 % 1001) * 16;
        EXPECT_EQ(zoomByFactor(st, c.factor), ZoomResult::Done);
        EXPECT_EQ(st.deepView != nullptr, c.deepAfter);
        const std::size_t count = static_cast<std::size_t>(st.width) * static_cast<std::size_t>(st.height);
        // After the zoom the old job's cells are read as packed colours, not as iteration values,
        // hence the cast.
        const auto* old = reinterpret_cast<const uint32_t*>(st.animationJob->cells);
        const std::vector<uint32_t> before(old, old + count);
        ASSERT_GT(std::set<uint32_t>(before.begin(), before.end()).size(), 4u) << "a picture of few colours";
        // Filled with 1 so that pixels the animation leaves alone stand out from the 0 it writes
        // where the old picture has nothing.
        std::vector<uint32_t> frame(count, 1u);
        ASSERT_EQ(drawAnimationFrame(st, frame.data()), 1);
        EXPECT_EQ(frame, before);
        // At the end the old picture lies at the new view: its centre stays.
        fake::now += 1000;
        ASSERT_EQ(drawAnimationFrame(st, frame.data()), 1);
        // Column 32, row 24: the middle of the picture, which a zoom about the centre leaves in
        // place.
        EXPECT_EQ(frame[24 * 64 + 32], before[24 * 64 + 32]);
        EXPECT_NE(frame, before);
        // After zooming out by 4 the old picture fills only the middle quarter of width and
        // height, so the corner is empty. After zooming in it is covered by an old pixel.
        EXPECT_EQ(frame[0] == 0u, c.factor > 1.0) << "zoomed out, the corner has no old pixel";
        TearDown();
    }
}

TEST(DeepZoomNumbers, NearestDoublesOfTinyRadii)
{
    // The nearest doubles of deep radii round once, down to zero.
    EXPECT_EQ(toDouble(FloatExp{0.5, -1073}), 0x1p-1074);
    // Three quarters of the smallest positive double, 2^-1074, round up to it. The next case is
    // exactly half of it, a tie that goes to the even neighbour, 0.
    EXPECT_EQ(toDouble(FloatExp{0.75, -1074}), 0x1p-1074);
    EXPECT_EQ(toDouble(FloatExp{0.5, -1074}), 0.0);
    for (int64_t e = -1100; e <= -1075; ++e) EXPECT_EQ(toDouble(FloatExp{0.75, e}), 0.0) << e;
    EXPECT_EQ(toDouble(FloatExp{0.5, -1000}), 0x1p-1001);
}

// Compares both resampling functions with a result computed from doubles alone, for a double and
// for a deep source. The numbers are small enough for doubles to hold exactly, so the cells must
// match one by one.
TEST(DeepResample, DeepJobsResampleAsTheirDoublesWould)
{
    // A deep job whose view doubles hold exactly samples as its double twin.
    const auto job = [](double centreX, double centreY, double radius, bool deep, std::vector<int32_t>& cells) {
        auto j = std::make_unique<RenderJob>();
        j->width = 8;
        j->height = 6;
        // The job only borrows the vector's memory. Results therefore outlive the temporary jobs
        // below, but the vector must outlive the job.
        j->cells = cells.data();
        setupJob(*j, FractalParams{}, centreX, centreY, radius);
        if (deep) {
            j->deepView = std::make_shared<const DeepView>(
                DeepView{BigReal::fromDouble(centreX), BigReal::fromDouble(centreY), toFloatExp(radius)});
            j->deepStep = deepStep(*j->deepView, 6);
            j->pictureHeight = 6;
            // What the doubles of a view far below their limit say.
            j->originX = 0.0;
            j->originY = 0.0;
            j->step = 0.0;
        }
        return j;
    };
    std::vector<int32_t> sourceCells(48);
    // Values 1 to 48 are all different and none is 0, the value the target vectors start with, so
    // a misplaced cell shows.
    for (int32_t i = 0; i < 48; ++i) sourceCells[static_cast<std::size_t>(i)] = i + 1;
    for (const bool deepSource : {false, true}) {
        const auto source = job(-0.5, 0.25, 1.5, deepSource, sourceCells);
        for (const double radius : {1.5, 0.75, 3.0}) {
            SCOPED_TRACE(radius);
            std::vector<int32_t> expected(48), got(48), plain(48);
            // The centre moves by 0.25 each way, half of the source's step of 2 * 1.5 / 6 = 0.5.
            // At the same radius the sample points fall midway between source pixels, where deep
            // and double paths must round alike.
            const auto twin = job(-0.25, 0.5, radius, false, expected);
            resampleJob(*twin, *job(-0.5, 0.25, 1.5, false, sourceCells));
            resampleJob(*job(-0.25, 0.5, radius, true, got), *source);
            resampleJobPlain(*job(-0.25, 0.5, radius, true, plain), *source);
            EXPECT_EQ(got, expected);
            EXPECT_EQ(plain, expected);
        }
    }
}

}  // namespace
