#pragma once
// The deep pixels whose deltas doubles hold, a vector's lanes at a time: the
// scalar walk of render/deep.cpp, step for step. Each lane follows its own
// pixel (its own step of the reference, its rebases and skips, decided lane
// by lane as the scalar walk decides them); the lanes that take a plain step
// take it together, with the scalar step's operations in its order. Local to
// each unit that includes it, as the rest of the lane engine.

#include <cstdint>

#include "base/constants.h"
#include "render/simd.h"

// Called by the lane code out of line (render/simd.cpp).
bool laneCancelled(const CancelFlag* cancel);
int32_t laneSmoothCell(int32_t n, double x, double y);

namespace lanes {
namespace {

// The longest skip that holds for the lane's pixel, applied; false for none.
// The scalar walk's trySkip for doubles, in a copy of this unit's own (the
// lanes' test holds the two to the same cells).
inline void deepLaneApply(const BlaStep<double>& s, DeepLanePixel& p)
{
    const double nx = (s.ar * p.dx - s.ai * p.dy) + (s.br * p.dcx - s.bi * p.dcy);
    p.dy = (s.ar * p.dy + s.ai * p.dx) + (s.br * p.dcy + s.bi * p.dcx);
    p.dx = nx;
}

inline bool deepLaneSkip(const DeepLaneOrbit& orbit, DeepLanePixel& p, int32_t maxIterations)
{
    const int64_t from = p.m - 1;
    constexpr int32_t shift = skipShift(narrowShortest);
    if (from < 0) return false;
    const bool aligned = (from & (narrowShortest - 1)) == 0;
    const bool inTail = orbit.tailCount > 0 && from >= orbit.tailFrom && (from & 1) == 0;
    if (!aligned && !inTail) return false;
    const double size = p.dx * p.dx + p.dy * p.dy;
    if (from == 0 && orbit.whole != nullptr && static_cast<int64_t>(p.n) + orbit.wholeLength <= maxIterations &&
        size < orbit.whole->radius2) {
        deepLaneApply(*orbit.whole, p);
        p.m += orbit.wholeLength;
        p.n += static_cast<int32_t>(orbit.wholeLength);
        return true;
    }
    if (aligned) {
        for (int64_t k = topSkipLevel(from, shift, orbit.levelCount); k >= 0; --k) {
            const int64_t length = int64_t{1} << (shift + k);
            const int64_t j = from >> (shift + k);
            if (j >= orbit.levelSizes[k]) continue;
            if (static_cast<int64_t>(p.n) + length > maxIterations) continue;
            const BlaStep<double>& s = orbit.levels[k][j];
            if (!(size < s.radius2)) continue;
            deepLaneApply(s, p);
            p.m += length;
            p.n += static_cast<int32_t>(length);
            return true;
        }
    }
    if (!inTail) return false;
    for (int32_t f = 0; f < orbit.tailCount; ++f) {
        const int32_t tailShift = shift - 1 - f;
        const int64_t length = int64_t{1} << tailShift;
        if ((from & (length - 1)) != 0) continue;
        const int64_t j = (from - orbit.tailFrom) >> tailShift;
        if (j >= orbit.tailSizes[f]) continue;
        if (static_cast<int64_t>(p.n) + length > maxIterations) continue;
        const BlaStep<double>& s = orbit.tail[f][j];
        if (!(size < s.radius2)) continue;
        deepLaneApply(s, p);
        p.m += length;
        p.n += static_cast<int32_t>(length);
        return true;
    }
    return false;
}

// The scalar walk's cycle test at a rebase, in doubles.
inline bool deepLaneBackAtAKeptRebase(DeepLanePixel& p)
{
    ++p.rebases;
    const double dx = p.dx - p.keptX;
    const double dy = p.dy - p.keptY;
    const double size = p.dx * p.dx + p.dy * p.dy;
    const bool back = p.rebases > 1 && size > 0x1p-1000 && dx * dx + dy * dy < size * 0x1p-48;
    if (p.rebases == p.keepAt) {
        p.keptX = p.dx;
        p.keptY = p.dy;
        p.keepAt *= 2;
    }
    return back;
}

// delta <- (Z + delta)^power - Z^power + dc over the lanes, as the scalar step.
template <class D>
inline void deepLaneStep(typename D::Vec zr, typename D::Vec zi, typename D::Vec& dx, typename D::Vec& dy,
                         typename D::Vec dcx, typename D::Vec dcy, int32_t power)
{
    using Vec = typename D::Vec;
    if (power == 2) {
        const Vec tx = D::add(D::add(zr, zr), dx);
        const Vec ty = D::add(D::add(zi, zi), dy);
        const Vec nx = D::add(D::sub(D::mul(tx, dx), D::mul(ty, dy)), dcx);
        dy = D::add(D::add(D::mul(tx, dy), D::mul(ty, dx)), dcy);
        dx = nx;
        return;
    }
    static constexpr double binomial[7][7] = {
        {1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1}};
    Vec pr[7];
    Vec pi[7];
    pr[0] = D::set1(1.0);
    pi[0] = D::set1(0.0);
    for (int32_t k = 1; k < power; ++k) {
        pr[k] = D::sub(D::mul(pr[k - 1], zr), D::mul(pi[k - 1], zi));
        pi[k] = D::add(D::mul(pr[k - 1], zi), D::mul(pi[k - 1], zr));
    }
    Vec qx = D::set1(1.0);
    Vec qy = D::set1(0.0);
    for (int32_t k = power - 1; k >= 1; --k) {
        const Vec c = D::set1(binomial[power][k]);
        const Vec rx = D::add(D::sub(D::mul(qx, dx), D::mul(qy, dy)), D::mul(c, pr[power - k]));
        qy = D::add(D::add(D::mul(qx, dy), D::mul(qy, dx)), D::mul(c, pi[power - k]));
        qx = rx;
    }
    const Vec nx = D::add(D::sub(D::mul(qx, dx), D::mul(qy, dy)), dcx);
    dy = D::add(D::add(D::mul(qx, dy), D::mul(qy, dx)), dcy);
    dx = nx;
}

template <class D>
int32_t deepLaneRow(const DeepLaneRow& row)
{
    constexpr int L = D::lanes;
    using Vec = typename D::Vec;
    DeepLanePixel lane[L]{};
    bool busy[L]{};
    // Whether the lane takes the plain step this round.
    bool stepping[L]{};
    alignas(64) double zr[L];
    alignas(64) double zi[L];
    alignas(64) double a[L];
    alignas(64) double b[L];
    alignas(64) double c[L];
    alignas(64) double d[L];
    int32_t next = 0;
    const auto refill = [&](int l) {
        busy[l] = next < row.count;
        if (busy[l]) lane[l] = row.pixels[next++];
    };
    for (int l = 0; l < L; ++l) refill(l);
    int64_t untilLook = 1;
    for (;;) {
        if (--untilLook <= 0) {
            if (laneCancelled(row.cancel)) return 1;
            untilLook = 4096;
        }
        bool any = false;
        for (int l = 0; l < L; ++l) {
            stepping[l] = false;
            while (busy[l] && lane[l].n >= row.maxIterations) {
                row.cells[lane[l].column] = 0;
                refill(l);
            }
            if (!busy[l]) {
                zr[l] = zi[l] = a[l] = b[l] = 0.0;
                continue;
            }
            any = true;
            const Complex& z = row.orbits[lane[l].orbit].z[lane[l].m];
            zr[l] = z.re;
            zi[l] = z.im;
            a[l] = lane[l].dx;
            b[l] = lane[l].dy;
        }
        if (!any) return 0;
        {
            const Vec dx = D::load(a);
            const Vec dy = D::load(b);
            const Vec x = D::add(D::load(zr), dx);
            const Vec y = D::add(D::load(zi), dy);
            D::store(a, x);
            D::store(b, y);
            D::store(c, D::add(D::mul(x, x), D::mul(y, y)));
            D::store(d, D::add(D::mul(dx, dx), D::mul(dy, dy)));
        }
        for (int l = 0; l < L; ++l) {
            if (!busy[l]) continue;
            DeepLanePixel& p = lane[l];
            if (c[l] > row.bailout) {
                row.cells[p.column] = row.smooth ? laneSmoothCell(p.n, a[l], b[l]) : p.n * cellScale;
                refill(l);  // the new pixel starts next round
                continue;
            }
            const double near = zr[l] * zr[l] + zi[l] * zi[l];
            const bool nearZero = c[l] < d[l] || near < d[l];
            const bool atStart = p.m == 0 && p.orbit == row.rebaseTo;  // as the scalar walk
            if ((nearZero && !atStart) || p.m + 1 >= row.orbits[p.orbit].size) {
                const bool tested = nearZero || c[l] < row.orbits[p.orbit].cycleBelow;
                const DeepLaneOrbit& to = row.orbits[row.rebaseTo];
                if (to.size < 2) {
                    row.cells[p.column] = row.smooth ? laneSmoothCell(p.n, a[l], b[l]) : p.n * cellScale;
                    refill(l);
                    continue;
                }
                p.dx = a[l];
                p.dy = b[l];
                p.orbit = row.rebaseTo;
                p.m = 0;
                zr[l] = to.z[0].re;
                zi[l] = to.z[0].im;
                if (row.periodic && tested && deepLaneBackAtAKeptRebase(p)) {
                    row.cells[p.column] = 0;
                    refill(l);
                    continue;
                }
            }
            if (row.skips && deepLaneSkip(row.orbits[p.orbit], p, row.maxIterations)) continue;
            stepping[l] = true;
        }
        for (int l = 0; l < L; ++l) {
            a[l] = stepping[l] ? lane[l].dx : 0.0;
            b[l] = stepping[l] ? lane[l].dy : 0.0;
            c[l] = stepping[l] ? lane[l].dcx : 0.0;
            d[l] = stepping[l] ? lane[l].dcy : 0.0;
            if (!stepping[l]) zr[l] = zi[l] = 0.0;
        }
        Vec dx = D::load(a);
        Vec dy = D::load(b);
        deepLaneStep<D>(D::load(zr), D::load(zi), dx, dy, D::load(c), D::load(d), row.power);
        D::store(a, dx);
        D::store(b, dy);
        for (int l = 0; l < L; ++l) {
            if (!stepping[l]) continue;
            lane[l].dx = a[l];
            lane[l].dy = b[l];
            ++lane[l].m;
            ++lane[l].n;
        }
    }
}

}  // namespace
}  // namespace lanes
