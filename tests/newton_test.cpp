/*
 * Compares the step counts of newtonCubic with a fixed table and, over random start points, with
 * newtonCubicPlain. A count of 0 stands for several outcomes: a start on a root, no convergence
 * within the limit, a limit of 0 or less, a NaN start and a cancelled call.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "reference.h"
#include "render/newton.h"

namespace {

TEST(NewtonCubic, StepCountsOfKnownStartPoints)
{
    struct Case {
        Complex z0;
        int32_t limit;
        int32_t steps;
    };
    const Case cases[] = {
        {{1, 0}, 256, 0},  // a root: the first step does not move
        {{2, 0}, 256, 6},      {{-1, 0}, 256, 9},     {{0, 1}, 256, 6}, {{-2.7, -1.5}, 256, 8},
        {{0.5, 0.5}, 256, 10}, {{0.001, 0}, 256, 37}, {{0, 0}, 256, 0},  // f' vanishes: NaN, never converges
        {{2, 0}, 5, 0},                                                  // needs more steps than allowed
        {{2, 0}, 0, 0},        {{2, 0}, -4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.z0.re << " " << c.z0.im << " limit " << c.limit);
        EXPECT_EQ(newtonCubic(c.limit, c.z0), c.steps);
        EXPECT_EQ(newtonCubicPlain(c.limit, c.z0), c.steps);
    }
}

TEST(NewtonCubic, EqualsThePlainLoop)
{
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> part(-2.0, 2.0);
    const int32_t limits[] = {-1, 0, 1, 5, 7, 8, 9, 16, 17, 40, 256};
    int convergedAt[8] = {};
    for (int i = 0; i < 20000; ++i) {
        const Complex z0{part(random), part(random)};
        const int32_t limit = limits[i % std::size(limits)];
        const int32_t plain = newtonCubicPlain(limit, z0);
        ASSERT_EQ(newtonCubic(limit, z0), plain) << z0.re << " " << z0.im << " " << limit;
        if (plain > 0) ++convergedAt[plain % 8];
    }
    // The counts were sorted by their remainder modulo 8, so a run that ends at any place within a
    // group of eight steps has been compared more than 50 times; 9 steps, for instance, land in
    // place 1.
    for (int place = 0; place < 8; ++place) EXPECT_GT(convergedAt[place], 50) << place;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(newtonCubic(256, {nan, 0}), 0);
    CancelFlag cancel{true};
    EXPECT_EQ(newtonCubic(1 << 30, {0, 0}, &cancel), 0);
}

}  // namespace
