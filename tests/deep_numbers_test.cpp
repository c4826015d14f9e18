// The numbers of deep views: FloatExp arithmetic and exact binary fractions
// read from and written as decimal text.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/big_real.h"
#include "base/floatexp.h"

TEST(FloatExp, AgreesWithDoublesWhereTheyReach)
{
    const double values[] = {1.0, -3.25, 0.1, 1e-300, 7e300, -2.5e-310, 6.02e23};
    for (double a : values) {
        EXPECT_EQ(toDouble(toFloatExp(a)), a);
        for (double b : values) {
            EXPECT_EQ(toDouble(toFloatExp(a) * toFloatExp(b)), a * b) << a << " * " << b;
            const double sum = a + b;
            if (std::fabs(sum) > 1e-300) {
                EXPECT_EQ(toDouble(toFloatExp(a) + toFloatExp(b)), sum) << a << " + " << b;
            }
            EXPECT_EQ(less(toFloatExp(a), toFloatExp(b)), a < b) << a << " < " << b;
        }
    }
}

TEST(FloatExp, GoesFarBeyondTheRangeOfDoubles)
{
    // Into the subnormals and out of the range, one rounding each.
    for (int64_t e = -1090; e <= -1000; ++e) {
        const FloatExp a{0.75, e};
        EXPECT_EQ(toDouble(a), std::ldexp(0.75, static_cast<int>(e))) << e;
    }
    FloatExp tiny = toFloatExp(1e-300);
    for (int i = 0; i < 40; ++i) tiny = tiny * toFloatExp(1e-300);  // 1e-12300
    EXPECT_EQ(toDouble(tiny), 0.0);
    EXPECT_LT(tiny.e, -40000);
    FloatExp back = tiny;
    for (int i = 0; i < 41; ++i) back = back * toFloatExp(1e300);
    EXPECT_NEAR(toDouble(back), 1.0, 1e-13);
    EXPECT_EQ(scientificText(tiny, 3), "1.00e-12300");
    EXPECT_EQ(scientificText(toFloatExp(2.44e-300) * toFloatExp(1e-300) * toFloatExp(1e-113), 3), "2.44e-713");
    EXPECT_EQ(scientificText(toFloatExp(-0.000125), 2), "-1.3e-4");
    EXPECT_EQ(scientificText(toFloatExp(9.996), 3), "1.00e1");
    for (const char* text : {"1e-700", "2.44e-713", "-0.5e-10000", "0.000000123e-400"}) {
        const auto v = parseFloatExp(text);
        ASSERT_TRUE(v.has_value()) << text;
        const std::string written = scientificText(*v, 3);
        EXPECT_EQ(std::strtod(written.c_str(), nullptr), 0.0) << written;
        EXPECT_EQ(scientificText(*v, 3), scientificText(*parseFloatExp(written), 3)) << text;
    }
    EXPECT_EQ(scientificText(*parseFloatExp("2.44e-713"), 3), "2.44e-713");
    EXPECT_EQ(scientificText(*parseFloatExp("0.000000123e-400"), 3), "1.23e-407");
    EXPECT_EQ(toDouble(*parseFloatExp("0.1")), 0.1);
    EXPECT_EQ(toDouble(*parseFloatExp("1.5")), 1.5);
    EXPECT_FALSE(parseFloatExp("1e-x").has_value());
    // Far beyond every view, and still read at once.
    EXPECT_LT(parseFloatExp("1e-99999999")->e, -300000000);
    EXPECT_GT(parseFloatExp("-3e99999999")->e, 300000000);
    EXPECT_LT(parseFloatExp("-3e99999999")->m, 0.0);
}

TEST(BigReal, ReadsAndWritesDecimalText)
{
    struct Case {
        const char* text;
        int64_t lastBit;
        int64_t digits;
        const char* written;
    };
    const Case cases[] = {
        {"-0.75", -10, 4, "-0.75"}, {"1e-3", -40, 3, "0.001"}, {"+12.5e1", 0, 2, "125"},
        {".5", -2, 3, "0.5"},       {"0.1", -4, 4, "0.125"},  // rounded to sixteenths
        {"3", -1, 0, "3"},
    };
    for (const Case& c : cases) {
        const auto v = BigReal::parse(c.text, c.lastBit);
        ASSERT_TRUE(v.has_value()) << c.text;
        EXPECT_EQ(v->toDecimal(c.digits), c.written) << c.text;
    }
    for (const char* bad : {"", "-", ".", "1e", "1x", "0x10", "inf", "nan", "1..2", "1e999999"})
        EXPECT_FALSE(BigReal::parse(bad, -100).has_value()) << bad;
    // 1e is read as 1 by strtod too, but only whole texts are numbers here.
}

TEST(BigReal, KeepsEveryDigitOfALongCentre)
{
    std::string text = "-1.";
    for (int i = 0; i < 800; ++i) text += static_cast<char>('0' + (i * 7 + 3) % 10);
    const auto v = BigReal::parse(text, -2800);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->toDecimal(800), text);
    EXPECT_EQ(v->toDouble(), std::strtod(text.c_str(), nullptr));
    // Digits far below the last bit asked for are not read at all.
    const std::string endless = "0." + std::string(300000, '3');
    EXPECT_EQ(BigReal::parse(endless, -60)->toDecimal(15), "0.333333333333333");
    EXPECT_TRUE(BigReal::parse("1e-999999", -60)->isZero());
}

TEST(BigReal, AddsExactlyAndConvertsToTheNearestDouble)
{
    const BigReal one = BigReal::fromDouble(1.0);
    const BigReal tiny = BigReal::fromFloatExp(scaled(toFloatExp(1.0), -5000));
    const BigReal sum = one + tiny;
    EXPECT_EQ(sum.toDouble(), 1.0);
    EXPECT_EQ((sum - one), tiny);
    EXPECT_EQ(sum.leadingBit(), 0);
    EXPECT_EQ(tiny.leadingBit(), -5000);
    // Ties go to even, and anything above a tie rounds up.
    const BigReal half = BigReal::fromFloatExp(scaled(toFloatExp(1.0), -53));
    EXPECT_EQ((one + half).toDouble(), 1.0);
    EXPECT_EQ((one + half + tiny).toDouble(), 1.0 + 0x1p-52);
    for (double d : {0.1, -1.75, 3e-310, 1e300}) EXPECT_EQ(BigReal::fromDouble(d).toDouble(), d);
    EXPECT_EQ(BigReal::fromDouble(0.75).fixedPoint(2), 3);
    EXPECT_EQ(BigReal::fromDouble(-0.625).fixedPoint(2), -3);  // half away from zero
}

TEST(BigReal, ShiftsNegativeValuesByTheirMagnitude)
{
    // A product the fixed-point orbits meet: (1 - 2^-166) (-(1 - 2^-166)).
    const BigInt a = (BigInt(1) << 166) - 1;
    const BigInt expected = -((BigInt(1) << 167) - 4);
    EXPECT_EQ(shiftedDown(a * -a, 165), expected);
    EXPECT_EQ(shiftedDown(a * a, 165), -expected);
    EXPECT_EQ(shiftedDown(BigInt(-7), 1), -3);
}

// At the edges of the exponent: a value too small to matter is 0, one too
// large is infinite, and neither wraps round to the other end.
TEST(FloatExp, SaturatesAtTheEdgesOfItsExponent)
{
    constexpr int64_t top = floatexp::maxExponent;
    const FloatExp largest{0.75, top};
    const FloatExp smallest{-0.75, -top};
    // In range, exactly as before.
    EXPECT_EQ((largest * toFloatExp(1.25)).e, top);
    EXPECT_EQ((largest * toFloatExp(1.25)).m, 0.9375);
    EXPECT_EQ((smallest * toFloatExp(2.0)).e, -top + 1);
    EXPECT_EQ(scaled(largest, -top).e, 0);
    // Beyond it: 0 below, an infinity of the sign above.
    for (const FloatExp& tiny :
         {smallest * smallest * toFloatExp(0.0) + smallest * toFloatExp(0x1p-10), smallest * FloatExp{0.5, -2},
          scaled(smallest, -2), smallest / largest, FloatExp{0.5, -top / 2 - 1} * FloatExp{0.5, -top / 2 - 1}}) {
        EXPECT_EQ(tiny.m, 0.0);
        EXPECT_EQ(toDouble(tiny), 0.0);
    }
    for (const FloatExp& huge :
         {largest * largest, largest * 4.0, scaled(largest, 2), largest / smallest, largest + largest}) {
        EXPECT_TRUE(std::isinf(huge.m));
        EXPECT_TRUE(std::isinf(toDouble(huge)));
        EXPECT_TRUE(less(largest, huge) || less(huge, smallest));
    }
    EXPECT_GT((largest * largest).m, 0.0);
    EXPECT_LT((largest / smallest).m, 0.0);
    // Squaring again and again, as an orbit drawn to 0 does: 0, never a
    // wrapped exponent; and the infinity stays infinite and above all.
    FloatExp z = toFloatExp(0.36);
    FloatExp w = toFloatExp(3.0);
    for (int i = 0; i < 200; ++i) {
        z = z * z;
        w = w * w;
        EXPECT_LE(z.e, 0) << i;
        EXPECT_GE(w.e, 0) << i;
    }
    EXPECT_EQ(z.m, 0.0);
    EXPECT_TRUE(std::isinf(w.m));
    EXPECT_TRUE(less(largest, w));
    EXPECT_FALSE(less(w, largest));
    EXPECT_TRUE(std::isinf((w * toFloatExp(1e-300)).m));
    EXPECT_TRUE(std::isinf((w + smallest).m));
    EXPECT_TRUE(std::isnan((w * z).m));
}
