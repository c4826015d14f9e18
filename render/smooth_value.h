#pragma once
// The smooth value n - log2(log2 |z|) and the logarithm behind it, written
// once over a number type D: plain doubles for smoothLog and smoothValue, or
// a vector with one value per lane for the vector kernels, which thus run
// the same operations in the same order. D is as in render/simd_lanes.h,
// with toFloat (round to single precision, back to double) besides; every
// function is local to the unit that includes this.

#include <cstdint>
#include <limits>

#include "base/lanes.h"

namespace smooth {
namespace {

// Constants and bit casts of our own rather than calls into the standard
// library: an unoptimised build would emit those as shared functions, and the
// linker could pick the copy compiled for AVX2 for the whole program.
constexpr double nanValue = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double smallestNormal = std::numeric_limits<double>::min();

template <class To, class From>
inline To bitsAs(const From& from)
{
    return __builtin_bit_cast(To, from);
}

// ln 2 split so that e * ln2Hi is exact for every binary exponent e.
constexpr double ln2Hi = 0x1.62e42fee00000p-1;
constexpr double ln2Lo = 0x1.a39ef35793c76p-33;
constexpr double sqrt2 = 0x1.6a09e667f3bcdp+0;

// ln 4 and ln 2 rounded to single precision.
constexpr float ln4f = 0x1.62e43p+0f;
constexpr float ln2f = 0x1.62e43p-1f;

// x = (1 + f) 2^k with 1 + f in (sqrt(1/2), sqrt(2)], for a positive finite
// x; otherwise false, with the logarithm in special.
inline bool reduce(double x, double& f, double& k, double& special)
{
    if (x != x || x < 0.0) {
        special = nanValue;
        return false;
    }
    if (x == 0.0) {
        special = -infinity;
        return false;
    }
    if (x == infinity) {
        special = x;
        return false;
    }
    int e = 0;
    uint64_t bits = bitsAs<uint64_t>(x);
    if ((bits >> 52) == 0) {  // subnormal
        x *= 0x1p54;
        bits = bitsAs<uint64_t>(x);
        e = -54;
    }
    e += static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    double m = bitsAs<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > sqrt2) {
        m *= 0.5;
        ++e;
    }
    f = m - 1.0;  // exact
    k = static_cast<double>(e);
    return true;
}

// ln(1 + f) = 2 atanh(s) with s = f / (2 + f), |s| < 0.172:
// ln(1 + f) = f - (f^2/2 - s (f^2/2 + R)), R = sum 2 s^(2k) / (2k + 1).
template <class D>
inline typename D::Vec logOfReduced(typename D::Vec f, typename D::Vec k)
{
    using Vec = typename D::Vec;
    const Vec s = D::div(f, D::add(D::set1(2.0), f));
    const Vec z = D::mul(s, s);
    Vec r = D::set1(2.0 / 25.0);
    r = D::add(D::set1(2.0 / 23.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 21.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 19.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 17.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 15.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 13.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 11.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 9.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 7.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 5.0), D::mul(z, r));
    r = D::add(D::set1(2.0 / 3.0), D::mul(z, r));
    const Vec bigR = D::mul(z, r);
    const Vec hfsq = D::mul(D::mul(D::set1(0.5), f), f);
    return D::sub(D::mul(k, D::set1(ln2Hi)),
                  D::sub(D::sub(hfsq, D::add(D::mul(s, D::add(hfsq, bigR)), D::mul(k, D::set1(ln2Lo)))), f));
}

// reduce for vectors whose every lane is positive, normal and finite.
template <class D>
inline void reduceNormal(typename D::Vec x, typename D::Vec& f, typename D::Vec& k)
{
    using Vec = typename D::Vec;
    const Vec m = D::mantissa(x);
    const auto big = D::greater(m, D::set1(sqrt2));
    f = D::sub(D::select(big, D::mul(m, D::set1(0.5)), m), D::set1(1.0));
    k = D::add(D::sub(D::biasedExponent(x), D::set1(1023.0)), D::select(big, D::set1(1.0), D::set1(0.0)));
}

// The natural logarithm of every lane.
template <class D>
inline typename D::Vec log(typename D::Vec x)
{
    using Vec = typename D::Vec;
    constexpr int W = D::lanes;
    if constexpr (W > 1) {
        const auto normal = D::both(D::lessEqual(D::set1(smallestNormal), x), D::greater(D::set1(infinity), x));
        if (D::bits(normal) == (1 << W) - 1) {
            Vec f, k;
            reduceNormal<D>(x, f, k);
            return logOfReduced<D>(f, k);
        }
    }
    alignas(64) double in[W], f[W], k[W], special[W];
    bool plain[W];
    bool allPlain = true;
    D::store(in, x);
    for (int j = 0; j < W; ++j) {
        plain[j] = reduce(in[j], f[j], k[j], special[j]);
        if (!plain[j]) {
            f[j] = 0.0;
            k[j] = 0.0;
            allPlain = false;
        }
    }
    const Vec result = logOfReduced<D>(D::load(f), D::load(k));
    if (allPlain) return result;
    D::store(in, result);
    for (int j = 0; j < W; ++j)
        if (!plain[j]) in[j] = special[j];
    return D::load(in);
}

// The smooth value of every lane, each named intermediate rounded to single
// precision; counts are float(n) as doubles.
template <class D>
inline typename D::Vec value(typename D::Vec count, typename D::Vec x, typename D::Vec y)
{
    using Vec = typename D::Vec;
    const Vec r = D::toFloat(D::add(D::mul(x, x), D::mul(y, y)));
    const Vec a = D::toFloat(log<D>(r));
    const Vec b = D::toFloat(D::div(a, D::set1(static_cast<double>(ln4f))));
    const Vec l = D::toFloat(log<D>(b));
    const Vec q = D::div(l, D::set1(static_cast<double>(ln2f)));
    return D::toFloat(D::sub(count, q));
}

// log and value for M vectors at once: the same operations on each, written
// side by side so that the long chains of the polynomial overlap. Each step
// is written out for every vector at compile time, without a loop
// (lanes::each).
template <class D, int M>
inline void logEach(typename D::Vec (&x)[M])
{
    using Vec = typename D::Vec;
    constexpr int W = D::lanes;
    if constexpr (W > 1) {
        bool allNormal = true;
        for (int m = 0; m < M && allNormal; ++m) {
            const auto normal =
                D::both(D::lessEqual(D::set1(smallestNormal), x[m]), D::greater(D::set1(infinity), x[m]));
            allNormal = D::bits(normal) == (1 << W) - 1;
        }
        if (allNormal) {
            // logOfReduced, each step for every vector before the next.
            Vec f[M], k[M], s[M], z[M], r[M];
            lanes::each<M>([&](int m) {
                reduceNormal<D>(x[m], f[m], k[m]);
                s[m] = D::div(f[m], D::add(D::set1(2.0), f[m]));
                z[m] = D::mul(s[m], s[m]);
                r[m] = D::set1(2.0 / 25.0);
            });
            const auto horner = [&](double coefficient) {
                const Vec c = D::set1(coefficient);
                lanes::each<M>([&](int m) { r[m] = D::add(c, D::mul(z[m], r[m])); });
            };
            horner(2.0 / 23.0);
            horner(2.0 / 21.0);
            horner(2.0 / 19.0);
            horner(2.0 / 17.0);
            horner(2.0 / 15.0);
            horner(2.0 / 13.0);
            horner(2.0 / 11.0);
            horner(2.0 / 9.0);
            horner(2.0 / 7.0);
            horner(2.0 / 5.0);
            horner(2.0 / 3.0);
            lanes::each<M>([&](int m) {
                const Vec bigR = D::mul(z[m], r[m]);
                const Vec hfsq = D::mul(D::mul(D::set1(0.5), f[m]), f[m]);
                x[m] = D::sub(
                    D::mul(k[m], D::set1(ln2Hi)),
                    D::sub(D::sub(hfsq, D::add(D::mul(s[m], D::add(hfsq, bigR)), D::mul(k[m], D::set1(ln2Lo)))), f[m]));
            });
            return;
        }
    }
    for (int m = 0; m < M; ++m) x[m] = log<D>(x[m]);
}

template <class D, int M>
inline void valueEach(const typename D::Vec (&count)[M], const typename D::Vec (&x)[M], const typename D::Vec (&y)[M],
                      typename D::Vec (&out)[M])
{
    using Vec = typename D::Vec;
    Vec t[M];
    lanes::each<M>([&](int m) { t[m] = D::toFloat(D::add(D::mul(x[m], x[m]), D::mul(y[m], y[m]))); });
    logEach<D, M>(t);
    lanes::each<M>([&](int m) { t[m] = D::toFloat(D::div(D::toFloat(t[m]), D::set1(static_cast<double>(ln4f)))); });
    logEach<D, M>(t);
    lanes::each<M>([&](int m) {
        out[m] = D::toFloat(D::sub(count[m], D::div(D::toFloat(t[m]), D::set1(static_cast<double>(ln2f)))));
    });
}

}  // namespace
}  // namespace smooth
