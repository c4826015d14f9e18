#include "render/newton.h"

namespace {

constexpr double newtonTolerance = 1e-15;

inline bool stoodStill(double from, double to)
{
    return from - newtonTolerance <= to && to <= from + newtonTolerance;
}

}  // namespace

// One Newton step for z^3 - 1, written out in the order the cells depend on.
#define ZELTRIX_NEWTON_STEP(k)                                 \
    {                                                          \
        const double tx = 3.0 * x;                             \
        const double ty = 3.0 * y;                             \
        const double dRe = tx * x - ty * y;                    \
        const double dIm = tx * y + x * ty;                    \
        const double sRe = x * x - y * y;                      \
        const double sIm = x * y + x * y;                      \
        const double cRe = sRe * x - sIm * y;                  \
        const double cIm = sIm * x + sRe * y;                  \
        const double fRe = cRe - 1.0;                          \
        const double fIm = cIm;                                \
        const double den = dIm * dIm + dRe * dRe;              \
        const double qRe = (fRe * dRe + fIm * dIm) / den;      \
        const double qIm = (dRe * fIm - dIm * fRe) / den;      \
        const double nx = x - qRe;                             \
        const double ny = y - qIm;                             \
        if (stoodStill(x, nx) && stoodStill(y, ny)) {          \
            n += (k);                                          \
            goto converged;                                    \
        }                                                      \
        x = nx;                                                \
        y = ny;                                                \
    }

int32_t newtonCubicPlain(int32_t maxIterations, Complex z0)
{
    double x = z0.re;
    double y = z0.im;
    int32_t n = 0;
    for (; n < maxIterations; ++n) {
        ZELTRIX_NEWTON_STEP(0)
    }
    return 0;
converged:
    return n;
}

int32_t newtonCubic(int32_t maxIterations, Complex z0, const CancelFlag* cancel)
{
    double x = z0.re;
    double y = z0.im;
    int32_t n = 0;
    while (maxIterations - n >= 8) {
        if ((n & cancelCheckMask) == 0 && cancelRequested(cancel)) return 0;
        ZELTRIX_NEWTON_STEP(0)
        ZELTRIX_NEWTON_STEP(1)
        ZELTRIX_NEWTON_STEP(2)
        ZELTRIX_NEWTON_STEP(3)
        ZELTRIX_NEWTON_STEP(4)
        ZELTRIX_NEWTON_STEP(5)
        ZELTRIX_NEWTON_STEP(6)
        ZELTRIX_NEWTON_STEP(7)
        n += 8;
    }
    for (; n < maxIterations; ++n) {
        ZELTRIX_NEWTON_STEP(0)
    }
    return 0;
converged:
    return n;
}

#undef ZELTRIX_NEWTON_STEP
