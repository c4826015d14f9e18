// Perturbation against the double kernels where both can render, and the
// life of a deep render's reference orbits.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine_fixture.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/job.h"

namespace {

std::shared_ptr<const DeepView> deepOf(double centreX, double centreY, double radius)
{
    return std::make_shared<DeepView>(
        DeepView{BigReal::fromDouble(centreX), BigReal::fromDouble(centreY), toFloatExp(radius)});
}

class DeepRenderTest : public EngineTest {
protected:
    std::vector<int32_t> render(bool deep)
    {
        state->deepView = deep ? deepOf(state->centreX, state->centreY, state->radius) : nullptr;
        EXPECT_EQ(startRender(*state), 0);
        EXPECT_TRUE(waitComplete());
        return cells(*state->currentJob);
    }
};

struct ShallowCase {
    FractalType type;
    int32_t exponent;
    double centreX;
    double centreY;
    double radius;
};

}  // namespace

// At views doubles resolve, the deltas must give the counts the plain orbits
// give, but for the odd pixel on a boundary (the two place pixels an ulp
// apart). Few iterations: at many, the plain orbits lose their own bits.
TEST_F(DeepRenderTest, PerturbationAgreesWithTheDoubleKernels)
{
    const ShallowCase cases[] = {
        {Mandelbrot, 2, -0.7453, 0.1127, 1e-3},
        {MandelbrotSmooth, 2, -0.10109636, 0.95628651, 1e-6},
        {MandelbrotPower, 3, 0.4, 0.7, 2e-2},
        {MandelbrotPower, 6, -0.7, 0.3, 5e-2},
        {Julia, 2, 0.0, 1.0, 1e-4},
        {JuliaSmooth, 2, 0.3, 0.2, 1e-2},
        {JuliaPower, 4, 0.1, 0.6, 5e-2},
    };
    start(64, 48, 4);
    for (const ShallowCase& c : cases) {
        state->params.type = c.type;
        state->params.exponent = c.exponent;
        state->params.seedX = 0.0;
        state->params.seedY = 1.0;
        state->params.maxIterations = 400;
        state->params.periodicityCheck = 0;
        view(c.centreX, c.centreY, c.radius);
        const std::vector<int32_t> plain = render(false);
        const std::vector<int32_t> deep = render(true);
        ASSERT_TRUE(state->currentJob->deep != nullptr);
        int same = 0;
        int near = 0;
        int kinds = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const int32_t a = plain[i] / cellScale;
            const int32_t b = deep[i] / cellScale;
            same += a == b;
            near += (a == 0) == (b == 0) && std::abs(a - b) <= 1;
            kinds += i > 0 && plain[i] != plain[i - 1];
        }
        const auto count = static_cast<int>(plain.size());
        EXPECT_GE(same * 100, count * 99) << "type " << c.type << ": " << count - same << " pixels differ";
        EXPECT_GE(near * 1000, count * 999) << "type " << c.type;
        EXPECT_GT(kinds, count / 20) << "type " << c.type << ": a picture of too few counts";
    }
}

TEST_F(DeepRenderTest, OrbitsAreComputedOnceForAllRadiiOfACentre)
{
    start(32, 24, 2);
    state->params.type = Mandelbrot;
    state->params.maxIterations = 500;
    view(-0.7453, 0.1127, 1e-3);
    render(true);
    const auto orbit = state->currentJob->deep->main.z;
    ASSERT_TRUE(orbit != nullptr);
    state->radius = 2.5e-4;
    render(true);
    EXPECT_EQ(state->currentJob->deep->main.z, orbit);
    state->centreX = -0.7452;
    render(true);
    EXPECT_NE(state->currentJob->deep->main.z, orbit);
}

TEST_F(DeepRenderTest, ANewRenderCutsALongReferenceShortAndItsProgressShows)
{
    start(32, 24, 3);
    state->params.type = Mandelbrot;
    state->params.maxIterations = deepMaxIterations;
    // An interior centre: the orbit runs all of its iterations.
    state->centreX = -0.1;
    state->centreY = 0.0;
    state->deepView = std::make_shared<DeepView>(
        DeepView{BigReal::fromDouble(-0.1), BigReal::fromDouble(0.0), *parseFloatExp("1e-400")});
    ASSERT_EQ(startRender(*state), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int32_t permille = -1;
    while (permille <= 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        permille = referencePermille(*state);
    }
    EXPECT_GT(permille, 0);
    EXPECT_LT(permille, 1000);
    const auto before = std::chrono::steady_clock::now();
    state->deepView.reset();
    state->params.maxIterations = 50;
    ASSERT_EQ(startRender(*state), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(waitComplete());
    EXPECT_EQ(referencePermille(*state), -1);
}

// The skips approximate what the steps compute one by one; at a deep view
// near the boundary they must give the same counts but for the odd pixel.
TEST_F(DeepRenderTest, SkipsGiveTheCountsOfSingleSteps)
{
    start(64, 48, 4);
    state->params.maxIterations = 20000;
    for (FractalType type : {Mandelbrot, Julia}) {
        state->params.type = type;
        state->params.seedX = 0.0;
        state->params.seedY = 1.0;
        state->deepView = std::make_shared<DeepView>(
            DeepView{BigReal::fromDouble(0.0), BigReal::fromDouble(1.0), *parseFloatExp("3e-320")});
        useDeepSkips(false);
        ASSERT_EQ(startRender(*state), 0);
        ASSERT_TRUE(waitComplete());
        const std::vector<int32_t> single = cells(*state->currentJob);
        useDeepSkips(true);
        state->deepView = std::make_shared<DeepView>(*state->deepView);
        ASSERT_EQ(startRender(*state), 0);
        ASSERT_TRUE(waitComplete());
        const std::vector<int32_t> skipped = cells(*state->currentJob);
        int same = 0;
        for (std::size_t i = 0; i < single.size(); ++i) {
            same += single[i] == skipped[i];
        }
        EXPECT_GE(same * 1000, static_cast<int>(single.size()) * 999) << "type " << type;
        EXPECT_NE(single.front(), single.back()) << "type " << type << ": a picture of one count";
    }
}

// A centre that escapes early leaves pixels that outlive its orbit; the
// reference is then the nucleus of the minibrot in view (smaller than a
// pixel here), whose orbit never ends.
TEST_F(DeepRenderTest, AnEscapingCentreHandsTheReferenceToTheMinibrotInView)
{
    start(64, 48, 2);
    state->params.type = Mandelbrot;
    state->params.maxIterations = 5000;
    // A minibrot of period 56 near the Misiurewicz point i, off the centre.
    const int64_t lastBit = -200;
    state->deepView = std::make_shared<DeepView>(
        DeepView{*BigReal::parse("0.0000000000000000000023782819605934782718", lastBit),
                 *BigReal::parse("1.0000000000000000000049360576390756783839", lastBit), *parseFloatExp("4e-21")});
    ASSERT_EQ(startRender(*state), 0);
    ASSERT_TRUE(waitComplete());
    const DeepRender& deep = *state->currentJob->deep;
    EXPECT_EQ(deep.main.z->size(), 5001u);
    EXPECT_NE(deep.referenceX.m, 0.0);
    EXPECT_NE(deep.referenceY.m, 0.0);
}
