#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "render/smooth_log.h"

namespace {

TEST(SmoothLog, SpecialValues)
{
    EXPECT_EQ(smoothLog(1.0), 0.0);
    EXPECT_EQ(smoothLog(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(smoothLog(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(smoothLog(-1.0)));
    EXPECT_TRUE(std::isnan(smoothLog(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_NEAR(smoothLog(4.9406564584124654e-324), -744.44007192138126, 1e-12);
}

// The smooth value rounds logarithms of single-precision numbers to single
// precision. Rounded that way, ours must agree with a logarithm of more
// precision than double on every input tried, so the cells do not depend on
// which C runtime the program runs on.
TEST(SmoothLog, RoundsToTheCorrectSinglePrecisionValue)
{
    std::mt19937 random(12345);
    int tried = 0;
    for (int i = 0; i < 2000000; ++i) {
        const float x = std::bit_cast<float>(static_cast<uint32_t>(random() & 0x7fffffffu));
        if (!std::isfinite(x) || x == 0.0f) continue;
        ++tried;
        const float ours = static_cast<float>(smoothLog(x));
        const float precise = static_cast<float>(std::log(static_cast<long double>(x)));
        ASSERT_EQ(std::bit_cast<uint32_t>(ours), std::bit_cast<uint32_t>(precise)) << x;
    }
    EXPECT_GT(tried, 1900000);
}

TEST(SmoothLog, WithinOneUnitOfTheLastPlaceInDouble)
{
    std::mt19937_64 random(99);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    for (int i = 0; i < 200000; ++i) {
        const double x = std::pow(10.0, exponent(random));
        const long double precise = std::log(static_cast<long double>(x));
        const double ulp = std::nextafter(static_cast<double>(precise), INFINITY) - static_cast<double>(precise);
        ASSERT_LE(std::fabs(static_cast<long double>(smoothLog(x)) - precise), 1.0L * std::fabs(ulp)) << x;
    }
}

}  // namespace
