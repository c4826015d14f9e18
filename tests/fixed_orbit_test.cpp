// The reference orbit's fixed-point steps: GMP and cpp_int give the same
// bits, and both agree with the plain products they stand for.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "base/fixed_orbit.h"

namespace {

// A value of |v| < 2^(precision + 1) with random bits and sign.
BigInt randomFixed(std::mt19937_64& random, int64_t precision, int64_t below)
{
    BigInt v = 0;
    for (int64_t k = 0; k < precision + 1 - below; k += 64) {
        v <<= 64;
        v += static_cast<uint64_t>(random());
    }
    v = v >> static_cast<unsigned>(((precision + 1 - below + 63) / 64) * 64 - (precision + 1 - below));
    return (random() & 1) != 0 ? BigInt(-v) : v;
}

}  // namespace

TEST(FixedOrbit, PortableStepIsThePlainTruncatedProduct)
{
    std::mt19937_64 random(7);
    const int64_t precision = 200;
    const auto p = static_cast<unsigned>(precision);
    for (int trial = 0; trial < 20; ++trial) {
        const BigInt x = randomFixed(random, precision, 1), y = randomFixed(random, precision, 1);
        const BigInt cx = randomFixed(random, precision, 1), cy = randomFixed(random, precision, 1);
        PortableFixedOrbit orbit(x, y, cx, cy, precision);
        orbit.step(2);
        EXPECT_EQ(orbit.x(), shiftedDown(x * x - y * y, p) + cx);
        EXPECT_EQ(orbit.y(), shiftedDown(2 * x * y, p) + cy);
    }
}

#if ZELTRIX_HAVE_GMP
TEST(FixedOrbit, GmpAndPortableGiveTheSameBits)
{
    std::mt19937_64 random(11);
    for (int64_t precision : {128, 1100, 3500, 34000}) {
        for (int32_t power = 2; power <= 6; ++power) {
            // Start inside the set's neighbourhood, with small parts too, so
            // that orbits pass near 0, change sign and some of them escape.
            const BigInt cx = randomFixed(random, precision, 1), cy = randomFixed(random, precision, 2);
            const BigInt x = randomFixed(random, precision, 40), y = randomFixed(random, precision, 3);
            PortableFixedOrbit portable(x, y, cx, cy, precision);
            GmpFixedOrbit gmp(x, y, cx, cy, precision);
            const int steps = precision > 10000 ? 12 : 60;
            for (int n = 0; n < steps && !portable.outgrown(); ++n) {
                ASSERT_EQ(gmp.x(), portable.x()) << precision << " " << power << " " << n;
                ASSERT_EQ(gmp.y(), portable.y()) << precision << " " << power << " " << n;
                const FloatExp gx = gmp.wideRe(), px = portable.wideRe();
                EXPECT_EQ(gx.m, px.m);
                EXPECT_EQ(gx.e, px.e);
                EXPECT_EQ(gmp.re(), portable.re());
                EXPECT_EQ(gmp.im(), portable.im());
                EXPECT_EQ(gmp.wideIm().m, portable.wideIm().m);
                portable.step(power);
                gmp.step(power);
                EXPECT_EQ(gmp.outgrown(), portable.outgrown());
            }
        }
    }
}
#endif

TEST(FixedOrbit, ValuesRoundOnceToDoublesWithTheBitsBelowTheTop)
{
    const int64_t precision = 300;
    const auto p = static_cast<unsigned>(precision);
    const BigInt one = BigInt(1) << p;
    const BigInt tie = one + (BigInt(1) << (p - 53));  // halfway between 1 and 1 + 2^-52
    struct Case {
        BigInt value;
        double nearest;
    };
    const Case cases[] = {
        {tie, 1.0},                // ties to even
        {tie + 1, 1.0 + 0x1p-52},  // a bit far below the top breaks the tie
        {BigInt(-(tie + 1)), -(1.0 + 0x1p-52)},
        {BigInt(3), 3.0 * 0x1p-300},
        {BigInt(0), 0.0},
    };
    for (const Case& c : cases) {
        PortableFixedOrbit portable(c.value, c.value, 0, 0, precision);
        EXPECT_EQ(portable.re(), c.nearest);
        EXPECT_EQ(toDouble(portable.wideIm()), c.nearest);
#if ZELTRIX_HAVE_GMP
        GmpFixedOrbit gmp(c.value, c.value, 0, 0, precision);
        EXPECT_EQ(gmp.re(), c.nearest);
        EXPECT_EQ(toDouble(gmp.wideIm()), c.nearest);
        EXPECT_EQ(gmp.x(), c.value);
#endif
    }
}

// A quadratic step's x y on a helper thread: the orbit of one thread, bit for
// bit, on either backend.
template <class Orbit>
void expectTheHelperKeepsTheBits(int64_t precision)
{
    std::mt19937_64 random(13);
    const BigInt cx = randomFixed(random, precision, 1), cy = randomFixed(random, precision, 2);
    Orbit one(BigInt(0), BigInt(0), cx, cy, precision);
    Orbit two(BigInt(0), BigInt(0), cx, cy, precision);
    ASSERT_TRUE(two.useHelper());
    int steps = 0;
    for (; steps < 40 && !one.outgrown(); ++steps) {
        one.step(2);
        two.step(2);
        ASSERT_EQ(one.x(), two.x()) << precision << " " << steps;
        ASSERT_EQ(one.y(), two.y()) << precision << " " << steps;
    }
    EXPECT_GT(steps, 2);
}

TEST(FixedOrbit, AHelperThreadGivesTheBitsOfOne)
{
    for (int64_t precision : {int64_t{200}, helperBits}) {
        expectTheHelperKeepsTheBits<PortableFixedOrbit>(precision);
#if ZELTRIX_HAVE_GMP
        expectTheHelperKeepsTheBits<GmpFixedOrbit>(precision);
#endif
    }
}
