#pragma once
// Numbers beyond the range of doubles: a double mantissa with an exponent of
// its own, for pixel steps and orbit deltas of views deeper than doubles go.

#include <cstdint>
#include <cstring>

// m * 2^e, with m == 0 or 0.5 <= |m| < 1 (infinities and NaN keep their m).
struct FloatExp {
    double m = 0.0;
    int64_t e = 0;
};

namespace floatexp {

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

}  // namespace floatexp

inline FloatExp normalised(double m, int64_t e)
{
    const uint64_t bits = floatexp::bitsOf(m);
    const int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) return {m, e};  // infinity or NaN
    if (biased == 0) {
        if (m == 0.0) return {0.0, 0};
        // Subnormal: scale into the normal range first.
        return normalised(m * 0x1p64, e - 64);
    }
    return {floatexp::doubleOf((bits & ~(0x7ffull << 52)) | (1022ull << 52)), e + biased - 1022};
}

inline FloatExp toFloatExp(double v)
{
    return normalised(v, 0);
}

// The nearest double: infinity above its range, zero (or a subnormal) below.
inline double toDouble(const FloatExp& a)
{
    if (a.m == 0.0 || a.e == 0) return a.m;
    if (a.e > 1024) return a.m * 0x1p1023 * 0x1p1023;
    // Below 2^-1087 every value rounds to zero; the two factors below need
    // a.e + 64 within the normal range.
    if (a.e < -1086) return a.m * 0.0;
    if (a.e >= -1021) return a.m * floatexp::powerOfTwo(a.e);
    // Two factors, so that no step leaves the normal range before the last.
    return (a.m * floatexp::powerOfTwo(a.e + 64)) * 0x1p-64;
}

inline FloatExp operator*(const FloatExp& a, const FloatExp& b)
{
    return normalised(a.m * b.m, a.e + b.e);
}

inline FloatExp operator*(const FloatExp& a, double b)
{
    return normalised(a.m * b, a.e);
}

inline FloatExp operator-(const FloatExp& a)
{
    return {-a.m, a.e};
}

inline FloatExp operator+(const FloatExp& a, const FloatExp& b)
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

inline FloatExp operator-(const FloatExp& a, const FloatExp& b)
{
    return a + (-b);
}

inline FloatExp operator/(const FloatExp& a, const FloatExp& b)
{
    return normalised(a.m / b.m, a.e - b.e);
}

// a * 2^k, exactly.
inline FloatExp scaled(const FloatExp& a, int64_t k)
{
    return a.m == 0.0 ? a : FloatExp{a.m, a.e + k};
}

// a < b, for values that are not NaN.
inline bool less(const FloatExp& a, const FloatExp& b)
{
    const bool aNegative = a.m < 0.0;
    const bool bNegative = b.m < 0.0;
    if (a.m == 0.0 || b.m == 0.0 || aNegative != bNegative) return a.m < b.m;
    if (a.e != b.e) return aNegative ? a.e > b.e : a.e < b.e;
    return a.m < b.m;
}
