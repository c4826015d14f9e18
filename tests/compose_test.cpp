#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "app/options.h"
#include "app/startup.h"
#include "base/clock.h"
#include "colour/gradient.h"
#include "colour/map_cells.h"
#include "render/state.h"
#include "view/compose.h"

namespace {

// A state without workers: the test plays the worker by setting rowsRendered.
class Compose : public testing::Test {
protected:
    FractalState s;
    std::vector<uint32_t> frame;

    void SetUp() override
    {
        s.threadCount = 1;
        s.width = 640;
        s.height = 480;
        s.intensity = 1.0f;
        s.cycleStep = 8;
        s.zoomAnimationMode = OneSecondZoomAnimation;
        s.currentJob = std::make_unique<RenderJob>();
        s.previousJob = std::make_unique<RenderJob>();
        s.animationJob = std::make_unique<RenderJob>();
        allocateCells(*s.currentJob, 640, 480);
        for (int32_t i = 0; i < 640 * 480; ++i)
            s.currentJob->cells[i] = static_cast<int32_t>((int64_t{i} * 7919) % 5000) - 300;
        loadPalette(0, s);
        frame.assign(640 * 480, 0xDEADBEEFu);
    }

    uint32_t colourOf(int32_t cell, int32_t offset) const
    {
        if (cell <= 0) return 0;
        const int64_t size = s.gradient.tableSize;
        return s.gradient.table[static_cast<std::size_t>(((offset + int64_t{cell}) % size + size) % size)];
    }

    int32_t compose() { return composeFrame(s, frame.data()); }
};

TEST_F(Compose, ProgressiveRowsFromTheTop)
{
    s.rowsRendered = 37;
    EXPECT_EQ(compose(), 1);
    EXPECT_EQ(s.rowsComposed, 37);
    for (int32_t row = 0; row < 480; ++row) {
        const bool mapped = row >= 443;  // job rows 479 down to 443: screen lines 0 to 36
        const std::size_t at = static_cast<std::size_t>(row) * 640;
        for (int32_t i = 0; i < 640; i += 37)
            ASSERT_EQ(frame[at + i], mapped ? colourOf(s.currentJob->cells[at + i], 0) : 0xDEADBEEFu) << row;
    }
    EXPECT_EQ(compose(), 0);
    s.rowsRendered = 480;
    EXPECT_EQ(compose(), 1);
    EXPECT_EQ(s.rowsComposed, 480);
    EXPECT_EQ(compose(), 0);
}

TEST_F(Compose, CyclingReturnsToTheStartAfterOneCycle)
{
    s.rowsRendered = 480;
    ASSERT_EQ(compose(), 1);
    const std::vector<uint32_t> start = frame;
    s.colourCycling = 1;
    EXPECT_EQ(compose(), 0);  // nothing left to map; the offset moves on
    EXPECT_EQ(s.colourOffset, 8);
    EXPECT_EQ(s.rowsComposed, 0);
    for (int i = 1; i < 200; ++i) {
        ASSERT_EQ(compose(), 1);
        EXPECT_EQ(s.rowsComposed, 0);
    }
    EXPECT_EQ(s.colourOffset, 1600);
    EXPECT_NE(frame, start);
    EXPECT_EQ(compose(), 1);  // mapped with offset 1600: the starting colours
    EXPECT_EQ(frame, start);

    // No cycling before the last row is counted.
    s.colourOffset = 0;
    s.rowsComposed = 0;
    s.rowsRendered = 100;
    EXPECT_EQ(compose(), 1);
    EXPECT_EQ(s.colourOffset, 0);
    EXPECT_EQ(s.rowsComposed, 100);
}

TEST_F(Compose, IntensityScalesBeforeTheLookup)
{
    const int32_t cells[] = {33, 16, 3, 0, -5};
    uint32_t pixels[5];
    mapCellsScaled(5, cells, pixels, s.gradient, 40, 0.5f);
    EXPECT_EQ(pixels[0], colourOf(16, 40));  // 16.5 truncated: the colour of an unscaled 16
    EXPECT_EQ(pixels[1], colourOf(8, 40));
    EXPECT_EQ(pixels[3], 0u);
    EXPECT_EQ(pixels[4], 0u);
    mapCellsScaled(5, cells, pixels, s.gradient, 1650, 0.25f);
    EXPECT_EQ(pixels[2], s.gradient.table[50]);  // 0.75 truncates to 0: not black
    for (float intensity : {0.0f, -3.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()}) {
        mapCellsScaled(5, cells, pixels, s.gradient, 7, intensity);
        EXPECT_EQ(pixels[3], 0u);
        EXPECT_EQ(pixels[4], 0u);
    }

    // Scaling by exactly 1 is the unscaled mapping.
    std::vector<uint32_t> plain(640), scaled(640);
    mapCells(640, s.currentJob->cells, s.gradient, plain.data(), 12345);
    mapCellsScaled(640, s.currentJob->cells, scaled.data(), s.gradient, 12345, 1.0f);
    EXPECT_EQ(plain, scaled);

    s.intensity = 2.0f;
    s.rowsRendered = 480;
    ASSERT_EQ(compose(), 1);
    EXPECT_EQ(frame[0], colourOf(s.currentJob->cells[0] * 2, 0));
}

// Offsets and products far outside 0 ... 2^31 - 1 still land in the table,
// at the entry of the exact sum modulo the table size.
TEST_F(Compose, TableIndexStaysInRangeForAnyOffsetAndIntensity)
{
    const int32_t size = s.gradient.tableSize;
    std::mt19937 random(5);
    const int32_t offsets[] = {0, 1, -1, -1599, INT32_MAX, INT32_MIN, 2000000000, -2000000000};
    const float intensities[] = {1.0f, 3.0f, 1e9f, 1e30f, 3.4e38f, -7.5f, 1e-9f};
    for (int32_t offset : offsets) {
        for (float intensity : intensities) {
            for (int i = 0; i < 200; ++i) {
                const int32_t v = static_cast<int32_t>(random() >> 1) | 1;
                uint32_t pixel = 1;
                mapCellsScaled(1, &v, &pixel, s.gradient, offset, intensity);
                const double product = std::trunc(static_cast<double>(v) * static_cast<double>(intensity));
                const double reduced = std::fmod(product, size) + static_cast<double>(offset % size);
                const auto index = static_cast<std::size_t>(std::fmod(std::fmod(reduced, size) + size, size));
                ASSERT_EQ(pixel, s.gradient.table[index]) << offset << " " << intensity << " " << v;
                if (intensity == 1.0f) {
                    mapCells(1, &v, s.gradient, &pixel, offset);
                    ASSERT_EQ(pixel, s.gradient.table[index]);
                }
            }
        }
    }
    // Cycling keeps going past the 32-bit range of the offset.
    s.colourCycling = 1;
    s.cycleStep = INT32_MAX;
    s.rowsRendered = 480;
    for (int i = 0; i < 5; ++i) compose();
    const int64_t expected = (int64_t{INT32_MAX} * 5) % size;
    EXPECT_EQ(((s.colourOffset % size) + size) % size, expected);
}

uint32_t fakeNow = 0;
uint32_t fakeTicks()
{
    return fakeNow;
}

TEST_F(Compose, EndOfOneSecondAnimationMapsTheWholeJob)
{
    setTickSource(fakeTicks);
    s.animationClock = 10000;
    fakeNow = 11000;  // the second has passed
    s.rowsRendered = 480;
    EXPECT_EQ(compose(), 1);
    EXPECT_EQ(s.rowsComposed, 480);
    EXPECT_EQ(s.animationClock, 0u);
    for (std::size_t i = 0; i < frame.size(); i += 101) ASSERT_EQ(frame[i], colourOf(s.currentJob->cells[i], 0));
    EXPECT_EQ(compose(), 0);

    // Part-way through the render, rows below the counted ones show the
    // pre-filled picture and are composed again as they arrive. They are
    // made again from the picture before, which no worker writes: here the
    // job was filled from a picture of the same geometry, then rows
    // not yet counted changed, as a worker's row would.
    RenderJob& previous = *s.previousJob;
    allocateCells(previous, 640, 480);
    std::copy(s.currentJob->cells, s.currentJob->cells + 640 * 480, previous.cells);
    setupJob(previous, s.params, -0.7, 0.0, 1.5);
    setupJob(*s.currentJob, s.params, -0.7, 0.0, 1.5);
    s.currentJob->prefilled = true;
    for (int32_t i = 0; i < 640; ++i) s.currentJob->cells[i] = 16;
    s.animationClock = 10000;
    s.rowsRendered = 120;
    frame.assign(frame.size(), 0xDEADBEEFu);
    EXPECT_EQ(compose(), 1);
    EXPECT_EQ(s.rowsComposed, 120);
    for (std::size_t i = 0; i < frame.size(); i += 101) {
        const bool counted = i >= std::size_t{360} * 640;
        ASSERT_EQ(frame[i], colourOf((counted ? s.currentJob : s.previousJob)->cells[i], 0)) << i;
    }
    EXPECT_NE(frame[0], colourOf(16, 0));
    setTickSource(nullptr);
}

}  // namespace
