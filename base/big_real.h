#pragma once
// Exact binary fractions of any length: the centre of a view deeper than
// doubles resolve. Zooms add offsets exactly; decimal text is read to a
// chosen last bit and written with a chosen number of digits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/multiprecision/cpp_int.hpp>

#include "base/floatexp.h"

using BigInt = boost::multiprecision::number<boost::multiprecision::cpp_int_backend<>, boost::multiprecision::et_off>;

// v / 2^s, truncated toward zero. Boost 1.74 shifts some negative values to
// the wrong sign (-(2^166 - 1)^2 >> 165 comes out positive), so every right
// shift here goes through the magnitude.
BigInt shiftedDown(const BigInt& v, unsigned s);

// The top 64 bits of |v| (v != 0), the lowest one or-ed with every bit cut
// off, so that converting them to a double rounds as the whole would; and
// the exponent of their lowest bit.
struct TopBits {
    uint64_t top;
    int64_t cut;
};
TopBits topBitsOf(const BigInt& v);

// mantissa * 2^exponent.
class BigReal {
public:
    BigReal() = default;
    // Exactly the double (a finite one; infinities and NaN read as 0).
    static BigReal fromDouble(double v);
    // Exactly the value of a finite FloatExp.
    static BigReal fromFloatExp(const FloatExp& v);
    // Decimal text as strtod reads it without hex, infinities or NaN: an
    // optional sign, digits with an optional point, an optional exponent.
    // Rounded to the nearest multiple of 2^lastBit; nothing when the text is
    // no such number or its decimal exponent lies beyond +-10^6.
    static std::optional<BigReal> parse(std::string_view text, int64_t lastBit);

    friend BigReal operator+(const BigReal& a, const BigReal& b);
    friend BigReal operator-(const BigReal& a, const BigReal& b);
    friend bool operator==(const BigReal& a, const BigReal& b);
    BigReal operator-() const;

    // The nearest double (ties to even; 0 or infinity out of range).
    double toDouble() const;
    FloatExp toFloatExp() const;
    // round(value * 2^bits), the fixed-point form of the reference orbit.
    BigInt fixedPoint(int64_t bits) const;
    // The decimal number rounded to this many digits after the point
    // (half away from zero), without trailing zeros or a trailing point.
    std::string toDecimal(int64_t fractionDigits) const;
    // floor(log2 |value|), or INT64_MIN for 0.
    int64_t leadingBit() const;
    bool isZero() const { return mantissa_ == 0; }

private:
    BigReal(BigInt mantissa, int64_t exponent);
    BigInt mantissa_ = 0;
    int64_t exponent_ = 0;
};

// Decimal text as BigReal::parse reads it, to the nearest FloatExp of its
// value (to 64 bits, then rounded once more to the mantissa).
std::optional<FloatExp> parseFloatExp(std::string_view text);

// a as "2.44e-713": digits significant digits, rounded half away from zero.
std::string scientificText(const FloatExp& a, int32_t digits);
