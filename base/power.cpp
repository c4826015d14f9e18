#include "base/power.h"

#include "base/maps.h"
#include "base/one_lane.h"

// The one copy of the step: never inlined, nor analysed into its callers.
#if defined(_MSC_VER)
#define ZELTRIX_ONE_COPY __declspec(noinline)
#elif defined(__clang__)
#define ZELTRIX_ONE_COPY __attribute__((noinline))
#else
#define ZELTRIX_ONE_COPY __attribute__((noinline, noipa))
#endif

ZELTRIX_ONE_COPY Complex powerStep(Complex z, double d, bool divide, Complex w)
{
    if (divide)
        lanes::divide<OneLane>(w.re, w.im, z.re, z.im, d, w.re, w.im);
    else
        lanes::multiply<OneLane>(z.re, z.im, w.re, w.im, w.re, w.im);
    return w;
}

Complex complexPowInt(Complex z, int32_t n, const CancelFlag* cancel)
{
    const double zr[1] = {z.re};
    const double zi[1] = {z.im};
    double wr[1];
    double wi[1];
    bool cut = false;  // a cut power returns the product reached
    lanes::power<OneLane, 1>(zr, zi, n, wr, wi, cancel, cut);
    return {wr[0], wi[0]};
}

bool cancelRequestedApart(const CancelFlag* cancel)
{
    return cancelRequested(cancel);
}
