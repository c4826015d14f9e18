/*
 * Checks pictures rendered in bands of rows, and supersampled stills, against the same picture in
 * one piece or a reference picture. A plan gives the sample size and the rows of a band; a state
 * only one band high renders the bands in turn, and their samples are averaged into output lines.
 * Cells are stored bottom row first while still lines arrive top line first, so the reference is
 * turned round before comparing. Pictures must match exactly, not nearly. The last two tests cover
 * the averaging in linear light and the size limits without rendering.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/options.h"
#include "colour/gradient.h"
#include "engine_fixture.h"
#include "reference.h"
#include "render/job.h"
#include "render/simd.h"
#include "render/workers.h"
#include "tools/stills.h"
#include "view/compose.h"

namespace {

// One view and the band height it is cut into. The sizes count output pixels: with N samples a
// side, a band has N * bandRows sample rows.
struct BandCase {
    const char* name;
    int32_t width, height, bandRows;
    int32_t type;
    double centreX, centreY, radius;
    int32_t maxIterations = 300;
};

// Views off the axis and odd heights, where the rows' y doubles depend on
// how they are formed (a band with its own origin has rows an ulp off, which
// the last case shows); band heights that do not divide the height.
const BandCase bandCases[] = {
    {"Mandelbrot, deep", 37, 23, 5, 1, -0.743643887037151, 0.131825904205330, 1e-5},
    {"smooth Mandelbrot", 40, 17, 4, 2, -0.7, 0.3, 1.3},
    {"Julia", 29, 31, 7, 4, 0.1, -0.2, 0.9},
    {"Newton", 33, 19, 6, 7, 0.3, 0.7, 0.6},
    {"one row a band", 21, 9, 1, 2, -0.1, 0.9, 0.1},
    // Pixels a few ulps apart, where a y one ulp off changes the cells.
    {"smooth Mandelbrot, a few ulps a pixel", 31, 29, 7, 2, 0.0, 1.0, 4e-15, 3000},
};

void setCase(FractalState& state, const BandCase& c)
{
    state.params.type = static_cast<FractalType>(c.type);
    state.params.seedX = -0.8;
    state.params.seedY = 0.156;
    state.params.maxIterations = c.maxIterations;
    state.centreX = c.centreX;
    state.centreY = c.centreY;
    state.radius = c.radius;
}

class Bands : public EngineTest {};

TEST_F(Bands, BandsAreTheRowsOfTheWholePicture)
{
    // Each kernel draws its own whole picture, and its bands are compared with that one.
    for (const RowKernels kernels : {RowKernels::Compiled, RowKernels::Avx2}) {
        useRowKernels(kernels);
        for (const BandCase& c : bandCases) {
            SCOPED_TRACE(c.name);
            start(c.width, c.height, 4);
            setCase(*state, c);
            startRender(*state);
            ASSERT_TRUE(waitComplete());
            const std::vector<int32_t> whole = cells(*state->currentJob);
            TearDown();

            // This state is only one band high; the height of the whole picture reaches the render
            // through RowBand.
            start(c.width, c.bandRows, 4);
            setCase(*state, c);
            std::vector<int32_t> banded(whole.size());
            // 23 rows in bands of 5 start at 0, 5, 10, 15 and 20, and the last band has only 3
            // rows.
            for (int32_t first = 0; first < c.height; first += c.bandRows) {
                startBandRender(*state, RowBand{first, c.height}, std::min(c.bandRows, c.height - first));
                ASSERT_TRUE(waitComplete());
                const std::vector<int32_t> band = cells(*state->currentJob);
                std::copy(band.begin(), band.end(), banded.begin() + static_cast<std::ptrdiff_t>(first) * c.width);
            }
            EXPECT_EQ(banded, whole);
            TearDown();
        }
    }
    // The kernel choice outlasts the test, so the best one is put back for the tests that follow.
    useRowKernels(bestRowKernels());
}

// The colours of a reference picture, top line first.
std::vector<uint32_t> referenceColours(const FractalState& colours, const BandCase& c, int32_t width, int32_t height)
{
    FractalParams p;
    p.type = static_cast<FractalType>(c.type);
    p.seedX = -0.8;
    p.seedY = 0.156;
    p.maxIterations = c.maxIterations;
    p.bailout = 4.0;
    p.periodicityCheck = 1;
    std::vector<int32_t> cells;
    referencePicture(p, width, height, c.centreX, c.centreY, c.radius, cells);
    std::vector<uint32_t> lines(cells.size());
    for (int32_t line = 0; line < height; ++line)
        mapCellsFor(colours, width, cells.data() + static_cast<std::size_t>(height - 1 - line) * width,
                    lines.data() + static_cast<std::size_t>(line) * width);
    return lines;
}

// The lines renderStill hands on for this plan of a case.
std::vector<uint32_t> stillLines(FractalState& state, const StillPlan& plan)
{
    std::vector<uint32_t> lines;
    // The first function waits for a band by polling the rows published so far; the second takes
    // one finished output line of plan.width pixels and appends a copy, so lines ends up in the
    // order of delivery.
    const bool done = renderStill(
        state, plan,
        [](const FractalState& band, int32_t) {
            while (publishedRows(band) < band.height) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](const uint32_t* pixels) {
            lines.insert(lines.end(), pixels, pixels + plan.width);
            return true;
        });
    EXPECT_TRUE(done);
    return lines;
}

TEST_F(Bands, StillsInBandsAreThePictureAndItsSamplesAveraged)
{
    for (const BandCase& c : bandCases) {
        for (const int32_t n : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + " N " + std::to_string(n));
            // The last argument is the number of sample cells a band may hold. For 37 wide, N 2
            // and 5 rows it is 740; a sample row has 74 cells, so the band gets 10 rows, which is
            // N * bandRows.
            const StillPlan plan = bandPlan(c.width, c.height, n, int64_t{c.width} * n * n * c.bandRows);
            ASSERT_EQ(plan.bandRows, n * c.bandRows);
            start(plan.sampleWidth, plan.bandRows, 4);
            setCase(*state, c);
            loadPalette(3, *state);
            const std::vector<uint32_t> lines = stillLines(*state, plan);
            const std::vector<uint32_t> samples = referenceColours(*state, c, plan.sampleWidth, plan.sampleHeight);
            std::vector<uint32_t> expected(static_cast<std::size_t>(c.width) * c.height);
            for (int32_t line = 0; line < c.height; ++line) {
                std::vector<const uint32_t*> rows;
                for (int32_t s = 0; s < n; ++s)
                    rows.push_back(samples.data() + static_cast<std::size_t>(line * n + s) * plan.sampleWidth);
                averageSamples(rows.data(), n, c.width, expected.data() + static_cast<std::size_t>(line) * c.width);
            }
            EXPECT_EQ(lines, expected);
            // With one sample a pixel the averaging must hand the colours through unchanged.
            if (n == 1) {
                EXPECT_EQ(lines, samples);
            }
            TearDown();
        }
    }
}

// The still of a deep view in bands of a state smaller than the picture: the
// deep view is made for the sample picture, and every band keeps it.
TEST_F(Bands, DeepStillsInBandsAreTheStillInOnePiece)
{
    const std::string line = "-t 2 -i 1000 -x 0 -y 1 -r 1e-20";
    const auto still = [&](const StillPlan& plan) {
        start(plan.sampleWidth, plan.bandRows, 4);
        scanPass2(line, *state);
        resetStartOptions();
        // The size passed is that of the sample picture, not of the state, which in the banded run
        // is 6 rows high instead of 32.
        EXPECT_TRUE(takeDeepView(*state, scanViewTexts(line), plan.sampleWidth, plan.sampleHeight).empty());
        EXPECT_TRUE(state->deepView);
        loadPalette(3, *state);
        // A plan in one piece expects its render to be running already; bands are started by
        // renderStill itself.
        if (plan.onePiece()) startRender(*state);
        std::vector<uint32_t> lines = stillLines(*state, plan);
        EXPECT_TRUE(state->deepView);
        TearDown();
        return lines;
    };
    // The samples are 48 x 32 = 1536 cells, far below the limit of 1048576, so this plan is one
    // piece.
    const std::vector<uint32_t> whole = still(bandPlan(24, 16, 2, int64_t{1} << 20));
    // Room for 6 sample rows of 48: five full bands and one of 2 rows.
    const std::vector<uint32_t> banded = still(bandPlan(24, 16, 2, 48 * 6));
    EXPECT_EQ(banded, whole);
    // A picture of one colour would match whatever the bands did, so the view must show some
    // variety.
    EXPECT_GT(std::set<uint32_t>(whole.begin(), whole.end()).size(), 10u);
}

TEST_F(Bands, AFlatRegionSupersampledIsThePlainPicture)
{
    // Every point escapes at the first step: one cell value, one colour.
    const BandCase flat{"flat", 13, 7, 7, 1, 10.0, 10.0, 0.5};
    std::vector<uint32_t> plain;
    for (const int32_t n : {1, 2, 5, 8}) {
        SCOPED_TRACE(n);
        // Bands of 3 output lines, so the 7 lines are cut into 3, 3 and 1.
        const StillPlan plan = bandPlan(flat.width, flat.height, n, int64_t{flat.width} * n * n * 3);
        start(plan.sampleWidth, plan.bandRows, 2);
        setCase(*state, flat);
        loadPalette(1, *state);
        const std::vector<uint32_t> lines = stillLines(*state, plan);
        // N 1 has to stay first in the list: its picture is what the others are compared with.
        if (n == 1) plain = lines;
        EXPECT_EQ(lines, plain);
        TearDown();
    }
    ASSERT_FALSE(plain.empty());
    // Pictures left at 0 throughout would also be equal; this rules them out.
    EXPECT_NE(plain[0], 0u);
}

TEST(LinearLight, EvenMeansGiveTheirCodeAndMixturesAreAveragedInLinearLight)
{
    // N * N equal samples add up to N * N times one linear value and must give back the code they
    // came from.
    for (uint32_t code = 0; code < 256; ++code)
        for (uint32_t n = 1; n <= maxSupersample; ++n)
            ASSERT_EQ(srgbOfLinearSum(uint64_t{linearOfSrgb(code)} * n * n, n * n), code) << n;
    for (uint32_t code = 1; code < 256; ++code) {
        // Strictly rising, so no two codes share a linear value and the way back stays
        // unambiguous.
        ASSERT_GT(linearOfSrgb(code), linearOfSrgb(code - 1));
        // Within a unit of the curve itself.
        const double s = code / 255.0;
        // The sRGB curve, a straight line up to 0.04045 and a power above it; linear 1.0 is stored
        // as 16777216.
        const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        EXPECT_NEAR(linearOfSrgb(code), linear * 16777216.0, 1.0);
    }
    // A quarter of white is linear 0.25: sRGB 137, where averaging the codes
    // would give 64.
    const uint32_t white = 0xffffff, black = 0;
    const uint32_t top[2] = {white, black}, bottom[2] = {black, black};
    // A row holds N samples for each output pixel, here two for the single pixel.
    const uint32_t* rows[2] = {top, bottom};
    uint32_t pixel = 0;
    averageSamples(rows, 2, 1, &pixel);
    EXPECT_EQ(pixel, 0x898989u);
    // Channels apart: red 255 of a quarter, green 0, blue of all four.
    const uint32_t a[2] = {0xff0040, 0x000040}, b[2] = {0x000040, 0x000040};
    const uint32_t* mixed[2] = {a, b};
    averageSamples(mixed, 2, 1, &pixel);
    // Red is 255 in one sample of four and gives 0x89 as above; blue is 0x40 in all four and stays
    // 0x40.
    EXPECT_EQ(pixel, 0x890040u);
}

TEST(StillSizes, LimitsAndBands)
{
    struct Case {
        int32_t width, height, samples;
        bool possible;
        int32_t bandRows;  // of the plan, when possible
    };
    // 65536 x 256 fills a band with 16777216 cells. For 16000 samples a row that leaves 1048 rows,
    // as 1049 would need 16784000. At N 8, 262144 wide just fits the 8 rows of one output line;
    // 262145 would need 16777280 cells and is refused.
    const Case cases[] = {
        {640, 480, 1, true, 480},     {8000, 6000, 1, true, 6000}, {8000, 6000, 2, true, 1048},
        {40000, 30000, 1, true, 419}, {16385, 1, 1, true, 1},      {1000000, 1, 1, true, 1},
        {640, 480, 8, true, 3840},    {262144, 3, 8, true, 8},     {262145, 3, 8, false, 0},
        {1000001, 1, 1, false, 0},    {1, 1000001, 1, false, 0},   {65536, 65537, 1, false, 0},
        {65536, 65536, 1, true, 256}, {0, 10, 1, false, 0},        {10, -1, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " N " + std::to_string(c.samples));
        EXPECT_EQ(stillSizeProblem(c.width, c.height, c.samples).empty(), c.possible);
        if (!c.possible) continue;
        const StillPlan plan = planStill(c.width, c.height, c.samples);
        EXPECT_EQ(plan.bandRows, c.bandRows);
        // A band holds whole output lines, so that the N sample rows averaged into one line are
        // never split between two bands.
        EXPECT_EQ(plan.bandRows % c.samples, 0);
        // The band limit does not bind a plan in one piece: 8000 x 6000 is 48000000 cells and is
        // still drawn at once.
        if (!plan.onePiece()) {
            EXPECT_LE(int64_t{plan.sampleWidth} * plan.bandRows, maxBandCells);
        }
    }
}

}  // namespace
