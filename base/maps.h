#pragma once
// The maps of the kernels, written once over a number type D: plain doubles
// (OneLane, base/one_lane.h) in the scalar kernels, a vector with one pixel
// per lane in the vector kernels (render/simd_lanes.h), which so make the
// same operations in the same order. D provides Vec, Mask, lanes, set1,
// load, store, add, sub, mul, div, neg, greater, lessEqual and both. Every
// function is local to the unit that includes this, so that no code built
// for AVX2 can stand in for baseline code.

#include <cstdint>
#include <cstring>

#include "base/complex.h"
#include "base/constants.h"
#include "base/lanes.h"
#include "base/power.h"

// Kept out of the loop it is called from: inlined, it costs that loop its
// registers.
#if defined(_MSC_VER)
#define ZELTRIX_MAPS_APART __declspec(noinline)
#else
#define ZELTRIX_MAPS_APART __attribute__((noinline))
#endif

namespace lanes {
namespace {

// |z|^2.
template <class D>
inline typename D::Vec norm(typename D::Vec x, typename D::Vec y)
{
    return D::add(D::mul(x, x), D::mul(y, y));
}

// The escape test, |z|^2 > bailout: false for NaN, so a lane of NaN never
// escapes.
template <class D>
inline typename D::Mask escapeTest(typename D::Vec x, typename D::Vec y, typename D::Vec bailout)
{
    return D::greater(norm<D>(x, y), bailout);
}

// (re, im) = a b; the outputs may be inputs.
template <class D>
inline void multiply(typename D::Vec ar, typename D::Vec ai, typename D::Vec br, typename D::Vec bi,
                     typename D::Vec& re, typename D::Vec& im)
{
    const typename D::Vec r = D::sub(D::mul(ar, br), D::mul(ai, bi));
    im = D::add(D::mul(ar, bi), D::mul(ai, br));
    re = r;
}

// (re, im) = a / b with d = |b|^2; the outputs may be inputs.
template <class D>
inline void divide(typename D::Vec ar, typename D::Vec ai, typename D::Vec br, typename D::Vec bi, typename D::Vec d,
                   typename D::Vec& re, typename D::Vec& im)
{
    const typename D::Vec r = D::div(D::add(D::mul(ar, br), D::mul(ai, bi)), d);
    im = D::div(D::sub(D::mul(ai, br), D::mul(ar, bi)), d);
    re = r;
}

// z <- z^2 + c.
template <class D>
inline void quadraticStep(typename D::Vec& x, typename D::Vec& y, typename D::Vec cr, typename D::Vec ci)
{
    using Vec = typename D::Vec;
    const Vec xx = D::mul(x, x);
    const Vec yy = D::mul(y, y);
    const Vec xy = D::mul(x, y);
    x = D::add(D::sub(xx, yy), cr);
    y = D::add(D::add(xy, xy), ci);
}

// from - tolerance <= to <= from + tolerance: never for NaN.
template <class D>
inline typename D::Mask within(typename D::Vec from, typename D::Vec to, typename D::Vec tolerance)
{
    return D::both(D::lessEqual(D::sub(from, tolerance), to), D::lessEqual(to, D::add(from, tolerance)));
}

// One step of Newton's method for z^3 - 1, z - (z^3 - 1) / 3z^2, in the
// order the cells depend on.
template <class D>
inline void newtonStep(typename D::Vec x, typename D::Vec y, typename D::Vec& nx, typename D::Vec& ny)
{
    using Vec = typename D::Vec;
    const Vec three = D::set1(3.0);
    const Vec tx = D::mul(three, x);
    const Vec ty = D::mul(three, y);
    const Vec dRe = D::sub(D::mul(tx, x), D::mul(ty, y));
    const Vec dIm = D::add(D::mul(tx, y), D::mul(x, ty));
    const Vec sRe = D::sub(D::mul(x, x), D::mul(y, y));
    const Vec xy = D::mul(x, y);
    const Vec sIm = D::add(xy, xy);
    const Vec cRe = D::sub(D::mul(sRe, x), D::mul(sIm, y));
    const Vec cIm = D::add(D::mul(sIm, x), D::mul(sRe, y));
    const Vec fRe = D::sub(cRe, D::set1(1.0));
    const Vec fIm = cIm;
    const Vec den = D::add(D::mul(dIm, dIm), D::mul(dRe, dRe));
    const Vec qRe = D::div(D::add(D::mul(fRe, dRe), D::mul(fIm, dIm)), den);
    const Vec qIm = D::div(D::sub(D::mul(dRe, fIm), D::mul(dIm, fRe)), den);
    nx = D::sub(x, qRe);
    ny = D::sub(y, qIm);
}

// Newton's method has converged when a step leaves z where it was.
template <class D>
inline typename D::Mask stoodStill(typename D::Vec x, typename D::Vec y, typename D::Vec nx, typename D::Vec ny)
{
    const typename D::Vec tolerance = D::set1(newtonTolerance);
    return D::both(within<D>(x, nx, tolerance), within<D>(y, ny, tolerance));
}

// count steps of the power on the products w: w <- z w, or w <- w / z
// (d = |z|^2) when dividing. apart: every step by powerStep, for one lane only.
template <class D, int V, bool apart = false>
inline void powerSteps(const typename D::Vec (&zr)[V], const typename D::Vec (&zi)[V], const typename D::Vec (&d)[V],
                       bool dividing, uint32_t count, typename D::Vec (&wr)[V], typename D::Vec (&wi)[V])
{
    if constexpr (apart) {
        static_assert(D::lanes == 1 && V == 1);
        for (; count > 0; --count) {
            const Complex w = powerStep({zr[0], zi[0]}, d[0], dividing, {wr[0], wi[0]});
            wr[0] = w.re;
            wi[0] = w.im;
        }
    } else if (!dividing) {
        for (; count > 0; --count) each<V>([&](auto v) { multiply<D>(zr[v], zi[v], wr[v], wi[v], wr[v], wi[v]); });
    } else {
        for (; count > 0; --count) each<V>([&](auto v) { divide<D>(wr[v], wi[v], zr[v], zi[v], d[v], wr[v], wi[v]); });
    }
}

// Long powers look for repeats in blocks of powerBlock steps.
constexpr uint32_t powerBlock = 64;
static_assert(cancelInterval % powerBlock == 0);

inline uint64_t laneBits(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The remaining steps of a long power. Each product is a fixed function of
// the one before (and of z), so once a lane's product repeats bit for bit
// (NaN payloads and signed zeros included), all its later ones are known.
// The lanes step together in blocks whose ends lie a whole number of blocks
// before the last step; at each end every lane's product is compared with
// one kept at ends 0, 1, 3, 7, ... (Brent's schedule, in blocks). A repeat
// after q blocks means the lane's last product is the one at every q-th end
// counted back from the last: it is taken at the next such end, and the
// power stops when every lane has its. Lanes whose products never repeat
// (on the unit circle) run to the end. The flag is looked at first and every
// cancelInterval steps; a cut power sets cut.
template <class D, int V, bool apart = false>
ZELTRIX_MAPS_APART void repeatingPower(const typename D::Vec (&zr)[V], const typename D::Vec (&zi)[V],
                                       const typename D::Vec (&d)[V], bool dividing, uint32_t remaining,
                                       typename D::Vec (&wr)[V], typename D::Vec (&wi)[V], const CancelFlag* cancel,
                                       bool& cut)
{
    constexpr int W = D::lanes;
    constexpr int L = V * W;
    constexpr uint32_t unknown = UINT32_MAX;
    const uint32_t lastEnd = remaining / powerBlock;
    // Looked at first, as a power of 2^31 steps did: a short power per
    // iteration must not delay a cut by 65,536 iterations.
    if (cancelRequestedApart(cancel)) {
        cut = true;
        return;
    }
    alignas(64) double re[L], im[L];
    double takenRe[L], takenIm[L];
    uint64_t keptRe[L], keptIm[L];
    uint32_t takeAt[L];  // the end whose product is the lane's last
    bool taken[L];
    const auto read = [&] {
        each<V>([&](auto v) {
            D::store(re + v * W, wr[v]);
            D::store(im + v * W, wi[v]);
        });
    };
    const auto keep = [&] {
        for (int j = 0; j < L; ++j) {
            keptRe[j] = laneBits(re[j]);
            keptIm[j] = laneBits(im[j]);
        }
    };
    powerSteps<D, V, apart>(zr, zi, d, dividing, remaining % powerBlock, wr, wi);
    read();
    keep();
    for (int j = 0; j < L; ++j) {
        takeAt[j] = unknown;
        taken[j] = false;
    }
    int open = L;        // lanes without their last product
    uint32_t since = 0;  // blocks since the products were kept
    uint32_t phase = 1;
    for (uint32_t end = 1; end <= lastEnd; ++end) {
        powerSteps<D, V, apart>(zr, zi, d, dividing, powerBlock, wr, wi);
        if (end % (cancelInterval / powerBlock) == 0 && end < lastEnd && cancelRequestedApart(cancel)) {
            cut = true;
            return;
        }
        ++since;
        read();
        for (int j = 0; j < L; ++j) {
            if (taken[j]) continue;
            if (takeAt[j] == unknown && laneBits(re[j]) == keptRe[j] && laneBits(im[j]) == keptIm[j])
                takeAt[j] = end + (lastEnd - end) % since;
            if (takeAt[j] == end) {
                takenRe[j] = re[j];
                takenIm[j] = im[j];
                taken[j] = true;
                --open;
            }
        }
        if (open == 0) break;
        if (since == phase) {
            keep();
            phase += phase;
            since = 0;
        }
    }
    // Lanes not taken made every step.
    for (int j = 0; j < L; ++j) {
        if (taken[j]) {
            re[j] = takenRe[j];
            im[j] = takenIm[j];
        }
    }
    each<V>([&](auto v) {
        wr[v] = D::load(re + v * W);
        wi[v] = D::load(im + v * W);
    });
}

// w = z^n for V vectors at once (complexPowInt is the instance of one
// lane). Long powers look at the flag now and then and set cut when it is
// up, leaving w at the product reached.
template <class D, int V>
inline void power(const typename D::Vec (&zr)[V], const typename D::Vec (&zi)[V], int32_t n, typename D::Vec (&wr)[V],
                  typename D::Vec (&wi)[V], const CancelFlag* cancel, bool& cut)
{
    using Vec = typename D::Vec;
    if (n == 0) {
        each<V>([&](auto v) {
            wr[v] = zr[v];
            wi[v] = zi[v];
        });
        return;
    }
    uint32_t remaining;
    Vec d[V];
    if (n > 0) {
        each<V>([&](auto v) {
            wr[v] = zr[v];
            wi[v] = zi[v];
        });
        remaining = static_cast<uint32_t>(n) - 1u;
    } else {
        each<V>([&](auto v) {
            d[v] = norm<D>(zr[v], zi[v]);
            wr[v] = D::div(zr[v], d[v]);
            wi[v] = D::neg(D::div(zi[v], d[v]));
        });
        remaining = (0u - static_cast<uint32_t>(n)) - 1u;
    }
    if constexpr (D::lanes == 1 && V == 1) {
        // Two different NaNs can meet only in the products of a NaN (the
        // other operations make one NaN, the same every time); one lane
        // alone must give the bits of the plain loop, so those take the one
        // copy of the step. The vector lanes need not: no cell depends on
        // which NaN a lane holds.
        if (!(wr[0] + wi[0] == wr[0] + wi[0])) {
            if (n > 0) d[0] = 0.0;
            if (remaining > powerRepeatSearch)
                repeatingPower<D, V, true>(zr, zi, d, n < 0, remaining, wr, wi, cancel, cut);
            else
                powerSteps<D, V, true>(zr, zi, d, n < 0, remaining, wr, wi);
            return;
        }
    }
    if (remaining > powerRepeatSearch) {
        repeatingPower<D, V>(zr, zi, d, n < 0, remaining, wr, wi, cancel, cut);
        return;
    }
    powerSteps<D, V>(zr, zi, d, n < 0, remaining, wr, wi);
}

}  // namespace
}  // namespace lanes
