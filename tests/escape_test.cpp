#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "base/cycle.h"
#include "base/power.h"
#include "reference.h"
#include "render/escape.h"
#include "render/job.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

bool sameBits(Complex a, Complex b)
{
    return std::bit_cast<uint64_t>(a.re) == std::bit_cast<uint64_t>(b.re) &&
           std::bit_cast<uint64_t>(a.im) == std::bit_cast<uint64_t>(b.im);
}

struct KernelCase {
    const char* name;
    Complex z0;
    Complex c;
    int32_t count;  // escapeQuadratic
    float smooth;   // escapeSmooth
    int32_t smoothCell;
};

TEST(EscapeKernels, KnownPointsAt256IterationsAndLimit4)
{
    const KernelCase cases[] = {
        {"c = 1 escapes at 3", {0, 0}, {1, 0}, 3, 1.7846768f, 28},
        {"c = -0.75+0.1i escapes at 33", {0, 0}, {-0.75, 0.1}, 33, 32.478615f, 519},
        {"z0 = 3 escapes at once", {3, 0}, {0.3, -0.2}, 0, -0.6644487f, -10},
        {"c = 0 never escapes", {0, 0}, {0, 0}, 0, 0.0f, 0},
    };
    for (const KernelCase& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(escapeQuadratic(256, k.z0, k.c, 4.0), k.count);
        EXPECT_EQ(escapeQuadraticPeriodic(256, k.z0, k.c, 4.0), k.count);
        EXPECT_EQ(escapePower(256, 2, k.z0, k.c, 4.0), k.count);
        EXPECT_EQ(escapePowerPeriodic(256, 2, k.z0, k.c, 4.0), k.count);
        EXPECT_EQ(encodeCount(k.count), k.count * 16);
        const float v = escapeSmooth(256, k.z0, k.c, 4.0);
        EXPECT_FLOAT_EQ(v, k.smooth);
        EXPECT_EQ(std::bit_cast<uint32_t>(escapeSmoothPeriodic(256, k.z0, k.c, 4.0)), std::bit_cast<uint32_t>(v));
        EXPECT_EQ(encodeSmooth(v), k.smoothCell);
    }
}

TEST(EscapeKernels, IterationLimitsOfZeroOneAndBelow)
{
    // Only z0 is tested with a limit of 1; a limit of 0 runs nothing, a
    // negative one still reports the smooth value of z0.
    EXPECT_EQ(escapeQuadratic(1, {3, 0}, {0, 0}, 4.0), 0);
    EXPECT_EQ(escapeQuadratic(1, {0, 0}, {1, 0}, 4.0), 0);
    EXPECT_FLOAT_EQ(escapeSmooth(1, {3, 0}, {0, 0}, 4.0), -0.6644487f);
    EXPECT_EQ(escapeSmooth(1, {1, 0}, {0, 0}, 4.0), 0.0f);
    for (int32_t limit : {0, -1, -1000}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(escapeQuadratic(limit, {3, 0}, {0, 0}, 4.0), 0);
        EXPECT_EQ(escapeQuadraticPeriodic(limit, {3, 0}, {0, 0}, 4.0), 0);
        EXPECT_EQ(escapePower(limit, 3, {3, 0}, {0, 0}, 4.0), 0);
        EXPECT_EQ(escapePowerPeriodic(limit, 3, {3, 0}, {0, 0}, 4.0), 0);
    }
    EXPECT_EQ(escapeSmooth(0, {3, 0}, {0, 0}, 4.0), 0.0f);
    EXPECT_EQ(escapeSmoothPeriodic(0, {3, 0}, {0, 0}, 4.0), 0.0f);
    EXPECT_FLOAT_EQ(escapeSmooth(-1, {3, 0}, {0, 0}, 4.0), -0.6644487f);
    EXPECT_FLOAT_EQ(escapeSmoothPeriodic(-1, {3, 0}, {0, 0}, 4.0), -0.6644487f);
    EXPECT_TRUE(std::isnan(escapeSmooth(-1, {0, 0}, {0, 0}, 4.0)));
    EXPECT_EQ(encodeSmooth(escapeSmooth(-1, {0, 0}, {0, 0}, 4.0)), INT32_MIN);
}

TEST(EscapeKernels, LimitBelowOneGivesNonFiniteSmoothValues)
{
    // z0 = 0.9: r = 0.81 <= 1, so ln(ln r / ln 4) is NaN.
    const float v = escapeSmooth(256, {0.9, 0}, {0, 0}, 0.5);
    EXPECT_FALSE(std::isfinite(v));
    EXPECT_EQ(encodeSmooth(v), INT32_MIN);
}

TEST(CycleTest, ComparesAtTriangularNumbersWithTheLastReference)
{
    // A made-up orbit z_n = n: record which iterates each comparison sees.
    CycleTest cycle{0.0, 0.0};
    std::vector<std::pair<int, double>> comparisons;
    for (int n = 0; n < 22; ++n) {
        const double ref = cycle.refX;
        const bool comparing = cycle.next == n;
        EXPECT_FALSE(cycle.found(n, n, 0.0));
        if (comparing) comparisons.push_back({n, ref});
    }
    const std::vector<std::pair<int, double>> expected = {{1, 0}, {3, 1}, {6, 3}, {10, 6}, {15, 10}, {21, 15}};
    EXPECT_EQ(comparisons, expected);
}

TEST(CycleTest, ToleranceIsAbsoluteAndNaNNeverMatches)
{
    // The first comparison is at n = 1.
    CycleTest near{1.0, 2.0};
    EXPECT_TRUE(near.found(1, 1.0 + 0.9e-15, 2.0 - 0.9e-15));
    CycleTest far{1.0, 2.0};
    EXPECT_FALSE(far.found(1, 1.0, 2.0 + 4e-15));
    CycleTest missing{nan, 0.0};
    EXPECT_FALSE(missing.found(1, nan, 0.0));
}

TEST(PeriodicKernels, CyclesEndTheOrbitEarly)
{
    // z <- z^-2 alternates between huge and tiny values; the tiny ones lie
    // within the absolute tolerance of each other, so the comparison of z3
    // with z1 finds a "cycle" before z4 could escape. A limit that lets z2
    // escape ends the orbit before that comparison.
    const Complex z0{1e10, 0};
    EXPECT_EQ(escapePower(256, -2, z0, {0, 0}, 1e200), 4);
    EXPECT_EQ(escapePowerPeriodic(256, -2, z0, {0, 0}, 1e200), 0);
    EXPECT_EQ(escapePower(256, -2, z0, {0, 0}, 1e50), 2);
    EXPECT_EQ(escapePowerPeriodic(256, -2, z0, {0, 0}, 1e50), 2);

    // Orbits of the edge cases: found periodic (0), or running to the limit.
    for (double c : {0.0, -1.0, -2.0, 0.25}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(escapeQuadraticPeriodic(256, {0, 0}, {c, 0}, 4.0), 0);
        EXPECT_EQ(escapeSmoothPeriodic(256, {0, 0}, {c, 0}, 4.0), 0.0f);
        EXPECT_EQ(escapeQuadratic(256, {0, 0}, {c, 0}, 4.0), 0);
    }
}

TEST(ComplexPowInt, SmallPowersAndTheRulesForZeroAndNegative)
{
    const Complex z{0.6, -1.3};
    EXPECT_TRUE(sameBits(complexPowInt(z, 1), z));
    EXPECT_TRUE(sameBits(complexPowInt(z, 0), z));
    const Complex square = complexPowInt(z, 2);
    EXPECT_EQ(square.re, 0.6 * 0.6 - -1.3 * -1.3);
    EXPECT_EQ(square.im, 0.6 * -1.3 + -1.3 * 0.6);
    const double d = 0.6 * 0.6 + 1.3 * 1.3;
    const Complex inverse = complexPowInt(z, -1);
    EXPECT_EQ(inverse.re, 0.6 / d);
    EXPECT_EQ(inverse.im, -(-1.3 / d));
    for (int32_t n : {-1, -2, -7}) {
        const Complex w = complexPowInt({0, 0}, n);
        EXPECT_TRUE(std::isnan(w.re) && std::isnan(w.im)) << n;
    }
    // A negative exponent's orbit starts at 0 and never escapes.
    EXPECT_EQ(escapePower(256, -3, {0, 0}, {0.1, 0.1}, 4.0), 0);
}

TEST(ScalarKernels, EqualThePlainLoopsBitForBit)
{
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> re(-2.5, 1.5);
    std::uniform_real_distribution<double> im(-1.5, 1.5);
    const int32_t limits[] = {-3, 0, 1, 2, 7, 8, 9, 15, 16, 17, 63, 256, 1000};
    const double bailouts[] = {4.0, 1.0, 0.5, 16.0, 1e6, inf, nan};
    int escapesAt[8] = {};
    for (int i = 0; i < 20000; ++i) {
        const Complex a{re(random), im(random)};
        const Complex b{re(random) * 0.6, im(random) * 0.6};
        const int32_t limit = limits[i % std::size(limits)];
        const double bailout = bailouts[(i / 13) % std::size(bailouts)];
        for (const auto& [z0, c] : {std::pair{Complex{0, 0}, a}, std::pair{a, b}}) {
            const int32_t plain = escapeQuadraticPlain(limit, z0, c, bailout);
            ASSERT_EQ(escapeQuadratic(limit, z0, c, bailout), plain)
                << z0.re << " " << z0.im << " " << c.re << " " << c.im << " " << limit;
            ASSERT_EQ(std::bit_cast<uint32_t>(escapeSmooth(limit, z0, c, bailout)),
                      std::bit_cast<uint32_t>(escapeSmoothPlain(limit, z0, c, bailout)));
            if (plain > 0) ++escapesAt[plain % 8];
        }
    }
    // Escapes were seen at counts of every remainder modulo 8.
    for (int place = 0; place < 8; ++place) EXPECT_GT(escapesAt[place], 50) << place;

    // Orbits through infinities and NaN.
    const Complex odd[] = {{inf, 0}, {nan, 0}, {1e300, 1e300}, {0, -inf}, {1e154, 0}};
    for (const Complex z0 : odd) {
        EXPECT_EQ(escapeQuadratic(100, z0, {0.1, 0}, 4.0), escapeQuadraticPlain(100, z0, {0.1, 0}, 4.0));
        EXPECT_EQ(std::bit_cast<uint32_t>(escapeSmooth(100, z0, {0.1, 0}, 4.0)),
                  std::bit_cast<uint32_t>(escapeSmoothPlain(100, z0, {0.1, 0}, 4.0)));
    }
}

TEST(ComplexPowInt, ShortPowersEqualThePlainLoop)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> part(-1.6, 1.6);
    for (int i = 0; i < 4000; ++i) {
        const Complex z{part(random), part(random)};
        const int32_t n = static_cast<int32_t>(i % 81) - 40;
        ASSERT_TRUE(sameBits(complexPowInt(z, n), complexPowIntPlain(z, n))) << n;
    }
    for (int32_t n : {1000, -1000, 1001, -1003}) {
        EXPECT_TRUE(sameBits(complexPowInt({0.99, 0.1}, n), complexPowIntPlain({0.99, 0.1}, n)));
        EXPECT_TRUE(sameBits(complexPowInt({0, 0}, n), complexPowIntPlain({0, 0}, n)));
        EXPECT_TRUE(sameBits(complexPowInt({inf, nan}, n), complexPowIntPlain({inf, nan}, n)));
    }
}

// Above powerRepeatSearch steps the products are watched for a repeat. The
// values reach 0, a subnormal cycle, infinity or NaN (payloads, their signs
// and signed zeros kept), cycle at once (1, i, -1), or never repeat (the unit
// circle rounded, and its neighbours): the bits of the plain loop in every
// case.
TEST(ComplexPowInt, LongPowersEqualThePlainLoop)
{
    const double above = std::nextafter(1.0, 2.0);
    const double below = std::nextafter(1.0, 0.0);
    const double payload = std::bit_cast<double>(uint64_t{0x7FF8'0000'0000'0123});
    const double signalling = std::bit_cast<double>(uint64_t{0x7FF0'0000'0000'0001});
    const Complex values[] = {
        {nan, 0},
        {0, -nan},
        {payload, 1},
        {0.5, signalling},
        {inf, 0},
        {-inf, 2},
        {0, inf},
        {inf, -inf},
        {inf, nan},
        {0, 0},
        {-0.0, 0},
        {0, -0.0},
        {-0.0, -0.0},
        {1, 0},
        {0, 1},
        {-1, 0},
        {0, -1},
        {0.6, 0.8},
        {std::cos(1.0), std::sin(1.0)},
        {std::cos(2.0943951023931953), std::sin(2.0943951023931953)},
        {std::sqrt(0.5), std::sqrt(0.5)},
        {above, 0},
        {below, 0},
        {0, above},
        {-below, 0},
        {0.6 * above, 0.8},
        {1e-300, 0},
        {-1e-300, 1e-300},
        {5e-324, 0},
        {1e-160, -1e-160},
        {0.5, 0},
        {0.9, 0.3},
        {-0.3, 0.7},
        {1e300, 0},
        {1e155, 1e155},
        {2, 0},
        {-2, 0},
        {1.1, -0.2},
        {1.0001, 0},
        {-0.99, 0.1},
    };
    // Short powers too: on NaN they take the long powers' way.
    const int32_t exponents[] = {1, 2, 3, 5, 64, 65, 66, 67, 127, 128, 129, 1000, 1025, 4097, 65536, 65537, 1 << 20};
    for (const int32_t magnitude : exponents) {
        for (const int32_t n : {magnitude, -magnitude}) {
            for (const Complex z : values) {
                ASSERT_TRUE(sameBits(complexPowInt(z, n), complexPowIntPlain(z, n)))
                    << n << " (" << z.re << ", " << z.im << ")";
            }
        }
    }
    std::mt19937_64 random(2026);
    std::uniform_real_distribution<double> part(-1.6, 1.6);
    std::uniform_int_distribution<int32_t> exponent(-(1 << 16), 1 << 16);
    for (int i = 0; i < 200; ++i) {
        const Complex z = i % 2 == 0 ? Complex{part(random), part(random)} : values[random() % std::size(values)];
        const int32_t n = exponent(random);
        ASSERT_TRUE(sameBits(complexPowInt(z, n), complexPowIntPlain(z, n)))
            << n << " (" << z.re << ", " << z.im << ")";
    }
}

// Over the whole 32-bit range, values whose products end in a cycle of 1 to
// 24 (the subnormal one of 0.9 + 0.3i) after at most 14,100 steps: the
// power returns, with the bits the plain loop has at an exponent a whole
// number of cycles shorter.
TEST(ComplexPowInt, FullRangePowersOfRepeatingValuesReturn)
{
    const Complex values[] = {{2, 0},           {0.5, 0}, {0, 0},   {-0.0, 0},  {nan, 0},
                              {0, 1},           {-1, 0},  {1, 0},   {0.9, 0.3}, {1.1, -0.2},
                              {1e-300, 1e-300}, {-2, 0},  {inf, 0}, {0.5, 0.5}, {-0.3, 0.7}};
    for (const int32_t n : {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1}) {
        const int64_t steps = n > 0 ? int64_t{n} : -int64_t{n};
        const int64_t shorter = (1 << 16) + (steps - (1 << 16)) % 24;
        const int32_t m = static_cast<int32_t>(n > 0 ? shorter : -shorter);
        for (const Complex z : values) {
            EXPECT_TRUE(sameBits(complexPowInt(z, n), complexPowIntPlain(z, m)))
                << n << " (" << z.re << ", " << z.im << ")";
        }
    }
    // Some of them spelled out.
    EXPECT_TRUE(sameBits(complexPowInt({0.5, 0}, INT32_MAX), {0, 0}));
    EXPECT_TRUE(sameBits(complexPowInt({2, 0}, INT32_MIN), {0, -0.0}));
    EXPECT_TRUE(sameBits(complexPowInt({0, 1}, INT32_MAX), {-0.0, -1}));  // i^3
    EXPECT_TRUE(sameBits(complexPowInt({-1, 0}, INT32_MAX), {-1, 0}));
    EXPECT_TRUE(sameBits(complexPowInt({1, 0}, INT32_MIN), {1, -0.0}));
    for (const Complex z : {Complex{2, 0}, Complex{0, 0}, Complex{nan, 0}}) {
        const Complex w = complexPowInt(z, z.re == 2 ? INT32_MAX : INT32_MIN);
        EXPECT_TRUE(std::isnan(w.re) && std::isnan(w.im)) << z.re;  // 2^n overflows: inf * 0 is NaN
    }
}

TEST(Cancellation, AbandonedKernelsStopEarly)
{
    // These would run for minutes; with the flag set they return at once.
    CancelFlag cancel{true};
    EXPECT_EQ(escapeQuadratic(1 << 30, {0, 0}, {0, 0}, 4.0, &cancel), 0);
    EXPECT_EQ(escapeSmoothPeriodic(1 << 30, {0, 0}, {0.25, 0}, 4.0, &cancel), 0.0f);
    EXPECT_EQ(escapePower(1 << 30, INT32_MAX, {0, 0}, {0.1, 0}, 4.0, &cancel), 0);
    (void)complexPowInt({1, 0}, INT32_MIN, &cancel);
    (void)complexPowInt({1, 0}, INT32_MAX, &cancel);
    // Products that never repeat: the flag is looked at before the first
    // step, so the power ends with its first product.
    const Complex circle{0.6, 0.8};
    const double d = 0.6 * 0.6 + 0.8 * 0.8;
    EXPECT_TRUE(sameBits(complexPowInt(circle, INT32_MAX, &cancel), circle));
    EXPECT_TRUE(sameBits(complexPowInt(circle, INT32_MIN, &cancel), {0.6 / d, -(0.8 / d)}));
    EXPECT_EQ(escapePower(1 << 30, INT32_MIN, circle, {0, 0}, 4.0, &cancel), 0);

    // A flag that stays clear changes nothing.
    CancelFlag clear{false};
    EXPECT_EQ(escapeQuadratic(256, {0, 0}, {-0.75, 0.1}, 4.0, &clear), 33);
    EXPECT_TRUE(sameBits(complexPowInt({0.9, 0.2}, 77, &clear), complexPowIntPlain({0.9, 0.2}, 77)));
}

TEST(CellEncoding, CountsWrapAndSmoothValuesTruncate)
{
    EXPECT_EQ(encodeCount(3), 48);
    EXPECT_EQ(encodeCount(1 << 27), INT32_MIN);  // 2^31 wraps
    EXPECT_EQ(encodeCount((1 << 27) + 1), INT32_MIN + 16);
    EXPECT_EQ(encodeCount(1 << 28), 0);
    EXPECT_EQ(encodeSmooth(1.7846768f), 28);
    EXPECT_EQ(encodeSmooth(-0.6644487f), -10);
    EXPECT_EQ(encodeSmooth(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
    EXPECT_EQ(encodeSmooth(std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(encodeSmooth(-std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(encodeSmooth(134217728.0f), INT32_MIN);  // 16 v = 2^31, just outside
    EXPECT_EQ(encodeSmooth(134217720.0f), 2147483520);
    EXPECT_EQ(encodeSmooth(-134217728.0f), INT32_MIN);  // -2^31 itself fits
}

}  // namespace
