// The hand-over from the double path to the deep one: where the rule puts
// it, that the double counts are still right just above it and the deep
// ones just below, and that the picture does not jump there.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/big_real.h"
#include "base/floatexp.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/kinds.h"
#include "render/state.h"
#include "render/workers.h"

#if defined(ZELTRIX_MPFR)
#include "deep_reference.h"
#endif

namespace {

FractalParams paramsOf(FractalType type, int32_t exponent, double seedX, double seedY, int32_t maxIterations)
{
    FractalParams params;
    params.type = type;
    params.exponent = exponent;
    params.seedX = seedX;
    params.seedY = seedY;
    params.maxIterations = maxIterations;
    params.bailout = 4.0;
    params.periodicityCheck = 0;
    return params;
}

// The radius of a picture width x height whose step is 2^-bits (times
// factor) of the largest coordinate of a view about (x, y) with |x| >= |y|.
double radiusAt(double x, int32_t width, int32_t height, int32_t bits, double factor)
{
    const double step = std::ldexp(std::fabs(x), -bits) * factor;
    // The corners lie half a picture farther out.
    const double largest = std::fabs(x) + step * width;
    return std::ldexp(largest, -bits) * factor * height * 0.5;
}

struct RuleCase {
    const char* name;
    FractalType type;
    int32_t exponent;
    int32_t bits;  // where the double path ends
};

// The kinds that go deep hand over 14 bits before the doubles' columns
// would merge; the others go on to there, as they always did.
TEST(Handover, EachKindEndsTheDoublePathWhereTheRuleSays)
{
    const RuleCase cases[] = {
        {"Mandelbrot", Mandelbrot, 0, handoverBits},
        {"smooth Mandelbrot", MandelbrotSmooth, 0, handoverBits},
        {"power 2", MandelbrotPower, 2, handoverBits},
        {"power 6", MandelbrotPower, 6, handoverBits},
        {"Julia", Julia, 0, handoverBits},
        {"smooth Julia", JuliaSmooth, 0, handoverBits},
        {"Julia power 3", JuliaPower, 3, handoverBits},
        {"power 7", MandelbrotPower, 7, 50},
        {"power 1", MandelbrotPower, 1, 50},
        {"Julia power 7", JuliaPower, 7, 50},
        {"Newton", Newton, 0, 50},
        {"formula with c", FormulaWithC, 0, 50},
        {"formula of z", FormulaOfZ, 0, 50},
    };
    EXPECT_EQ(handoverBits, 36);
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FractalParams params = paramsOf(c.type, c.exponent, 0.0, 1.0, 1000);
        EXPECT_EQ(doubleLimitBits(params), c.bits);
        // Beyond 1 a Julia pixel's first step keeps neighbours as far apart
        // as their coordinates are; nearer 0 it brings them closer.
        const bool julia = fractalKind(c.type)->pixelIsZ0;
        for (const double x : {1.5, julia ? -1.2 : -0.3, 1.9}) {
            EXPECT_TRUE(doublesResolve(params, x, 0.0, radiusAt(x, 64, 48, c.bits, 1.01), 64, 48)) << x;
            EXPECT_FALSE(doublesResolve(params, x, 0.0, radiusAt(x, 64, 48, c.bits, 0.99), 64, 48)) << x;
            EXPECT_TRUE(finerThanTheDoubleLimit(params, x, 0.0, radiusAt(x, 64, 48, c.bits, 0.99), 64, 48)) << x;
            EXPECT_FALSE(finerThanTheDoubleLimit(params, x, 0.0, radiusAt(x, 64, 48, c.bits, 1.01), 64, 48)) << x;
        }
        // Nothing finite to draw is no question of depth.
        EXPECT_FALSE(doublesResolve(params, 0.5, 0.0, 1e308, 64, 48));
        EXPECT_FALSE(finerThanTheDoubleLimit(params, 0.5, 0.0, 1e308, 64, 48));
        EXPECT_FALSE(doublesResolve(params, 0.5, 0.0, 0.0, 64, 48));
    }
}

// Near 0 a Julia pixel's first step squares it: neighbours there whose
// squares the seed's last bits swallow need the deep path, whatever their
// coordinates say. The Mandelbrot kinds start from c itself.
TEST(Handover, JuliaViewsNearZeroGoDeepWhereTheFirstStepMergesTheirPixels)
{
    struct Case {
        FractalType type;
        int32_t exponent;
        double seedX, seedY;
        double centreX, radius;
        bool doubles;
    };
    const Case cases[] = {
        {Julia, 0, 0.0, 1.0, 0.0, 1e-5, true},
        {Julia, 0, 0.0, 1.0, 0.0, 3e-6, false},
        {Julia, 0, 0.0, 1.0, 1e-6, -3e-6, false},  // turned by half a turn
        {JuliaSmooth, 0, 0.0, 1.0, 1e-9, 1e-7, false},
        // Away from 0 the coordinates decide, as for every kind.
        {Julia, 0, 0.0, 1.0, 0.5, 1e-5, true},
        {JuliaPower, 3, 0.0, 0.5, 0.0, 1e-2, true},
        {JuliaPower, 3, 0.0, 0.5, 0.0, 1e-4, false},
        // Seed 0 squares the pixels alone: no last bits swallow them.
        {Julia, 0, 0.0, 0.0, 0.0, 1e-30, true},
        {Mandelbrot, 0, 0.0, 0.0, 0.0, 1e-30, true},
        {MandelbrotSmooth, 0, 0.0, 0.0, 1e-9, 1e-12, true},
        // Julia power 7 draws with doubles alone and keeps their rule.
        {JuliaPower, 7, 0.0, 0.5, 0.0, 1e-30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " at " + std::to_string(c.centreX) + ", radius " +
                     std::to_string(c.radius));
        const FractalParams params = paramsOf(c.type, c.exponent, c.seedX, c.seedY, 1000);
        EXPECT_EQ(doublesResolve(params, c.centreX, 0.0, c.radius, 64, 48), c.doubles);
        EXPECT_EQ(finerThanTheDoubleLimit(params, c.centreX, 0.0, c.radius, 64, 48), !c.doubles);
    }
}

// The cells the engine draws for the view, deep or on the double path.
std::vector<int32_t> engineCells(const FractalParams& params, double x, double y, double radius, bool deep,
                                 int32_t width, int32_t height)
{
    FractalState state(width, height, 4);
    std::vector<int32_t> cells;
    if (initState(state) != 0) {
        ADD_FAILURE() << "no room for the state";
        shutdownState(state);
        return cells;
    }
    state.params = params;
    state.centreX = x;
    state.centreY = y;
    state.radius = radius;
    if (deep)
        state.deepView =
            std::make_shared<DeepView>(DeepView{BigReal::fromDouble(x), BigReal::fromDouble(y), toFloatExp(radius)});
    if (startRender(state) != 0) {
        ADD_FAILURE() << "startRender refused the view";
        shutdownState(state);
        return cells;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (publishedRows(state) < height) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the render did not complete";
            shutdownState(state);
            return cells;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(state.currentJob->deep != nullptr, deep);
    cells.assign(state.currentJob->cells,
                 state.currentJob->cells + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    shutdownState(state);
    return cells;
}

struct View {
    const char* name;
    FractalType type;
    int32_t exponent;
    double seedX, seedY;
    double centreX, centreY;
    int32_t maxIterations;
};

// Views on the boundary, near 2, near 1 and near 0, of the kinds that go
// deep: a minibrot of period 52 by c = i, the point with z_3 = z_4 beside it
// and on the real axis, a cubic one, Julia sets of c = i and of the rabbit.
const View views[] = {
    {"minibrot52", MandelbrotSmooth, 0, 0.0, 0.0, -1.2595384445042171e-19, 1.0, 5000},
    {"misiurewicz", Mandelbrot, 0, 0.0, 0.0, -0.2281554936539618, 1.1151425080399374, 5000},
    {"real", Mandelbrot, 0, 0.0, 0.0, -1.5436890126920764, 0.0, 2000},
    {"cubic", MandelbrotPower, 3, 0.0, 0.0, 0.3406250193166066, 1.2712298784187062, 2000},
    {"julia", Julia, 0, 0.0, 1.0, 1.2720196495140690, -0.7861513777574233, 2000},
    {"smoothJulia", JuliaSmooth, 0, -0.123, 0.745, 0.23405283026591397, 0.29494359740050624, 2000},
};

void PrintTo(const View& v, std::ostream* out)
{
    *out << v.name;
}

// The smallest radius of the form 1.5 / 2^k whose picture the double path
// draws: the last view before the hand-over.
double lastDoubleRadius(const FractalParams& params, double x, double y, int32_t width, int32_t height)
{
    double radius = 1.5;
    while (doublesResolve(params, x, y, radius * 0.5, width, height)) radius *= 0.5;
    return radius;
}

// Cell by cell within one iteration and on the same side: how many are not.
int32_t apartCells(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    int32_t apart = 0;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        apart += (a[k] == 0) != (b[k] == 0) || std::abs(static_cast<int64_t>(a[k]) - b[k]) > cellScale;
    return apart;
}

class HandoverViews : public testing::TestWithParam<View> {};

// The last double picture and the deep picture of the same view agree
// within one iteration on at least 99.9 % of the pixels (the smooth kinds
// cell by cell), so that the picture does not jump at the hand-over.
TEST_P(HandoverViews, ThePictureStaysPutAcrossTheHandOver)
{
    const View& v = GetParam();
    constexpr int32_t width = 160;
    constexpr int32_t height = 120;
    const FractalParams params = paramsOf(v.type, v.exponent, v.seedX, v.seedY, v.maxIterations);
    const double radius = lastDoubleRadius(params, v.centreX, v.centreY, width, height);
    ASSERT_TRUE(finerThanTheDoubleLimit(params, v.centreX, v.centreY, radius * 0.5, width, height));
    // Without the cycle test and with it, as the viewer draws by default.
    for (const int32_t cycleTest : {0, 1}) {
        SCOPED_TRACE(cycleTest != 0 ? "with the cycle test" : "without the cycle test");
        FractalParams p = params;
        p.periodicityCheck = cycleTest;
        const std::vector<int32_t> plain = engineCells(p, v.centreX, v.centreY, radius, false, width, height);
        const std::vector<int32_t> deep = engineCells(p, v.centreX, v.centreY, radius, true, width, height);
        ASSERT_EQ(plain.size(), deep.size());
        const int32_t apart = apartCells(plain, deep);
        EXPECT_LE(apart * 1000, width * height) << apart << " of " << width * height << " cells apart";
        // A view of many values, not one colour that any two paths would share.
        int32_t changes = 0;
        for (std::size_t k = 1; k < plain.size(); ++k) changes += plain[k] != plain[k - 1];
        EXPECT_GT(changes, width * height / 20);
    }
}

#if defined(ZELTRIX_MPFR)

int32_t wholeCount(int32_t cell)
{
    return cell >= 0 ? cell / cellScale : -((-cell + cellScale - 1) / cellScale);
}

// Pixels more than one iteration off MPFR's counts, or on the other side.
int32_t apartFromMpfr(const std::vector<int32_t>& engine, const std::vector<int32_t>& reference)
{
    int32_t apart = 0;
    for (std::size_t k = 0; k < reference.size() && k < engine.size(); ++k)
        apart +=
            (engine[k] == 0) != (reference[k] == 0) || std::abs(wholeCount(engine[k]) - wholeCount(reference[k])) > 1;
    return apart + static_cast<int32_t>(reference.size() - std::min(reference.size(), engine.size()));
}

// Against per-pixel MPFR orbits: the double path at its last view, the deep
// path at the first view past it and at the old hand-over (neighbouring
// pixels 2^-50 of the largest coordinate apart), where the double counts
// were many iterations wrong, each within one iteration on 99.9 % of the
// pixels.
TEST_P(HandoverViews, BothSidesOfTheHandOverAgreeWithMpfr)
{
    const View& v = GetParam();
    constexpr int32_t width = 64;
    constexpr int32_t height = 48;
    const FractalParams params = paramsOf(v.type, v.exponent, v.seedX, v.seedY, v.maxIterations);
    const double last = lastDoubleRadius(params, v.centreX, v.centreY, width, height);
    const double old = std::ldexp(last, -14);
    ASSERT_TRUE(finerThanTheDoubleLimit(params, v.centreX, v.centreY, old, width, height));
    struct Side {
        const char* name;
        double radius;
        bool deep;
    };
    for (const Side& side : {Side{"last double view", last, false}, Side{"first deep view", last * 0.5, true},
                             Side{"the old hand-over", old, true}}) {
        SCOPED_TRACE(side.name);
        const DeepView exact{BigReal::fromDouble(v.centreX), BigReal::fromDouble(v.centreY), toFloatExp(side.radius)};
        const std::vector<int32_t> reference = referenceCells(params, exact, width, height, 4);
        const std::vector<int32_t> engine =
            engineCells(params, v.centreX, v.centreY, side.radius, side.deep, width, height);
        const int32_t apart = apartFromMpfr(engine, reference);
        EXPECT_LE(apart * 1000, width * height) << apart << " of " << width * height << " pixels apart";
        if (!side.deep) continue;
        // The deep cycle test takes as inside only what is inside.
        FractalParams periodic = params;
        periodic.periodicityCheck = 1;
        const int32_t cycling =
            apartFromMpfr(engineCells(periodic, v.centreX, v.centreY, side.radius, true, width, height), reference);
        EXPECT_LE(cycling * 1000, width * height) << cycling << " pixels apart with the cycle test";
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(Views, HandoverViews, testing::ValuesIn(views),
                         [](const testing::TestParamInfo<View>& one) { return std::string(one.param.name); });

}  // namespace
