// Perturbation against the double kernels where both can render, and the
// life of a deep render's reference orbits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "engine_fixture.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/kinds.h"
#include "render/simd.h"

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

// Points whose neighbourhoods show structure at every depth: the
// Misiurewicz points of z^3 + c (c = sqrt(e^(2 pi i/3) - 1)) and of z^5 + c
// (c = (e^(2 pi i/5) - 1)^(1/4)), whose orbits land on a repelling fixed
// point in two steps, and a repelling fixed point of z^4 + i.
const char* const cubicX =
    "0.34062501931660664019439424403783088897721010254912530311970263261451737734879523436309889492913997"
    "5317759460130571319972102258985648516678785020987543232005137724559654474662298990842181784879059644"
    "2109039655926024438112392387197270785544211312078231931407922255067611487612818143545275285753036705"
    "6555141991023326475371099795764604009496790493232330340412680217728020942614500905132218508760287170"
    "7297062048346881131386685911515510971378";
const char* const cubicY =
    "1.27122987841870623913561299102106497672841432822677767821367914369348079134474419691467671602826319"
    "3339698518162663843728326245038164424332898286319560664588947322396657371401530267968950691893452770"
    "0571712003809231292205368581525859863376676655240443359592661903330133245688152158896891887950070201"
    "1143388281769347849655264292702935024698684736787430199143465281134978340029260759320915470820571367"
    "1668342665852300603116544350762973267563";
const char* const quinticX =
    "0.88782619963293125207493343584964025860010057081957893650735537147182013233834496528609542358153672"
    "4549011326001728118134162736187674074650929374962179293596649650591375892622834574393941505696603654"
    "9338447560319351686211492950407398064732230569169055213267987517677204535254833411799706784648491613"
    "1286335631478297481588396527870257846861077791629866081892379136995621448940669692567028825835793414"
    "8840981467215871077153676877359141147394";
const char* const quinticY =
    "0.54406059486634087480801666343537393643455287617417513810392536889256020478908409269419158681482455"
    "5809029626227638620551285453689259138369607033128664917809213613483568210417350749279484985618079453"
    "4887738217725989203341084840870118589092424941545395022560135127787697730675045329755434185893157439"
    "2337107409826907022988075446576129046793633100746542005068413249538516122427288563819552039978223545"
    "8825678585653265771851349527439650794931";
const char* const quarticJuliaX =
    "0.18192439362229392020582111938023388157148451894147614114427781479067491509257169290192315837880749"
    "0380554449213281016354134445960025746059750917503976755122934306495752764918862507612244021441127517"
    "9652619834461063458819040887823140016576011411103802167420906922239423808802275252930123419162629726"
    "7143748568008764212817682203301964749713850998175450416960395383263307875316632977456821688538286149"
    "9138346968342502632669460699776112562928";
const char* const quarticJuliaY =
    "0.73209777575382540032144018222193065394978545596998843165347401767385770764539632424628774753213852"
    "9830056116081668955396804623735693119514620129175543487472344907287504598279491127991098669294530478"
    "7782946583782889710795849958159063636349907284589937615802028940554839769744117459185523933484807025"
    "8659438430000868084035164932487107868280281412102319811468254096021407141074049291169542133555984817"
    "1122412390001719754411416544411362224590";

// The lanes follow each pixel exactly as the scalar walk does: the same cells
// for every kind, at depths where the deltas start as doubles and where they
// start with the extended exponent.
TEST_F(DeepRenderTest, TheLanesGiveTheCellsOfTheScalarWalk)
{
    struct Case {
        FractalType type;
        int32_t exponent;
        const char* centreX;
        const char* centreY;
        const char* radius;
    };
    // i is a Misiurewicz point of z^2 + c, and on the Julia set of z^2 + i.
    const Case cases[] = {
        {Mandelbrot, 2, "0", "1", "1e-20"},
        {MandelbrotSmooth, 2, "0", "1", "3e-320"},
        {MandelbrotPower, 3, cubicX, cubicY, "1e-30"},
        {MandelbrotPower, 5, quinticX, quinticY, "1e-400"},
        {Julia, 2, "0", "1", "3e-320"},
        {JuliaSmooth, 2, "0", "1", "1e-25"},
        {JuliaPower, 4, quarticJuliaX, quarticJuliaY, "1e-300"},
    };
    start(48, 32, 3);
    state->params.maxIterations = 3000;
    state->params.seedX = 0.0;
    state->params.seedY = 1.0;
    for (const Case& c : cases) {
        state->params.type = c.type;
        state->params.exponent = c.exponent;
        const int64_t lastBit = parseFloatExp(c.radius)->e - 80;
        const DeepView view{*BigReal::parse(c.centreX, lastBit), *BigReal::parse(c.centreY, lastBit),
                            *parseFloatExp(c.radius)};
        std::vector<int32_t> scalar;
        for (RowKernels set : {RowKernels::Compiled, RowKernels::Portable, RowKernels::Sse2, RowKernels::Avx2}) {
            if (!rowKernelsSupported(set)) continue;
            useRowKernels(set);
            useDeepLanes(set != RowKernels::Compiled);
            state->deepView = std::make_shared<DeepView>(view);
            ASSERT_EQ(startRender(*state), 0);
            ASSERT_TRUE(waitComplete());
            const std::vector<int32_t> got = cells(*state->currentJob);
            if (set == RowKernels::Compiled) {
                scalar = got;
                const auto inside = std::count(got.begin(), got.end(), 0);
                const auto counts = std::set<int32_t>(got.begin(), got.end()).size();
                EXPECT_GT(counts, 8u) << "type " << c.type << ": a picture of few cells";
                EXPECT_LT(inside, static_cast<long>(got.size()) / 2) << "type " << c.type;
                continue;
            }
            EXPECT_EQ(got, scalar) << "type " << c.type << " at " << c.radius << " by " << rowKernelsName(set);
        }
    }
    useRowKernels(bestRowKernels());
    useDeepLanes(false);
}

// A centre that escapes early leaves pixels that outlive its orbit; its
// orbit stops at the first period the view resolves instead (before it
// escapes), and the pixels rebase to its start there: no nucleus search.
TEST_F(DeepRenderTest, AnEscapingCentresOrbitStopsAtThePeriodInView)
{
    start(64, 48, 2);
    state->params.type = Mandelbrot;
    state->params.maxIterations = 5000;
    // Near a minibrot of period 56 by the Misiurewicz point i, off the centre.
    const int64_t lastBit = -200;
    state->deepView = std::make_shared<DeepView>(
        DeepView{*BigReal::parse("0.0000000000000000000023782819605934782718", lastBit),
                 *BigReal::parse("1.0000000000000000000049360576390756783839", lastBit), *parseFloatExp("4e-21")});
    ASSERT_EQ(startRender(*state), 0);
    ASSERT_TRUE(waitComplete());
    const DeepRender& deep = *state->currentJob->deep;
    EXPECT_GT(deep.main.period, 0);
    EXPECT_EQ(deep.main.z->size(), static_cast<std::size_t>(deep.main.period) + 1);
    EXPECT_EQ(deep.referenceX.m, 0.0);
    EXPECT_EQ(deep.referenceY.m, 0.0);
    // What it keeps is its period's, not the room reserved for the full
    // length: 16 bytes a step for the orbit, at most 16 for the tables.
    EXPECT_EQ(deep.main.z->capacity(), deep.main.z->size());
    std::size_t tableBytes = 0;
    for (const auto& level : deep.main.narrow) tableBytes += level.capacity() * sizeof(level[0]);
    for (const auto& level : deep.main.wide) tableBytes += level.capacity() * sizeof(level[0]);
    for (const auto& level : deep.main.narrowTail) tableBytes += level.capacity() * sizeof(level[0]);
    for (const auto& level : deep.main.wideTail) tableBytes += level.capacity() * sizeof(level[0]);
    EXPECT_FALSE(deep.main.narrowTail.empty() && deep.main.wideTail.empty());
    EXPECT_LE(tableBytes, 16 * deep.main.z->size());
    const std::vector<int32_t> got = cells(*state->currentJob);
    EXPECT_GT(std::set<int32_t>(got.begin(), got.end()).size(), 20u);
}

// The orbit stopped at a period and the orbit of full length describe the
// same pixels: the counts must agree but for the odd pixel, in minibrots
// (their insides by the cycle test and by the count), about Misiurewicz
// points, in doubles and with the extended exponent, for Julia sets too.
TEST_F(DeepRenderTest, ThePeriodStopGivesTheCountsOfTheFullOrbit)
{
    struct Case {
        FractalType type;
        int32_t exponent;
        const char* centreX;
        const char* centreY;
        const char* radius;
        int32_t periodic;
        double seedX = 0.0;
        double seedY = 1.0;
    };
    const Case cases[] = {
        {Mandelbrot, 2, "0.0000000000000000000023782819605934782718", "1.0000000000000000000049360576390756783839",
         "4e-21", 1},
        {Mandelbrot, 2, "0.00000000000000000000037828196059347827180514000805550408309919623025806375",
         "1.00000000000000000000393605763907567838393563302207617185748854850597460804", "3e-42", 1},
        {Mandelbrot, 2, "0.00000000000000000000037828196059347827180514000805550408309919623025806375",
         "1.00000000000000000000393605763907567838393563302207617185748854850597460804", "3e-42", 0},
        {MandelbrotSmooth, 2, "0", "1", "3e-320", 1},
        {MandelbrotPower, 3, cubicX, cubicY, "1e-30", 1},
        {Julia, 2, "0", "1", "1e-25", 1},
        {JuliaSmooth, 2, "0", "1", "3e-320", 1},
        // The basilica's orbit of 0 is 0, -1, 0: an exact period.
        {Julia, 2, "-0.61803398874989484820458683436563811772030917980576286213544862", "0", "1e-40", 1, -1.0, 0.0},
    };
    start(48, 36, 3);
    state->params.maxIterations = 6000;
    for (const Case& c : cases) {
        state->params.type = c.type;
        state->params.exponent = c.exponent;
        state->params.periodicityCheck = c.periodic;
        state->params.seedX = c.seedX;
        state->params.seedY = c.seedY;
        const int64_t lastBit = parseFloatExp(c.radius)->e - 96;
        const DeepView view{*BigReal::parse(c.centreX, lastBit), *BigReal::parse(c.centreY, lastBit),
                            *parseFloatExp(c.radius)};
        std::vector<int32_t> full;
        for (const bool stop : {false, true}) {
            useDeepPeriodStop(stop);
            state->deepView = std::make_shared<DeepView>(view);
            ASSERT_EQ(startRender(*state), 0);
            ASSERT_TRUE(waitComplete());
            const DeepRender& deep = *state->currentJob->deep;
            const std::vector<int32_t> got = cells(*state->currentJob);
            if (!stop) {
                EXPECT_EQ(deep.main.period + deep.start.period, 0);
                full = got;
                continue;
            }
            EXPECT_GT(deep.main.period + deep.start.period, 0) << "type " << c.type << " at " << c.radius;
            if (deep.main.period > 0) {
                EXPECT_EQ(deep.main.z->size(), static_cast<std::size_t>(deep.main.period) + 1);
            }
            if (deep.start.period > 0) {
                EXPECT_EQ(deep.start.z->size(), static_cast<std::size_t>(deep.start.period) + 1);
            }
            int same = 0;
            int near = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                same += got[i] == full[i];
                near += (got[i] == 0) == (full[i] == 0) && std::abs(got[i] - full[i]) <= cellScale;
            }
            const auto count = static_cast<int>(got.size());
            EXPECT_GE(same * 100, count * 99) << "type " << c.type << " at " << c.radius << ": " << count - same;
            EXPECT_EQ(near, count) << "type " << c.type << " at " << c.radius;
            EXPECT_GT(std::set<int32_t>(got.begin(), got.end()).size(), 8u) << "type " << c.type;
        }
    }
    useDeepPeriodStop(true);
}

// The cells about a deep minibrot, whose pixels take the short skips of its
// periodic orbit's end once a period: the same bits on every platform and
// compiler (the Windows build runs this too).
TEST_F(DeepRenderTest, TheCellsAboutADeepMinibrotStayPut)
{
    start(48, 36, 3);
    state->params.type = MandelbrotSmooth;
    state->params.maxIterations = 20000;
    // The nucleus of a minibrot of period 64 about 1e-61 across.
    const int64_t lastBit = -300;
    state->deepView = std::make_shared<DeepView>(DeepView{
        *BigReal::parse("-0.2281554936539618192145720140992222378700248770085163700925052594943300174", lastBit),
        *BigReal::parse("1.1151425080399373597457646363146006478802928863865159166875575862794286934", lastBit),
        *parseFloatExp("1e-61")});
    ASSERT_EQ(startRender(*state), 0);
    ASSERT_TRUE(waitComplete());
    ASSERT_GT(state->currentJob->deep->main.period, 0);
    const std::vector<int32_t> got = cells(*state->currentJob);
    EXPECT_GT(std::set<int32_t>(got.begin(), got.end()).size(), 100u);
    uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the cells' bytes
    for (const int32_t cell : got) {
        for (int32_t b = 0; b < 4; ++b) {
            hash ^= (static_cast<uint32_t>(cell) >> (8 * b)) & 0xffu;
            hash *= 0x100000001b3ull;
        }
    }
    EXPECT_EQ(hash, 0xd9e253793fdad24eull) << std::hex << "0x" << hash;
}

// Inside a minibrot the pixels come back to their last rebase every period:
// the cycle test takes them as inside, as the full count does, in the lanes
// as in the scalar walk.
TEST_F(DeepRenderTest, TheCycleTestFindsTheInsideOfADeepMinibrot)
{
    start(48, 36, 3);
    state->params.type = Mandelbrot;
    state->params.maxIterations = 20000;
    // The nucleus of a minibrot of period 56 about 1e-41 across.
    const int64_t lastBit = -250;
    const DeepView view{
        *BigReal::parse("0.00000000000000000000037828196059347827180514000805550408309919623025806375", lastBit),
        *BigReal::parse("1.00000000000000000000393605763907567838393563302207617185748854850597460804", lastBit),
        *parseFloatExp("3e-42")};
    std::vector<int32_t> counted;
    for (const int32_t periodic : {0, 1}) {
        for (RowKernels set : {RowKernels::Compiled, RowKernels::Avx2, RowKernels::Sse2}) {
            if (!rowKernelsSupported(set)) continue;
            useRowKernels(set);
            useDeepLanes(set != RowKernels::Compiled);
            state->params.periodicityCheck = periodic;
            state->deepView = std::make_shared<DeepView>(view);
            ASSERT_EQ(startRender(*state), 0);
            ASSERT_TRUE(waitComplete());
            const std::vector<int32_t> got = cells(*state->currentJob);
            if (counted.empty()) {
                counted = got;
                EXPECT_GT(std::count(got.begin(), got.end(), 0), static_cast<long>(got.size()) / 4);
                EXPECT_LT(std::count(got.begin(), got.end(), 0), static_cast<long>(got.size()));
                continue;
            }
            EXPECT_EQ(got, counted) << "cycle test " << periodic << " by " << rowKernelsName(set);
        }
    }
    useRowKernels(bestRowKernels());
    useDeepLanes(false);
}

// Ten thousand decades down, about the Misiurewicz point i: its pixel stays
// (its orbit is exact), and the others escape after the many thousands of
// iterations it takes to leave its neighbourhood.
TEST_F(DeepRenderTest, TenThousandDecadesDownThePictureStillShowsItsPoint)
{
    start(24, 16, 3);
    state->params.type = Mandelbrot;
    state->params.maxIterations = 40000;
    state->deepView = std::make_shared<DeepView>(
        DeepView{BigReal::fromDouble(0.0), BigReal::fromDouble(1.0), *parseFloatExp("1e-10000")});
    ASSERT_EQ(startRender(*state), 0);
    ASSERT_TRUE(waitComplete());
    const std::vector<int32_t> got = cells(*state->currentJob);
    EXPECT_EQ(got[8 * 24 + 12], 0);  // the pixel on i
    const auto counts = std::set<int32_t>(got.begin(), got.end());
    EXPECT_GT(counts.size(), 10u);
    EXPECT_GT(*counts.rbegin(), 20000 * cellScale);
}

// What a deep render reserves for its references, at the depths that keep
// both kinds of tables: at most 32 bytes an iteration, 64 for the Julia
// kinds with their two orbits, and so within 4 GiB at the kind's limit.
TEST(DeepReferenceMemory, StaysWithinItsBytesPerIteration)
{
    struct Kind {
        FractalType type;
        int32_t exponent;
    };
    constexpr int32_t iterations = 1 << 20;
    for (const Kind kind : {Kind{Mandelbrot, 0}, Kind{MandelbrotSmooth, 0}, Kind{MandelbrotPower, 6}, Kind{Julia, 0},
                            Kind{JuliaSmooth, 0}, Kind{JuliaPower, 6}}) {
        for (const char* radius : {"1e-50", "1e-300", "1e-1000"}) {
            SCOPED_TRACE(std::string("kind ") + std::to_string(kind.type) + " at " + radius);
            FractalParams params;
            params.type = kind.type;
            params.exponent = kind.exponent;
            params.maxIterations = iterations;
            const DeepView view{BigReal::fromDouble(-1.25), BigReal::fromDouble(0.125), *parseFloatExp(radius)};
            const auto deep = makeDeepRender(params, view, 640, 480, nullptr);
            ASSERT_TRUE(deep);
            const bool julia = kind.type == Julia || kind.type == JuliaSmooth || kind.type == JuliaPower;
            const int64_t perIteration = julia ? 64 : 32;
            EXPECT_EQ(deepIterationLimit(params), julia ? deepMaxIterations / 2 : deepMaxIterations);
            EXPECT_LE(deep->reservedBytes, perIteration * (iterations + 1));
            // The orbits themselves are all but the tables.
            EXPECT_GE(deep->reservedBytes, (julia ? 32 : 16) * static_cast<int64_t>(iterations + 1));
            EXPECT_LE(perIteration * deepIterationLimit(params), int64_t{4} << 30);
        }
    }
}

// A kind's row at depth agrees with the kind: its pixels start alike, its
// power is the exponent where the kind has one, and it renders at depth
// exactly for the powers its maps take.
TEST(DeepKinds, EachRowAgreesWithItsKind)
{
    for (int32_t type = 0; type < fractalKindCount(); ++type) {
        SCOPED_TRACE("kind " + std::to_string(type));
        const FractalKind& kind = *fractalKind(type);
        FractalParams params;
        params.type = static_cast<FractalType>(type);
        if (kind.deep == nullptr) {
            EXPECT_FALSE(rendersDeep(params));
            continue;
        }
        EXPECT_EQ(kind.deep->julia, kind.pixelIsZ0);
        EXPECT_EQ(kind.deep->powerIsExponent, kind.usesExponent);
        for (int32_t exponent = 0; exponent <= 8; ++exponent) {
            params.exponent = exponent;
            EXPECT_EQ(rendersDeep(params), !kind.usesExponent || (exponent >= 2 && exponent <= 6)) << exponent;
        }
    }
}
