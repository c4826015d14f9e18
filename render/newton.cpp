/*
 * Counts Newton steps from z0 with the one-lane instance of the shared map; a start not settled by
 * the limit and a cancelled run both give 0.
 */
#include "render/newton.h"

#include "base/maps.h"
#include "base/one_lane.h"

int32_t newtonCubic(int32_t maxIterations, Complex z0, const CancelFlag* cancel)
{
    double x = z0.re;
    double y = z0.im;
    for (int32_t n = 0; n < maxIterations; ++n) {
        if ((n & cancelCheckMask) == 0 && cancelRequested(cancel)) return 0;
        double nx;
        double ny;
        lanes::newtonStep<OneLane>(x, y, nx, ny);
        if (lanes::stoodStill<OneLane>(x, y, nx, ny)) return n;
        x = nx;
        y = ny;
    }
    return 0;
}
