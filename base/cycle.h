#pragma once
// The cycle test of the periodic kernels, written once over a number type D
// (base/maps.h; select and butNot besides): z is compared with a reference taken at ever longer
// intervals, at n = 1, 3, 6, 10, 15, ... against z0, z1, z3, z6, z10, ...

#include <cstdint>

#include "base/constants.h"
#include "base/maps.h"
#include "base/one_lane.h"

namespace lanes {
namespace {

// z within cycleTolerance of the reference, in each part: never for NaN.
template <class D>
inline typename D::Mask cycleMatch(typename D::Vec refX, typename D::Vec refY, typename D::Vec x, typename D::Vec y)
{
    const typename D::Vec tolerance = D::set1(cycleTolerance);
    return D::both(within<D>(refX, x, tolerance), within<D>(refY, y, tolerance));
}

// The comparison at step t, after the escape test failed, of the lanes in
// due (those whose next comparison is at t): the lanes whose z is taken as
// periodic. The others take z as their reference, and their next comparison
// comes one step later than the last did (period and next are counts of
// steps, exact in doubles).
template <class D>
inline typename D::Mask cycleFound(typename D::Mask due, typename D::Vec x, typename D::Vec y, typename D::Vec t,
                                   typename D::Vec& refX, typename D::Vec& refY, typename D::Vec& period,
                                   typename D::Vec& next)
{
    const typename D::Mask near = cycleMatch<D>(refX, refY, x, y);
    const typename D::Mask moved = D::butNot(due, near);
    refX = D::select(moved, x, refX);
    refY = D::select(moved, y, refY);
    period = D::select(moved, D::add(period, D::set1(1.0)), period);
    next = D::select(moved, D::add(t, period), next);
    return D::both(due, near);
}

}  // namespace
}  // namespace lanes

namespace {

// The cycle test of one orbit in the scalar kernels.
struct CycleTest {
    double refX;
    double refY;
    double period = 1.0;  // steps between two comparisons
    double next = 1.0;    // the step of the next comparison
    int32_t due = 1;      // next as an integer, for the test at every step

    // At every step n, after the escape test failed: true when z is taken
    // as periodic.
    bool found(int32_t n, double x, double y)
    {
        if (n != due) return false;
        const bool periodic = lanes::cycleFound<OneLane>(true, x, y, static_cast<double>(n), refX, refY, period, next);
        due = static_cast<int32_t>(next);
        return periodic;
    }
};

}  // namespace
