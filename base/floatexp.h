#pragma once
// Numbers beyond the range of doubles: a double mantissa with an exponent of
// its own, for pixel steps and orbit deltas of views deeper than doubles go.

#include <cstdint>
#include <cstring>
#include <limits>

// m * 2^e, with m == 0 (and e == 0) or 0.5 <= |m| < 1 and |e| <= maxExponent.
// Exponents never wrap: a value below 2^-maxExponent is 0, one above
// 2^maxExponent is infinite. Infinities and NaN keep their m and have the
// exponent infiniteExponent, so that less() puts them above every number.
struct FloatExp {
    double m = 0.0;
    int64_t e = 0;
};

namespace floatexp {

// Far beyond anything a view or an orbit of 2^27 steps can bring back into
// range, and small enough that the sum of two exponents cannot overflow.
constexpr int64_t maxExponent = int64_t{1} << 60;
constexpr int64_t infiniteExponent = maxExponent + 1;

inline uint64_t bitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline double doubleOf(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// 2^k for -1022 <= k <= 1023.
inline double powerOfTwo(int64_t k)
{
    return doubleOf(static_cast<uint64_t>(k + 1023) << 52);
}

// A normalised mantissa m whose exponent e left the range: 0 below, an
// infinity of m's sign above.
[[gnu::noinline, gnu::cold]] inline FloatExp saturated(double m, int64_t e)
{
    if (e < 0) return {0.0, 0};
    constexpr double infinity = std::numeric_limits<double>::infinity();
    return {m < 0.0 ? -infinity : infinity, infiniteExponent};
}

// Whether e lies outside -maxExponent ... maxExponent; one comparison.
inline bool outOfRange(int64_t e)
{
    return static_cast<uint64_t>(e) + static_cast<uint64_t>(maxExponent) > 2 * static_cast<uint64_t>(maxExponent);
}

}  // namespace floatexp

// The arithmetic is inlined where it is used (always_inline): the walk of a
// deep pixel is little else, and a call costs more than the operation.
// e may be anything within twice the range (the sum or difference of two
// exponents, a shift, a double's exponent).
[[gnu::always_inline]] inline FloatExp normalised(double m, int64_t e);

namespace floatexp {

// A subnormal m, scaled into the normal range first; out of line, so that
// normalised does not inline itself.
[[gnu::noinline, gnu::cold]] inline FloatExp normalisedSubnormal(double m, int64_t e)
{
    return normalised(m * 0x1p64, e - 64);
}

}  // namespace floatexp

[[gnu::always_inline]] inline FloatExp normalised(double m, int64_t e)
{
    const uint64_t bits = floatexp::bitsOf(m);
    const int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) return {m, floatexp::infiniteExponent};  // infinity or NaN
    if (biased == 0) {
        if (m == 0.0) return {0.0, 0};
        return floatexp::normalisedSubnormal(m, e);
    }
    const int64_t exponent = e + biased - 1022;
    const double mantissa = floatexp::doubleOf((bits & ~(0x7ffull << 52)) | (1022ull << 52));
    if (floatexp::outOfRange(exponent)) [[unlikely]]
        return floatexp::saturated(mantissa, exponent);
    return {mantissa, exponent};
}

[[gnu::always_inline]] inline FloatExp toFloatExp(double v)
{
    return normalised(v, 0);
}

// The nearest double: infinity above its range, zero (or a subnormal) below.
inline double toDouble(const FloatExp& a)
{
    if (a.m == 0.0 || a.e == 0) return a.m;
    if (a.e > 1024) return a.m * 0x1p1023 * 0x1p1023;
    if (a.e < -1075) return a.m * 0.0;  // below half the least subnormal
    if (a.e >= -1021) return a.m * floatexp::powerOfTwo(a.e);
    // Two factors, so that no step leaves the normal range before the last.
    return (a.m * floatexp::powerOfTwo(a.e + 64)) * 0x1p-64;
}

[[gnu::always_inline]] inline FloatExp operator*(const FloatExp& a, const FloatExp& b)
{
    return normalised(a.m * b.m, a.e + b.e);
}

[[gnu::always_inline]] inline FloatExp operator*(const FloatExp& a, double b)
{
    return normalised(a.m * b, a.e);
}

inline FloatExp operator-(const FloatExp& a)
{
    return {-a.m, a.e};
}

[[gnu::always_inline]] inline FloatExp operator+(const FloatExp& a, const FloatExp& b)
{
    if (a.m == 0.0) return b;
    if (b.m == 0.0) return a;
    if (a.e >= b.e) {
        const int64_t d = a.e - b.e;
        if (d > 80) return a;
        return normalised(a.m + b.m * floatexp::powerOfTwo(-d), a.e);
    }
    const int64_t d = b.e - a.e;
    if (d > 80) return b;
    return normalised(b.m + a.m * floatexp::powerOfTwo(-d), b.e);
}

[[gnu::always_inline]] inline FloatExp operator-(const FloatExp& a, const FloatExp& b)
{
    return a + (-b);
}

inline FloatExp operator/(const FloatExp& a, const FloatExp& b)
{
    return normalised(a.m / b.m, a.e - b.e);
}

// a * 2^k, exactly, or saturated; |k| up to maxExponent.
inline FloatExp scaled(const FloatExp& a, int64_t k)
{
    if (a.m == 0.0 || a.e == floatexp::infiniteExponent) return a;
    const int64_t e = a.e + k;
    if (floatexp::outOfRange(e)) [[unlikely]]
        return floatexp::saturated(a.m, e);
    return {a.m, e};
}

// a < b, for values that are not NaN.
[[gnu::always_inline]] inline bool less(const FloatExp& a, const FloatExp& b)
{
    const bool aNegative = a.m < 0.0;
    const bool bNegative = b.m < 0.0;
    if (a.m == 0.0 || b.m == 0.0 || aNegative != bNegative) return a.m < b.m;
    if (a.e != b.e) return aNegative ? a.e > b.e : a.e < b.e;
    return a.m < b.m;
}
