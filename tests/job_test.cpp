#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

#include "render/job.h"

namespace {

struct SizedJob : RenderJob {
    SizedJob(int32_t w, int32_t h) { allocateCells(*this, w, h); }
};

TEST(SetupJob, DefaultViewGeometry)
{
    SizedJob job(640, 480);
    FractalParams params;
    params.type = MandelbrotSmooth;
    params.formula.push_back({'z', 0, 0});
    setupJob(job, params, -0.7, 0.0, 1.5);
    EXPECT_EQ(job.step, 0.00625);
    EXPECT_EQ(job.originX, -2.7);
    EXPECT_EQ(job.originY, -1.5);
    EXPECT_EQ(job.params.type, 2);
    ASSERT_EQ(job.params.formula.size(), 1u);
    EXPECT_EQ(job.width, 640);  // size untouched

    // Row 479 is computed once per row as origin + r * step; the columns
    // accumulate step by addition.
    EXPECT_EQ(job.originY + 479 * job.step, 1.4937500000000004);
    double x = job.originX;
    for (int i = 0; i < 320; ++i) {
        if (i == 100) {
            EXPECT_EQ(x, -2.0749999999999913);
        }
        x += job.step;
    }
    EXPECT_EQ(x, -0.6999999999999772);
    EXPECT_EQ(job.originX + 320 * job.step, -0.7000000000000002);
}

TEST(ResampleJob, HalfStepTakesEachSourceColumnTwice)
{
    SizedJob source(8, 1);
    for (int i = 0; i < 8; ++i) source.cells[i] = 100 + i;
    source.originX = 0.0;
    source.originY = 0.0;
    source.step = 1.0;
    SizedJob destination(8, 1);
    destination.originX = 0.0;
    destination.originY = 0.0;
    destination.step = 0.5;
    resampleJob(destination, source);
    const std::vector<int32_t> expected = {100, 101, 101, 102, 102, 103, 103, 104};
    EXPECT_EQ(std::vector<int32_t>(destination.cells, destination.cells + 8), expected);
}

TEST(ResampleJob, TruncationTowardZeroAndOutsideCells)
{
    struct Case {
        double offset;  // destination origin minus source origin, in source steps
        int32_t first;  // expected cell of destination column 0 (0 = outside)
    };
    // A coordinate of -1.2 still selects index 0; -1.5 lies outside.
    const Case cases[] = {{-1.2, 7}, {-1.5, 0}, {-1.4999, 7}, {0.49, 7}, {0.5, 8}, {2.6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SizedJob source(3, 1);
        source.cells[0] = 7;
        source.cells[1] = 8;
        source.cells[2] = 9;
        source.step = 1.0;
        SizedJob destination(1, 1);
        destination.step = 1.0;
        destination.originX = c.offset;
        resampleJob(destination, source);
        EXPECT_EQ(destination.cells[0], c.first);
    }
}

TEST(ResampleJob, SameGeometryCopiesAndEmptySourceGivesZeros)
{
    SizedJob source(5, 3);
    for (int i = 0; i < 15; ++i) source.cells[i] = i * 37 - 200;
    source.originX = -0.3;
    source.originY = 0.7;
    source.step = 0.01;
    SizedJob destination(5, 3);
    destination.originX = source.originX;
    destination.originY = source.originY;
    destination.step = source.step;
    resampleJob(destination, source);
    EXPECT_EQ(std::vector<int32_t>(destination.cells, destination.cells + 15),
              std::vector<int32_t>(source.cells, source.cells + 15));

    // A source of step 0 (a view that collapsed) lies outside everywhere.
    source.step = 0.0;
    resampleJob(destination, source);
    EXPECT_EQ(std::vector<int32_t>(destination.cells, destination.cells + 15), std::vector<int32_t>(15, 0));
}

// A source without columns or without rows has no cell to give, even where
// a coordinate just left of 0 truncates to index 0.
TEST(ResampleJob, ASourceWithoutCellsGivesZeros)
{
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}}) {
        SizedJob source(w, h);
        source.step = 1.0;
        SizedJob destination(4, 2);
        destination.step = 1.0;
        destination.originX = -0.7;  // -0.7 + 0.5 lies in (-1, 0)
        destination.originY = -0.7;
        std::fill(destination.cells, destination.cells + 8, 5);
        resampleJob(destination, source);
        EXPECT_EQ(std::vector<int32_t>(destination.cells, destination.cells + 8), std::vector<int32_t>(8, 0));
        std::fill(destination.cells, destination.cells + 8, 5);
        resampleJobPlain(destination, source);
        EXPECT_EQ(std::vector<int32_t>(destination.cells, destination.cells + 8), std::vector<int32_t>(8, 0));
    }
}

// Zooms, shifts by whole and by part pixels, and views partly or wholly
// outside the source, against the pixel-by-pixel resample.
TEST(ResampleJob, EqualsThePlainResampleOnRandomGeometries)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    SizedJob source(37, 23);
    for (int i = 0; i < 37 * 23; ++i) source.cells[i] = static_cast<int32_t>(random() % 1000);
    source.originX = -1.0;
    source.originY = 0.5;
    source.step = 0.125;
    const double ratios[] = {1.0, 1.0, 0.5, 2.0, 0.3, 1.7, 1.0 / 3.0};
    for (int k = 0; k < 400; ++k) {
        SizedJob fast(29, 17), plain(29, 17);
        const double ratio = ratios[random() % std::size(ratios)];
        fast.step = plain.step = source.step * ratio;
        // Whole source pixels now and then, so that rows are straight copies.
        const double shiftX =
            random() % 2 == 0 ? static_cast<double>(random() % 30) - 10.0 : 40.0 * unit(random) - 20.0;
        const double shiftY = 30.0 * unit(random) - 10.0;
        fast.originX = plain.originX = source.originX + shiftX * source.step;
        fast.originY = plain.originY = source.originY + shiftY * source.step;
        resampleJob(fast, source);
        resampleJobPlain(plain, source);
        ASSERT_EQ(std::vector<int32_t>(fast.cells, fast.cells + 29 * 17),
                  std::vector<int32_t>(plain.cells, plain.cells + 29 * 17))
            << "ratio " << ratio << " shift " << shiftX << ", " << shiftY;
    }
}

}  // namespace
