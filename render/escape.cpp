/*
 * Runs one pixel's orbit through the templates of base/orbit.h and turns its end into a count or a
 * smooth value; a bool template argument, fixed at compile time, is all that sets each periodic
 * function apart from its plain twin.
 */
#include "render/escape.h"

#include "base/orbit.h"

namespace {

inline float smoothOf(const Orbit& orbit, int32_t maxIterations)
{
    // An orbit that used up its iterations gives 0. The test must come first, since smoothValue
    // takes log2(log2 |z|), which has no finite value for |z| of 1 or less: with maxIterations
    // 100, n = 100 gives 0 and n = 99 goes on to smoothValue.
    return orbit.n == maxIterations ? 0.0f : smoothValue(orbit.n, orbit.x, orbit.y);
}

}  // namespace

int32_t escapeQuadratic(int32_t maxIterations, Complex z0, Complex c, double bailout, const CancelFlag* cancel)
{
    return countOf(quadraticOrbit<false>(maxIterations, z0, c, bailout, cancel), maxIterations);
}

int32_t escapeQuadraticPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout, const CancelFlag* cancel)
{
    return countOf(quadraticOrbit<true>(maxIterations, z0, c, bailout, cancel), maxIterations);
}

float escapeSmooth(int32_t maxIterations, Complex z0, Complex c, double bailout, const CancelFlag* cancel)
{
    return smoothOf(quadraticOrbit<false>(maxIterations, z0, c, bailout, cancel), maxIterations);
}

float escapeSmoothPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout, const CancelFlag* cancel)
{
    return smoothOf(quadraticOrbit<true>(maxIterations, z0, c, bailout, cancel), maxIterations);
}

int32_t escapePower(int32_t maxIterations, int32_t exponent, Complex z0, Complex c, double bailout,
                    const CancelFlag* cancel)
{
    // The exponent reaches powerOrbit as the caller gave it, with no range check here.
    return countOf(powerOrbit<false>(maxIterations, exponent, z0, c, bailout, cancel), maxIterations);
}

int32_t escapePowerPeriodic(int32_t maxIterations, int32_t exponent, Complex z0, Complex c, double bailout,
                            const CancelFlag* cancel)
{
    return countOf(powerOrbit<true>(maxIterations, exponent, z0, c, bailout, cancel), maxIterations);
}
