#include "render/escape.h"

#include <cmath>
#include <cstring>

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

namespace {

#if defined(_MSC_VER)
#define ZELTRIX_APART __declspec(noinline)
#define ZELTRIX_ONE_COPY __declspec(noinline)
#elif defined(__clang__)
#define ZELTRIX_APART __attribute__((noinline))
#define ZELTRIX_ONE_COPY __attribute__((noinline))
#else
#define ZELTRIX_APART __attribute__((noinline))
#define ZELTRIX_ONE_COPY __attribute__((noinline, noipa))
#endif

// One step of a power: w <- z w, or with divide w <- w / z by the divisions
// of complexPowInt (d = |z|^2). An addition of two NaNs passes on the one
// the compiler puts first, and it chooses anew wherever the code is inlined;
// products that hold a NaN take this one copy, in the plain loop and in the
// long powers alike, so that both pass on the same NaN.
ZELTRIX_ONE_COPY Complex powerStep(double zr, double zi, double d, bool divide, double wr, double wi)
{
    if (!divide) return {zr * wr - zi * wi, wr * zi + wi * zr};
    return {(zr * wr + zi * wi) / d, (wi * zr - wr * zi) / d};
}

inline uint64_t bitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline bool isNaN(uint64_t bits)
{
    return (bits & 0x7FFF'FFFF'FFFF'FFFFu) > 0x7FF0'0000'0000'0000u;
}

// The last `remaining` steps of a power from the product (wr, wi), a long one
// or one on which two different NaNs can meet. Each product is a fixed
// function of the previous product's bits, so once one repeats bit for bit
// (NaN payloads and signed zeros included) every later one is known:
// Brent's cycle finding compares each product with one kept at steps 0, 1,
// 3, 7, 15, ..., and a repeat after lam steps leaves (remaining mod lam)
// steps to make. The flag is looked at first and every 65,536 steps, as in
// the short loops; a cut power returns the product reached.
template <bool divide>
ZELTRIX_APART Complex repeatingPower(double zr, double zi, double d, double wr, double wi,
                                     uint32_t remaining, const CancelFlag* cancel)
{
    // A NaN stays: from the first one on, the steps are powerStep's.
    bool onNaN = isNaN(bitsOf(zr)) || isNaN(bitsOf(zi)) || isNaN(bitsOf(wr)) || isNaN(bitsOf(wi));
    const auto step = [&] {
        if (onNaN) {
            const Complex w = powerStep(zr, zi, d, divide, wr, wi);
            wr = w.re;
            wi = w.im;
        } else if (!divide) {
            const double re = zr * wr - zi * wi;
            const double im = wr * zi + wi * zr;
            wr = re;
            wi = im;
        } else {
            const double re = (zr * wr + zi * wi) / d;
            const double im = (wi * zr - wr * zi) / d;
            wr = re;
            wi = im;
        }
    };
    uint64_t keptRe = bitsOf(wr);
    uint64_t keptIm = bitsOf(wi);
    uint32_t lam = 0;    // steps since the product was kept
    uint64_t phase = 1;  // steps between two keepings
    for (uint32_t done = 0; done < remaining;) {
        if ((done & cancelCheckMask) == 0 && cancelRequested(cancel)) break;
        step();
        ++done;
        ++lam;
        const uint64_t re = bitsOf(wr);
        const uint64_t im = bitsOf(wi);
        onNaN = onNaN || isNaN(re) || isNaN(im);
        if (re == keptRe && im == keptIm) {
            for (uint32_t left = (remaining - done) % lam; left > 0; --left) {
                if ((left & cancelCheckMask) == 0 && cancelRequested(cancel)) break;
                step();
            }
            break;
        }
        if (lam == phase) {
            keptRe = re;
            keptIm = im;
            phase += phase;
            lam = 0;
        }
    }
    return {wr, wi};
}

}  // namespace

Complex complexPowIntPlain(Complex z, int32_t n)
{
    const double zr = z.re;
    const double zi = z.im;
    if (n == 0) return z;
    double wr = zr;
    double wi = zi;
    double d = 0.0;
    uint32_t steps = static_cast<uint32_t>(n) - 1u;
    if (n < 0) {
        d = zr * zr + zi * zi;
        wr = zr / d;
        wi = -(zi / d);
        steps = (0u - static_cast<uint32_t>(n)) - 1u;
    }
    Complex w{wr, wi};
    for (uint32_t i = 0; i < steps; ++i) w = powerStep(zr, zi, d, n < 0, w.re, w.im);
    return w;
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
        // Long powers, and those of NaN: there two different NaNs can meet.
        if (remaining > powerRepeatSearch || std::isnan(zr + zi))
            return repeatingPower<false>(zr, zi, 0.0, wr, wi, remaining, cancel);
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
    if (remaining > powerRepeatSearch || std::isnan(wr + wi))
        return repeatingPower<true>(zr, zi, d, wr, wi, remaining, cancel);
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
