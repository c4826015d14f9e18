#pragma once
// The escape loop of the scalar kernels, once for every map: the escape test
// on z, then (periodic) the cycle test, then z <- map(z). Local to each unit
// that includes it.

#include <cstdint>

#include "base/complex.h"
#include "base/constants.h"
#include "base/cycle.h"
#include "base/maps.h"
#include "base/one_lane.h"
#include "base/power.h"

namespace {

// Where an orbit stopped: at the escaping iterate z_n, or with n equal to
// maxIterations when it did not escape (a limit below 0 runs nothing and
// reports z0 at n = 0, which counts as escaped).
struct Orbit {
    int32_t n;
    double x;
    double y;
};

inline int32_t countOf(const Orbit& orbit, int32_t maxIterations)
{
    return orbit.n == maxIterations ? 0 : orbit.n;
}

// step(x, y) makes z <- map(z). The flag is looked at before the first step
// and every `every` steps after; a cycle, or an abandoned render, reports
// the orbit as not escaped.
template <bool periodic, class Step>
inline Orbit escapeOrbit(int32_t maxIterations, Complex z0, double bailout, const CancelFlag* cancel, int32_t every,
                         Step&& step)
{
    double x = z0.re;
    double y = z0.im;
    CycleTest cycle{z0.re, z0.im};
    int32_t untilLook = 1;
    int32_t n = 0;
    for (; n < maxIterations; ++n) {
        if (lanes::escapeTest<OneLane>(x, y, bailout)) break;
        if (periodic && cycle.found(n, x, y)) return {maxIterations, x, y};
        if (--untilLook == 0) {
            if (cancelRequested(cancel)) return {maxIterations, x, y};
            untilLook = every;
        }
        step(x, y);
    }
    return {n, x, y};
}

// z <- z^2 + c.
template <bool periodic>
inline Orbit quadraticOrbit(int32_t maxIterations, Complex z0, Complex c, double bailout, const CancelFlag* cancel)
{
    // c by value: a reference would be read again at every step.
    const double cr = c.re;
    const double ci = c.im;
    return escapeOrbit<periodic>(maxIterations, z0, bailout, cancel, cancelInterval,
                                 [cr, ci](double& x, double& y) { lanes::quadraticStep<OneLane>(x, y, cr, ci); });
}

// z <- z^exponent + c.
template <bool periodic>
inline Orbit powerOrbit(int32_t maxIterations, int32_t exponent, Complex z0, Complex c, double bailout,
                        const CancelFlag* cancel)
{
    const double cr = c.re;
    const double ci = c.im;
    return escapeOrbit<periodic>(maxIterations, z0, bailout, cancel, cancelInterval,
                                 [cr, ci, exponent, cancel](double& x, double& y) {
                                     const Complex w = complexPowInt({x, y}, exponent, cancel);
                                     x = w.re + cr;
                                     y = w.im + ci;
                                 });
}

}  // namespace
