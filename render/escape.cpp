#include "render/escape.h"

#include "render/cycle.h"

namespace {

inline bool timeToLook(int32_t n, const CancelFlag* cancel)
{
    return (n & cancelCheckMask) == 0 && cancelRequested(cancel);
}

// Where an orbit of z^2 + c stopped: at the escaping iterate z_n, or with n
// equal to maxIterations when it did not escape (a limit below 0 runs
// nothing and reports z0 at n = 0, which counts as escaped).
struct Orbit {
    int32_t n;
    double x;
    double y;
};

inline Orbit quadraticOrbitPlain(int32_t maxIterations, Complex z0, Complex c, double bailout)
{
    double x = z0.re;
    double y = z0.im;
    int32_t n = 0;
    while (n < maxIterations) {
        const double xx = x * x;
        const double yy = y * y;
        if (xx + yy > bailout) break;
        const double xy = x * y;
        x = (xx - yy) + c.re;
        y = (xy + xy) + c.im;
        ++n;
    }
    return {n, x, y};
}

// The same in groups of eight iterations, each with its own escape test.
// An abandoned render reports the orbit as not escaped.
inline Orbit quadraticOrbit(int32_t maxIterations, Complex z0, Complex c, double bailout,
                            const CancelFlag* cancel)
{
    double x = z0.re;
    double y = z0.im;
    const double cr = c.re;
    const double ci = c.im;
    int32_t n = 0;
#define ZELTRIX_QUADRATIC_STEP(k)       \
    {                                   \
        const double xx = x * x;        \
        const double yy = y * y;        \
        if (xx + yy > bailout) {        \
            n += (k);                   \
            return {n, x, y};           \
        }                               \
        const double xy = x * y;        \
        x = (xx - yy) + cr;             \
        y = (xy + xy) + ci;             \
    }
    while (maxIterations - n >= 8) {
        if (timeToLook(n, cancel)) return {maxIterations, x, y};
        ZELTRIX_QUADRATIC_STEP(0)
        ZELTRIX_QUADRATIC_STEP(1)
        ZELTRIX_QUADRATIC_STEP(2)
        ZELTRIX_QUADRATIC_STEP(3)
        ZELTRIX_QUADRATIC_STEP(4)
        ZELTRIX_QUADRATIC_STEP(5)
        ZELTRIX_QUADRATIC_STEP(6)
        ZELTRIX_QUADRATIC_STEP(7)
        n += 8;
    }
    while (n < maxIterations) {
        ZELTRIX_QUADRATIC_STEP(0)
        ++n;
    }
#undef ZELTRIX_QUADRATIC_STEP
    return {n, x, y};
}

// With the cycle test; a cycle reports the orbit as not escaped.
inline Orbit quadraticOrbitPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                                    const CancelFlag* cancel)
{
    double x = z0.re;
    double y = z0.im;
    CycleTest cycle{z0.re, z0.im};
    int32_t n = 0;
    while (n < maxIterations) {
        if (timeToLook(n, cancel)) return {maxIterations, x, y};
        const double xx = x * x;
        const double yy = y * y;
        if (xx + yy > bailout) break;
        if (cycle.found(x, y)) return {maxIterations, x, y};
        const double xy = x * y;
        x = (xx - yy) + c.re;
        y = (xy + xy) + c.im;
        ++n;
        cycle.stepped();
    }
    return {n, x, y};
}

inline int32_t countOf(const Orbit& orbit, int32_t maxIterations)
{
    return orbit.n == maxIterations ? 0 : orbit.n;
}

inline float smoothOf(const Orbit& orbit, int32_t maxIterations)
{
    return orbit.n == maxIterations ? 0.0f : smoothValue(orbit.n, orbit.x, orbit.y);
}

}  // namespace

int32_t escapeQuadraticPlain(int32_t maxIterations, Complex z0, Complex c, double bailout)
{
    return countOf(quadraticOrbitPlain(maxIterations, z0, c, bailout), maxIterations);
}

float escapeSmoothPlain(int32_t maxIterations, Complex z0, Complex c, double bailout)
{
    return smoothOf(quadraticOrbitPlain(maxIterations, z0, c, bailout), maxIterations);
}

int32_t escapeQuadratic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                        const CancelFlag* cancel)
{
    return countOf(quadraticOrbit(maxIterations, z0, c, bailout, cancel), maxIterations);
}

float escapeSmooth(int32_t maxIterations, Complex z0, Complex c, double bailout,
                   const CancelFlag* cancel)
{
    return smoothOf(quadraticOrbit(maxIterations, z0, c, bailout, cancel), maxIterations);
}

int32_t escapeQuadraticPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                                const CancelFlag* cancel)
{
    return countOf(quadraticOrbitPeriodic(maxIterations, z0, c, bailout, cancel), maxIterations);
}

float escapeSmoothPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                           const CancelFlag* cancel)
{
    return smoothOf(quadraticOrbitPeriodic(maxIterations, z0, c, bailout, cancel), maxIterations);
}

int32_t escapePower(int32_t maxIterations, int32_t exponent, Complex z0, Complex c,
                    double bailout, const CancelFlag* cancel)
{
    Complex z = z0;
    int32_t n = 0;
    while (n < maxIterations) {
        if (timeToLook(n, cancel)) return 0;
        if (z.re * z.re + z.im * z.im > bailout) return n;
        const Complex w = complexPowInt(z, exponent, cancel);
        z.re = w.re + c.re;
        z.im = w.im + c.im;
        ++n;
    }
    return 0;
}

int32_t escapePowerPeriodic(int32_t maxIterations, int32_t exponent, Complex z0, Complex c,
                            double bailout, const CancelFlag* cancel)
{
    Complex z = z0;
    CycleTest cycle{z0.re, z0.im};
    int32_t n = 0;
    while (n < maxIterations) {
        if (timeToLook(n, cancel)) return 0;
        if (z.re * z.re + z.im * z.im > bailout) return n;
        if (cycle.found(z.re, z.im)) return 0;
        const Complex w = complexPowInt(z, exponent, cancel);
        z.re = w.re + c.re;
        z.im = w.im + c.im;
        ++n;
        cycle.stepped();
    }
    return 0;
}

Complex complexPowIntPlain(Complex z, int32_t n)
{
    const double zr = z.re;
    const double zi = z.im;
    if (n == 0) return z;
    if (n > 0) {
        double wr = zr;
        double wi = zi;
        for (int32_t i = 1; i < n; ++i) {
            const double re = zr * wr - zi * wi;
            const double im = wr * zi + wi * zr;
            wr = re;
            wi = im;
        }
        return {wr, wi};
    }
    const double d = zr * zr + zi * zi;
    double wr = zr / d;
    double wi = -(zi / d);
    const uint32_t divisions = 0u - static_cast<uint32_t>(n);
    for (uint32_t i = 1; i < divisions; ++i) {
        const double re = (zr * wr + zi * wi) / d;
        const double im = (wi * zr - wr * zi) / d;
        wr = re;
        wi = im;
    }
    return {wr, wi};
}

Complex complexPowInt(Complex z, int32_t n, const CancelFlag* cancel)
{
    const double zr = z.re;
    const double zi = z.im;
    if (n == 0) return z;
    double wr;
    double wi;
    uint32_t remaining;  // multiplications or divisions still to do
    if (n > 0) {
        wr = zr;
        wi = zi;
        remaining = static_cast<uint32_t>(n) - 1u;
#define ZELTRIX_MUL                                 \
    {                                               \
        const double re = zr * wr - zi * wi;        \
        const double im = wr * zi + wi * zr;        \
        wr = re;                                    \
        wi = im;                                    \
    }
        for (uint32_t groups = 0; remaining >= 4; remaining -= 4, ++groups) {
            if ((groups & (cancelCheckMask >> 2)) == 0 && cancelRequested(cancel)) break;
            ZELTRIX_MUL ZELTRIX_MUL ZELTRIX_MUL ZELTRIX_MUL
        }
        if (remaining < 4) {
            for (; remaining > 0; --remaining) ZELTRIX_MUL
        }
#undef ZELTRIX_MUL
        return {wr, wi};
    }
    const double d = zr * zr + zi * zi;
    wr = zr / d;
    wi = -(zi / d);
    remaining = (0u - static_cast<uint32_t>(n)) - 1u;
#define ZELTRIX_DIV                                 \
    {                                               \
        const double re = (zr * wr + zi * wi) / d;  \
        const double im = (wi * zr - wr * zi) / d;  \
        wr = re;                                    \
        wi = im;                                    \
    }
    for (uint32_t groups = 0; remaining >= 4; remaining -= 4, ++groups) {
        if ((groups & (cancelCheckMask >> 2)) == 0 && cancelRequested(cancel)) break;
        ZELTRIX_DIV ZELTRIX_DIV ZELTRIX_DIV ZELTRIX_DIV
    }
    if (remaining < 4) {
        for (; remaining > 0; --remaining) ZELTRIX_DIV
    }
#undef ZELTRIX_DIV
    return {wr, wi};
}
