#include "render/deep.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/fixed_orbit.h"
#include "render/escape.h"
#include "render/job.h"
#include "render/kinds.h"
#include "render/simd.h"

namespace {

std::atomic<bool> skipsInUse{true};
std::atomic<bool> periodStopInUse{true};
std::atomic<bool> lanesInUse{false};
std::atomic<bool> interiorInUse{true};
std::atomic<bool> tailsInUse{true};
std::atomic<bool> wholeInUse{true};

std::mutex refusalLock;
DeepMemoryRefusal lastRefusal;

// Deltas of at least 2^-wideLimit in some part are held in doubles; below
// that, a pixel's orbit runs with the extended exponent.
constexpr int64_t wideLimit = 900;

// The most a power may be: the binomial coefficients of the steps end there.
constexpr int32_t highestDeepPower = 6;

// A row of a deep render's pixels (deepRow).
using DeepRowWalk = int32_t (*)(RenderJob& job, int32_t row, std::vector<DeepLanePixel>& pixels);

}  // namespace

struct DeepMaps {
    int32_t highestPower;
    // The step's derivative in z at z: the skips' coefficients, the periods
    // in view, the stretch of a cycle.
    Complex (*slope)(Complex z, int32_t power);
    // One step of a full-precision orbit: the reference's, and the map the
    // nucleus search iterates.
    void (*step)(FixedOrbit& z, int32_t power);
    // The pixels' walk by the perturbed step of their deltas, a row at a
    // time: compiled for the maps, with their step inlined.
    DeepRowWalk rowWalk;
};

bool rendersDeep(const FractalParams& params)
{
    const FractalKind* kind = fractalKind(params.type);
    if (kind == nullptr || kind->deep == nullptr) return false;
    return !kind->deep->powerIsExponent || (params.exponent >= 2 && params.exponent <= kind->deep->maps->highestPower);
}

int32_t deepIterationLimit(const FractalParams& params)
{
    const FractalKind* kind = fractalKind(params.type);
    if (kind != nullptr && kind->deep != nullptr) return kind->deep->iterationLimit;
    // A kind without a deep render: as much room as a deep kind that starts
    // its pixels alike would have.
    return kind != nullptr && kind->pixelIsZ0 ? deepMaxIterations / 2 : deepMaxIterations;
}

namespace {

// A deep render's row and power, and its maps at that power.
struct DeepMap {
    const DeepKind* kind;
    int32_t power;

    Complex slope(Complex z) const { return kind->maps->slope(z, power); }
    void step(FixedOrbit& z) const { kind->maps->step(z, power); }
    DeepRowWalk rowWalk() const { return kind->maps->rowWalk; }
};

DeepMap deepMapOf(const FractalParams& params)
{
    const DeepKind* kind = fractalKind(params.type)->deep;
    return {kind, kind->powerIsExponent ? params.exponent : kind->power};
}

int32_t powerOf(const FractalParams& params)
{
    return deepMapOf(params).power;
}

bool isJulia(const FractalParams& params)
{
    return fractalKind(params.type)->deep->julia;
}

// Number helpers over double and FloatExp, so that one template serves both.
inline double fromDouble(double v, double)
{
    return v;
}
inline FloatExp fromDouble(double v, const FloatExp&)
{
    return toFloatExp(v);
}
inline bool below(double a, double b)
{
    return a < b;
}
inline bool below(const FloatExp& a, const FloatExp& b)
{
    return less(a, b);
}
inline double squareRoot(double v)
{
    return std::sqrt(v);
}
inline FloatExp squareRoot(const FloatExp& v)
{
    if (!(v.m > 0.0)) return FloatExp{};
    const bool odd = (v.e & 1) != 0;
    return normalised(std::sqrt(odd ? v.m * 2.0 : v.m), (odd ? v.e - 1 : v.e) / 2);
}
inline bool usable(double v)
{
    return std::isfinite(v);
}
inline bool usable(const FloatExp& v)
{
    return std::isfinite(v.m);
}
template <class T>
T zeroOf()
{
    return fromDouble(0.0, T{});
}

template <class T>
struct Skip {
    T ar, ai, br, bi;
    T radius;
};

template <class T>
BlaStep<T> blaOf(const Skip<T>& s)
{
    return {s.ar, s.ai, s.br, s.bi, s.radius};
}

// power z^(power - 1), the derivative of the map in z.
Complex slopeOf(Complex z, int32_t power)
{
    double pr = 1.0;
    double pi = 0.0;
    for (int32_t k = 1; k < power; ++k) {
        const double r = pr * z.re - pi * z.im;
        pi = pr * z.im + pi * z.re;
        pr = r;
    }
    const auto scale = static_cast<double>(power);
    return {pr * scale, pi * scale};
}

// The single step at z: delta <- power z^(power - 1) delta + dc, valid while
// the terms of higher order stay below a unit in the last place.
template <class T>
Skip<T> singleStep(Complex z, const DeepMap& map)
{
    const Complex slope = map.slope(z);
    const double size = std::sqrt(z.re * z.re + z.im * z.im);
    const double radius = 0x1p-53 * size / static_cast<double>(map.power - 1);
    return {fromDouble(slope.re, T{}), fromDouble(slope.im, T{}), fromDouble(1.0, T{}), zeroOf<T>(),
            fromDouble(radius, T{})};
}

// x then y as one skip, for dc up to dcMax.
template <class T>
Skip<T> merged(const Skip<T>& x, const Skip<T>& y, const T& dcMax)
{
    Skip<T> s;
    s.ar = y.ar * x.ar - y.ai * x.ai;
    s.ai = y.ar * x.ai + y.ai * x.ar;
    s.br = (y.ar * x.br - y.ai * x.bi) + y.br;
    s.bi = (y.ar * x.bi + y.ai * x.br) + y.bi;
    const T sizeA = squareRoot(x.ar * x.ar + x.ai * x.ai);
    const T sizeB = squareRoot(x.br * x.br + x.bi * x.bi);
    const T room = y.radius - sizeB * dcMax;
    T radius = zeroOf<T>();
    if (below(zeroOf<T>(), room) && below(zeroOf<T>(), sizeA)) {
        radius = room / sizeA;
        if (below(x.radius, radius)) radius = x.radius;
    }
    if (!usable(s.ar) || !usable(s.ai) || !usable(s.br) || !usable(s.bi) || !usable(radius)) radius = zeroOf<T>();
    s.radius = radius;
    return s;
}

// The skips of each level of the tables over T of an orbit of length
// values: from 1, 1 + shortest, ... on level 0, ending at the last value at
// most, and half as many on each level above.
template <class T>
int64_t levelZeroSkips(int64_t length)
{
    constexpr int64_t shortest = shortestSkip<T>();
    return length >= 2 ? (length - 2) / shortest : 0;
}

// The bytes of the tables over T of an orbit of length values.
template <class T>
int64_t tableBytes(int64_t length)
{
    int64_t bytes = 0;
    for (int64_t count = levelZeroSkips<T>(length); count > 0; count /= 2)
        bytes += count * static_cast<int64_t>(sizeof(BlaStep<T>));
    return bytes;
}

// Room for the tables over T of an orbit of up to length values.
template <class T>
void reserveTables(int64_t length, std::vector<std::vector<BlaStep<T>>>& levels)
{
    std::size_t levelCount = 0;
    for (int64_t count = levelZeroSkips<T>(length); count > 0; count /= 2) ++levelCount;
    levels.clear();
    levels.reserve(levelCount);
    for (int64_t count = levelZeroSkips<T>(length); count > 0; count /= 2)
        levels.emplace_back().reserve(static_cast<std::size_t>(count));
}

template <class T>
Skip<T> skipOf(const BlaStep<T>& s)
{
    return {s.ar, s.ai, s.br, s.bi, s.radius2};
}

// The tables, in the room reserveTables made where it did. A level keeps
// its radii unsquared until the level above is merged from it.
template <class T>
void buildTables(const std::vector<Complex>& z, const DeepMap& map, const T& dcMax,
                 std::vector<std::vector<BlaStep<T>>>& levels)
{
    const int64_t length = static_cast<int64_t>(z.size());
    std::size_t count = 0;
    const auto addLevel = [&] {
        if (count == levels.size()) levels.emplace_back();
        levels[count].clear();
        ++count;
    };
    constexpr int64_t shortest = shortestSkip<T>();
    addLevel();
    for (int64_t m = 1; m + shortest <= length - 1; m += shortest) {
        Skip<T> s = singleStep<T>(z[static_cast<std::size_t>(m)], map);
        for (int64_t t = 1; t < shortest; ++t)
            s = merged(s, singleStep<T>(z[static_cast<std::size_t>(m + t)], map), dcMax);
        levels[0].push_back({s.ar, s.ai, s.br, s.bi, s.radius});
    }
    if (levels[0].empty()) count = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (levels[k].size() >= 2) {
            addLevel();
            for (std::size_t j = 0; j + 1 < levels[k].size(); j += 2)
                levels[k + 1].push_back(blaOf(merged(skipOf(levels[k][j]), skipOf(levels[k][j + 1]), dcMax)));
        }
        for (BlaStep<T>& s : levels[k]) s.radius2 = s.radius2 * s.radius2;
    }
    levels.resize(count);
}

// The tail levels of an orbit whose tables end at tailFrom (a multiple of
// their shortest skip): each skip as the single steps it covers merged. The
// longest first, as many levels as room (bytes) holds; room keeps the rest.
template <class T>
void buildTail(const std::vector<Complex>& z, const DeepMap& map, const T& dcMax, int64_t tailFrom,
               std::vector<std::vector<BlaStep<T>>>& tail, int64_t& room)
{
    const int64_t length = static_cast<int64_t>(z.size());
    tail.clear();
    const int64_t steps = length - 2 - tailFrom;  // from step 1 + tailFrom to the last value
    for (int64_t skip = shortestSkip<T>() / 2; skip >= 2; skip /= 2) {
        const int64_t count = steps >= skip ? steps / skip : 0;
        const int64_t bytes = count * static_cast<int64_t>(sizeof(BlaStep<T>));
        if (bytes > room) break;
        room -= bytes;
        std::vector<BlaStep<T>>& level = tail.emplace_back();
        level.reserve(static_cast<std::size_t>(count));
        for (int64_t m = tailFrom + 1; m + skip <= length - 1; m += skip) {
            Skip<T> s = singleStep<T>(z[static_cast<std::size_t>(m)], map);
            for (int64_t t = 1; t < skip; ++t)
                s = merged(s, singleStep<T>(z[static_cast<std::size_t>(m + t)], map), dcMax);
            level.push_back({s.ar, s.ai, s.br, s.bi, s.radius * s.radius});
        }
    }
    while (!tail.empty() && tail.back().empty()) tail.pop_back();
}

// The single steps from step 1 to the last value merged one by one. Its
// radius keeps the pixel's delta below a quarter of the reference's value at
// every step it passes (where the walk by the tables would rebase, the
// value near 0 loses its bits to the delta).
template <class T>
BlaStep<T> wholeSkip(const std::vector<Complex>& z, const DeepMap& map, const T& dcMax)
{
    Skip<T> s = singleStep<T>(z[1], map);
    T radius = s.radius;
    for (std::size_t m = 2; m + 1 < z.size(); ++m) {
        // The delta at m: |a| |delta| + |b| dc below |Z_m| / 4.
        const T sizeA = squareRoot(s.ar * s.ar + s.ai * s.ai);
        const T sizeB = squareRoot(s.br * s.br + s.bi * s.bi);
        const double reference = 0.25 * std::sqrt(z[m].re * z[m].re + z[m].im * z[m].im);
        const T room = fromDouble(reference, T{}) - sizeB * dcMax;
        T near = zeroOf<T>();
        if (below(zeroOf<T>(), room) && below(zeroOf<T>(), sizeA)) near = room / sizeA;
        if (below(near, radius)) radius = near;
        s = merged(s, singleStep<T>(z[m], map), dcMax);
        if (below(s.radius, radius)) radius = s.radius;
    }
    if (!usable(radius)) radius = zeroOf<T>();
    return {s.ar, s.ai, s.br, s.bi, radius * radius};
}

template <class T>
void trimTables(std::vector<std::vector<BlaStep<T>>>& levels)
{
    for (auto& level : levels) level.shrink_to_fit();
    levels.shrink_to_fit();
}

struct WideComplex {
    FloatExp x;
    FloatExp y;
};

WideComplex times(const WideComplex& a, const WideComplex& b)
{
    return {a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x};
}

// The derivative in z, with the extended exponent.
WideComplex slopeAt(Complex z, const DeepMap& map)
{
    const Complex slope = map.slope(z);
    return {toFloatExp(slope.re), toFloatExp(slope.im)};
}

// The periods p, lowest first, for which the ball around the centre may hold
// a zero of z_p(c), by the derivative along the centre's orbit.
std::vector<int32_t> periodsInView(const std::vector<Complex>& orbit, const DeepMap& map, const FloatExp& ball,
                                   std::size_t most)
{
    std::vector<int32_t> periods;
    WideComplex dz{};
    const FloatExp ball2 = ball * ball;
    for (std::size_t n = 0; n + 1 < orbit.size() && periods.size() < most; ++n) {
        dz = times(slopeAt(orbit[n], map), dz);
        dz.x = dz.x + toFloatExp(1.0);
        const Complex z = orbit[n + 1];
        const FloatExp size = toFloatExp(z.re * z.re + z.im * z.im);
        if (less(size, ball2 * (dz.x * dz.x + dz.y * dz.y))) periods.push_back(static_cast<int32_t>(n + 1));
    }
    return periods;
}

// Where an orbit may stop short: at the first step n >= 1 at which a point
// within ball of its start may come back to 0, by |Z_n| < ball |dZ_n| with
// the derivative in c (the Mandelbrot kinds: the orbit of 0) or in z0 (the
// Julia kinds: the orbit of the centre). The pixels' values there lie
// within the view's reach, carried by dZ_n, of Z_n, so that the rounding of
// Z_n at the rebase to the orbit's start stays far below what tells them
// apart; period is n, 0 where none is found.
struct PeriodStop {
    bool on = false;
    bool inC = true;
    FloatExp ball;
    int32_t period = 0;
    FloatExp reach;
    // |dZ_n / dZ_1|: how much the steps after the first stretch a cycle.
    FloatExp stretch;
};

// The orbit of z0 under z <- z^power + c, to the first escaping value,
// maxIterations steps or the period stop. The fixed-point values outgrowing
// 2^64 end it too, so that an endless bailout cannot make the numbers grow
// without bound.
bool computeOrbit(std::vector<Complex>& orbit, const BigInt& x, const BigInt& y, const BigInt& cx, const BigInt& cy,
                  const FractalParams& params, int64_t precision, std::atomic<int64_t>& done,
                  const std::atomic<bool>* cancel, PeriodStop& stop)
{
    const DeepMap map = deepMapOf(params);
    const int64_t steps = std::max<int32_t>(params.maxIterations, 0);
    FixedOrbit z(x, y, cx, cy, precision);
    if (precision >= helperBits && map.power == 2 && std::thread::hardware_concurrency() > 1) z.useHelper();
    WideComplex dz{stop.inC ? FloatExp{} : toFloatExp(1.0), FloatExp{}};
    FloatExp stretch = toFloatExp(1.0);
    const FloatExp ball2 = stop.ball * stop.ball;
    stop.period = 0;
    orbit.clear();
    for (int64_t n = 0;; ++n) {
        const double zx = z.re();
        const double zy = z.im();
        orbit.push_back({zx, zy});
        done.fetch_add(1, std::memory_order_relaxed);
        if (zx * zx + zy * zy > params.bailout || n >= steps) return true;
        if (z.outgrown()) return true;
        if (stop.on && n >= 1) {
            const FloatExp wx = z.wideRe();
            const FloatExp wy = z.wideIm();
            const FloatExp size = wx * wx + wy * wy;
            const FloatExp slope = dz.x * dz.x + dz.y * dz.y;
            // A value of exactly 0 ends an exact period, whatever the ball.
            if (size.m == 0.0 || less(size, ball2 * slope)) {
                stop.period = static_cast<int32_t>(n);
                stop.reach = squareRoot(size / slope);
                stop.stretch = stretch;
                // The steps not taken count as done for the progress shown.
                done.fetch_add(steps - n, std::memory_order_relaxed);
                return true;
            }
        }
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        const WideComplex slopeHere = slopeAt({zx, zy}, map);
        dz = times(slopeHere, dz);
        if (stop.inC) dz.x = dz.x + toFloatExp(1.0);
        if (n >= 1) stretch = stretch * squareRoot(slopeHere.x * slopeHere.x + slopeHere.y * slopeHere.y);
        map.step(z);
    }
}

// The nucleus of period p nearest the centre by Newton's method, z_p(c) in
// fixed point and its derivative alongside; false when it does not settle
// within the view or the render is abandoned.
bool nucleusNear(const DeepRender& deep, int32_t period, const std::atomic<bool>* cancel, BigReal& cx, BigReal& cy)
{
    const DeepMap map = deepMapOf(deep.params);
    const int64_t bits = deep.precision;
    cx = deep.view.centreX;
    cy = deep.view.centreY;
    // Within the view: the corners lie within (width + height) / 2 steps.
    const FloatExp far = deep.step * (0.5 * static_cast<double>(deep.width + deep.pictureHeight));
    const FloatExp settled = scaled(deep.step, -24);
    for (int attempt = 0; attempt < 64; ++attempt) {
        FixedOrbit z(BigInt(0), BigInt(0), cx.fixedPoint(bits), cy.fixedPoint(bits), bits);
        WideComplex dz{};
        for (int32_t n = 0; n < period; ++n) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
            dz = times(slopeAt({z.re(), z.im()}, map), dz);
            dz.x = dz.x + toFloatExp(1.0);
            map.step(z);
        }
        // c <- c - z_p / z_p'.
        const FloatExp zx = z.wideRe();
        const FloatExp zy = z.wideIm();
        const FloatExp d2 = dz.x * dz.x + dz.y * dz.y;
        if (!(d2.m > 0.0)) return false;
        const FloatExp stepX = (zx * dz.x + zy * dz.y) / d2;
        const FloatExp stepY = (zy * dz.x - zx * dz.y) / d2;
        if (!std::isfinite(stepX.m) || !std::isfinite(stepY.m)) return false;
        cx = cx - BigReal::fromFloatExp(stepX);
        cy = cy - BigReal::fromFloatExp(stepY);
        const FloatExp offX = (cx - deep.view.centreX).toFloatExp();
        const FloatExp offY = (cy - deep.view.centreY).toFloatExp();
        if (less(far * far, offX * offX + offY * offY)) return false;
        if (less(stepX * stepX + stepY * stepY, settled * settled)) return true;
    }
    return false;
}

// A pixel at the end of a periodic reference is on an attracting cycle only
// if its value z there, with the stretch L of the cycle's other steps, has
// |power z^(power - 1) L| below 1: the cycle test looks at it where that is
// below 2^8, and not at the far, repelling cycles of a stop that is no
// minibrot's (near a Misiurewicz point the orbit stops where the view's
// pixels have spread apart, not near 0). As a bound on |z|^2; none after a
// reference the pixels leave for another (the Julia kinds' centre orbit).
void setCycleBelow(ReferenceOrbit& orbit, int32_t period, const FloatExp& stretch, int32_t power)
{
    orbit.cycleBelow = 0.0;
    orbit.wideCycleBelow = FloatExp{};
    if (period == 0 || !(stretch.m > 0.0)) return;
    const double log2Stretch = static_cast<double>(stretch.e) + std::log2(stretch.m);
    const double bound = 2.0 * (8.0 - std::log2(static_cast<double>(power)) - log2Stretch) / (power - 1);
    const auto e = static_cast<int64_t>(std::floor(bound));
    orbit.wideCycleBelow = normalised(0.5, e + 1);
    orbit.cycleBelow = e < -1074  ? 0.0
                       : e > 1023 ? std::numeric_limits<double>::infinity()
                                  : std::ldexp(1.0, static_cast<int>(e));
}

// The bend of an orbit that pixels rebase to: sum (power - 1) |D_j| / |Z_j|
// over the steps from 1 on, D_j = dZ_j / dZ_1, which bounds the derivative
// of log G' for the map G of a pass from step 1 along it (the interior
// test); infinite where some Z_j is 0.
FloatExp bendOf(const std::vector<Complex>& z, int32_t power)
{
    FloatExp sum;
    FloatExp slope = toFloatExp(1.0);
    const auto factor = static_cast<double>(power - 1);
    for (std::size_t j = 1; j + 1 < z.size(); ++j) {
        const double size = std::sqrt(z[j].re * z[j].re + z[j].im * z[j].im);
        if (!(size > 0.0)) return FloatExp{std::numeric_limits<double>::infinity(), floatexp::infiniteExponent};
        sum = sum + slope * (factor / size);
        double step = static_cast<double>(power);
        for (int32_t k = 1; k < power; ++k) step *= size;
        slope = slope * step;
    }
    return sum;
}

// Whether an orbit serves a view of this reach: a full one always; one
// stopped at a period while the view's reach is above a sixteenth of the
// least reach for which it stops there (a zoom in by a few steps), so that
// the rounding of Z_period at the rebase grows by 4 bits at most.
bool servesReach(const ReferenceOrbit& orbit, const FloatExp& reach)
{
    return orbit.period == 0 || less(orbit.periodReach, scaled(reach, 4));
}

}  // namespace

std::shared_ptr<DeepRender> makeDeepRender(const FractalParams& params, const DeepView& view, int32_t width,
                                           int32_t pictureHeight, const DeepRender* previous)
{
    if (!rendersDeep(params)) return nullptr;
    auto deep = std::make_shared<DeepRender>();
    deep->params = params;
    deep->params.formula = {};
    deep->view = view;
    deep->width = width;
    deep->pictureHeight = pictureHeight;
    deep->step = deepStep(view, pictureHeight);
    deep->periodStop = periodStopInUse.load(std::memory_order_relaxed);
    // A Julia pixel that passes near the critical point 0 squares its delta
    // (there is no dc to keep it at the pixels' scale), so the orbits it then
    // follows must hold twice the bits.
    const int64_t pixelBits = -deep->step.e;
    deep->precision = std::max<int64_t>((isJulia(params) ? 2 * pixelBits : pixelBits) + 96, 128);
    // The largest pixel offset, (width + height) steps, against the range
    // where doubles hold a delta with all its bits.
    const FloatExp reach = deep->step * static_cast<double>(width + pictureHeight);
    deep->wide = reach.e < -wideLimit;
    const bool julia = isJulia(params);
    // Every pixel's c within |c| <= 2 (with room for the rounding).
    const double reachOut = toDouble(reach);
    deep->smallC = julia ? std::hypot(params.seedX, params.seedY) <= 1.999
                         : std::hypot(view.centreX.toDouble(), view.centreY.toDouble()) + reachOut <= 1.999;
    const int64_t orbitSteps = static_cast<int64_t>(std::max<int32_t>(params.maxIterations, 0)) + 1;
    deep->total = julia ? 2 * orbitSteps : orbitSteps;
    if (previous != nullptr && previous->ready.load(std::memory_order_acquire) &&
        !previous->failed.load(std::memory_order_relaxed) && previous->params.type == params.type &&
        previous->params.exponent == params.exponent && previous->params.seedX == params.seedX &&
        previous->params.seedY == params.seedY && previous->params.maxIterations == params.maxIterations &&
        previous->params.bailout == params.bailout && previous->precision >= deep->precision &&
        previous->view.centreX == view.centreX && previous->view.centreY == view.centreY &&
        previous->periodStop == deep->periodStop && servesReach(previous->main, reach)) {
        deep->main.z = previous->main.z;
        deep->main.period = previous->main.period;
        deep->main.periodReach = previous->main.periodReach;
        deep->main.cycleBelow = previous->main.cycleBelow;
        deep->main.wideCycleBelow = previous->main.wideCycleBelow;
        deep->main.bend = previous->main.bend;
        deep->start.z = previous->start.z;
        deep->start.period = previous->start.period;
        deep->start.periodReach = previous->start.periodReach;
        deep->start.cycleBelow = previous->start.cycleBelow;
        deep->start.wideCycleBelow = previous->start.wideCycleBelow;
        deep->start.bend = previous->start.bend;
        deep->precision = previous->precision;
        deep->referenceX = previous->referenceX;
        deep->referenceY = previous->referenceY;
    }
    // Everything the references keep, reserved now: the orbits to compute
    // and the tables of every orbit. Tables in doubles are wanted where dc is
    // a normal double; a nucleus lies within half the reach of the centre.
    const FloatExp offset = squareRoot(deep->referenceX * deep->referenceX + deep->referenceY * deep->referenceY);
    const FloatExp dcBound = deep->main.z ? reach + offset : reach * 1.5;
    const bool narrowTables = julia || !deep->wide || dcBound.e >= -1021;
    const auto lengthOf = [&](const ReferenceOrbit& orbit) {
        return orbit.z ? static_cast<int64_t>(orbit.z->size()) : orbitSteps;
    };
    ReferenceOrbit* const all[] = {&deep->main, &deep->start};
    const std::span<ReferenceOrbit* const> orbits(all, julia ? 2 : 1);
    int64_t bytes = 0;
    for (const ReferenceOrbit* orbit : orbits) {
        const int64_t length = lengthOf(*orbit);
        if (!orbit->z) bytes += length * static_cast<int64_t>(sizeof(Complex));
        if (narrowTables) bytes += tableBytes<double>(length);
        if (deep->wide) bytes += tableBytes<FloatExp>(length);
    }
    try {
        for (ReferenceOrbit* orbit : orbits) {
            const int64_t length = lengthOf(*orbit);
            if (!orbit->z) {
                orbit->room = std::make_shared<std::vector<Complex>>();
                orbit->room->reserve(static_cast<std::size_t>(length));
            }
            if (narrowTables) {
                reserveTables<double>(length, orbit->narrow);
                orbit->narrowLevels.reserve(orbit->narrow.size());
                orbit->narrowSizes.reserve(orbit->narrow.size());
            }
            if (deep->wide) reserveTables<FloatExp>(length, orbit->wide);
        }
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> guard(refusalLock);
        lastRefusal = {orbitSteps - 1, bytes};
        throw;
    }
    deep->reservedBytes = bytes;
    return deep;
}

DeepMemoryRefusal takeDeepMemoryRefusal()
{
    std::lock_guard<std::mutex> guard(refusalLock);
    return std::exchange(lastRefusal, DeepMemoryRefusal{});
}

bool computeDeepReference(DeepRender& deep, const std::atomic<bool>* cancel)
{
    try {
        const FractalParams& p = deep.params;
        const bool julia = isJulia(p);
        const int64_t bits = deep.precision;
        // The view's reach: its largest pixel offset from the centre.
        const FloatExp reach = deep.step * static_cast<double>(deep.width + deep.pictureHeight);
        if (!deep.main.z) {
            std::shared_ptr<std::vector<Complex>> orbit = std::move(deep.main.room);
            if (!orbit) orbit = std::make_shared<std::vector<Complex>>();
            PeriodStop stop;
            stop.on = deep.periodStop;
            stop.inC = !julia;
            stop.ball = reach;
            const BigInt cx =
                julia ? BigReal::fromDouble(p.seedX).fixedPoint(bits) : deep.view.centreX.fixedPoint(bits);
            const BigInt cy =
                julia ? BigReal::fromDouble(p.seedY).fixedPoint(bits) : deep.view.centreY.fixedPoint(bits);
            const BigInt x = julia ? deep.view.centreX.fixedPoint(bits) : BigInt(0);
            const BigInt y = julia ? deep.view.centreY.fixedPoint(bits) : BigInt(0);
            if (!computeOrbit(*orbit, x, y, cx, cy, p, bits, deep.done, cancel, stop)) return false;
            deep.main.period = stop.period;
            deep.main.periodReach = stop.reach;
            if (stop.period != 0) {
                setCycleBelow(deep.main, julia ? 0 : stop.period, stop.stretch, powerOf(p));
                orbit->shrink_to_fit();  // the room was for the full length
            }
            if (!julia && stop.period == 0 && static_cast<int64_t>(orbit->size()) <= p.maxIterations) {
                // The centre escapes: pixels that outlive it would follow its
                // orbit's end. The nucleus of a minibrot in view never does.
                const FloatExp ball = deep.step * (0.5 * static_cast<double>(deep.width + deep.pictureHeight));
                BigReal nx;
                BigReal ny;
                bool found = false;
                for (int32_t period : periodsInView(*orbit, deepMapOf(p), ball, 4))
                    if ((found = nucleusNear(deep, period, cancel, nx, ny))) break;
                if (found) {
                    // The nucleus's orbit takes the room of the centre's,
                    // which is computed again in the rare case that it
                    // lasts longer: one orbit's room is all there is.
                    const std::size_t centreLength = orbit->size();
                    PeriodStop none;
                    if (!computeOrbit(*orbit, BigInt(0), BigInt(0), nx.fixedPoint(bits), ny.fixedPoint(bits), p, bits,
                                      deep.done, cancel, none))
                        return false;
                    if (orbit->size() > centreLength) {
                        deep.referenceX = (deep.view.centreX - nx).toFloatExp();
                        deep.referenceY = (deep.view.centreY - ny).toFloatExp();
                    } else if (!computeOrbit(*orbit, x, y, cx, cy, p, bits, deep.done, cancel, none)) {
                        return false;
                    }
                }
            }
            deep.main.z = std::move(orbit);
        } else {
            deep.done.fetch_add(static_cast<int64_t>(deep.main.z->size()), std::memory_order_relaxed);
        }
        if (julia && !deep.start.z) {
            std::shared_ptr<std::vector<Complex>> orbit = std::move(deep.start.room);
            if (!orbit) orbit = std::make_shared<std::vector<Complex>>();
            const BigInt cx = BigReal::fromDouble(p.seedX).fixedPoint(bits);
            const BigInt cy = BigReal::fromDouble(p.seedY).fixedPoint(bits);
            // The pixels come to this orbit from anywhere: it stops only at
            // an exact period (a seed such as -1, whose orbit of 0 comes back
            // to 0 itself), where the rebase to its start changes no bit.
            PeriodStop exact;
            exact.on = deep.periodStop;
            if (!computeOrbit(*orbit, BigInt(0), BigInt(0), cx, cy, p, bits, deep.done, cancel, exact)) return false;
            deep.start.period = exact.period;
            deep.start.periodReach = exact.reach;
            if (exact.period != 0) {
                setCycleBelow(deep.start, exact.period, exact.stretch, powerOf(p));
                orbit->shrink_to_fit();
            }
            deep.start.z = std::move(orbit);
        }
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return false;
        // The Julia kinds add no dc: their skips hold for every pixel alike.
        const FloatExp off = deep.referenceX * deep.referenceX + deep.referenceY * deep.referenceY;
        const FloatExp dcMax = julia ? FloatExp{} : reach + squareRoot(off);
        const DeepMap map = deepMapOf(p);
        const int32_t power = map.power;
        // The pixels' deltas become doubles only where their dc is a normal
        // double (or 0); a view below that needs no tables in doubles.
        const bool narrowPixels = julia || !deep.wide || dcMax.e >= -1021;
        ReferenceOrbit& rebaseTo = julia ? deep.start : deep.main;
        if (rebaseTo.z) rebaseTo.bend = bendOf(*rebaseTo.z, power);
        for (ReferenceOrbit* orbit : {&deep.main, &deep.start}) {
            if (!orbit->z) continue;
            if (narrowPixels)
                buildTables<double>(*orbit->z, map, toDouble(dcMax), orbit->narrow);
            else
                orbit->narrow.clear();
            // The room of a stopped orbit's tables was for the full length.
            if (orbit->period != 0) trimTables(orbit->narrow);
            orbit->narrowLevels.clear();
            orbit->narrowSizes.clear();
            for (const auto& level : orbit->narrow) {
                orbit->narrowLevels.push_back(level.data());
                orbit->narrowSizes.push_back(static_cast<int64_t>(level.size()));
            }
            if (deep.wide) buildTables<FloatExp>(*orbit->z, map, dcMax, orbit->wide);
            if (orbit->period != 0) trimTables(orbit->wide);
            const int64_t length = static_cast<int64_t>(orbit->z->size());
            orbit->narrowTailFrom = orbit->narrow.empty() ? 0 : levelZeroSkips<double>(length) * narrowShortest;
            orbit->wideTailFrom = orbit->wide.empty() ? 0 : levelZeroSkips<FloatExp>(length) * wideShortest;
            orbit->narrowTail.clear();
            orbit->wideTail.clear();
            // The tails in what the tables leave of 16 bytes a step, the
            // longer skips first.
            int64_t room = 16 * length;
            for (const auto& level : orbit->narrow) room -= static_cast<int64_t>(level.size() * sizeof(level[0]));
            for (const auto& level : orbit->wide) room -= static_cast<int64_t>(level.size() * sizeof(level[0]));
            if (!tailsInUse.load(std::memory_order_relaxed)) room = 0;
            if (deep.wide) buildTail<FloatExp>(*orbit->z, map, dcMax, orbit->wideTailFrom, orbit->wideTail, room);
            if (narrowPixels)
                buildTail<double>(*orbit->z, map, toDouble(dcMax), orbit->narrowTailFrom, orbit->narrowTail, room);
            // A skip over the whole period, where it is longer than a few
            // of the tables' skips, and where the pixels' dc keeps within
            // the bend's reach: not at a stop that is no minibrot's (near a
            // Misiurewicz point the view's pixels spread apart within the
            // period), whose skip would hold for no pixel and cost the
            // reference a merge a step.
            orbit->wholeLength = 0;
            if (orbit->period != 0 && length - 2 >= 4 * narrowShortest && wholeInUse.load(std::memory_order_relaxed) &&
                std::isfinite(orbit->bend.m) && less(orbit->bend * dcMax, toFloatExp(1.0))) {
                orbit->wholeLength = length - 2;
                if (narrowPixels) orbit->narrowWhole = wholeSkip<double>(*orbit->z, map, toDouble(dcMax));
                if (deep.wide) orbit->wideWhole = wholeSkip<FloatExp>(*orbit->z, map, dcMax);
            }
            orbit->narrowTailLevels.clear();
            orbit->narrowTailSizes.clear();
            for (const auto& level : orbit->narrowTail) {
                orbit->narrowTailLevels.push_back(level.data());
                orbit->narrowTailSizes.push_back(static_cast<int64_t>(level.size()));
            }
        }
        return true;
    } catch (const std::bad_alloc&) {
        deep.outOfMemory.store(true, std::memory_order_relaxed);
        return false;
    }
}

bool awaitDeepReference(RenderJob& job)
{
    DeepRender& deep = *job.deep;
    if (deep.ready.load(std::memory_order_acquire)) return true;
    if (!deep.claimed.exchange(true, std::memory_order_acq_rel)) {
        const bool ok = computeDeepReference(deep, &job.cancelled);
        {
            std::lock_guard<std::mutex> guard(deep.lock);
            if (ok)
                deep.ready.store(true, std::memory_order_release);
            else
                deep.failed.store(true, std::memory_order_release);
        }
        deep.finished.notify_all();
        return ok;
    }
    std::unique_lock<std::mutex> guard(deep.lock);
    deep.finished.wait(guard, [&] {
        return deep.ready.load(std::memory_order_acquire) || deep.failed.load(std::memory_order_acquire) ||
               job.cancelled.load(std::memory_order_relaxed);
    });
    return deep.ready.load(std::memory_order_acquire);
}

void wakeDeepWaiters(DeepRender& deep)
{
    {
        std::lock_guard<std::mutex> guard(deep.lock);
    }
    deep.finished.notify_all();
}

namespace {

template <class T>
struct Delta {
    T x;
    T y;
};

inline FloatExp asFloatExp(double v)
{
    return toFloatExp(v);
}
inline const FloatExp& asFloatExp(const FloatExp& v)
{
    return v;
}

// Where a pixel's orbit stands: iteration n, at step m of reference orbit.
struct Walk {
    int32_t n = 0;
    int64_t m = 0;
    const ReferenceOrbit* orbit = nullptr;
    // For the cycle test: the rebases so far, the one whose value is kept
    // next, and that value, with the extended exponent while the deltas
    // have it, then as doubles.
    int32_t rebases = 0;
    int32_t keepAt = 1;
    FloatExp wideKeptX;
    FloatExp wideKeptY;
    double keptX = 0.0;
    double keptY = 0.0;
    // For the interior test: its own count of the rebases, the one whose
    // value k is kept next, 1 / |k| (also in doubles where they hold it),
    // k / |k|, |k|^power and |dc| times the bend, the size of the value at
    // the last rebase and the radii of the images of the discs about k
    // (relative to |k|), and
    // the squared size of the derivative of the pixel's value in the one at
    // the last rebase, slope 2^slopeE, while carry (from the kept rebase
    // on, as long as some disc's image is bounded and the doubles hold it).
    int32_t interiorRebases = 0;
    int32_t interiorKeepAt = 1;
    FloatExp inverseKept;
    double inverseKeptNarrow = 0.0;
    double unitX = 0.0;
    double unitY = 0.0;
    double bendKept = 0.0;
    double bendDc = 0.0;
    double lastSize = 1.0;
    double interiorRadius[3] = {};
    double slope = 1.0;
    int64_t slopeE = 0;
    bool carry = false;
    // Taken as inside by the interior test.
    bool captured = false;
    // Skips over a whole period taken.
    int32_t wholeSkips = 0;
};

// slope back to 0.5 <= slope < 1 once it leaves 2^-400 ... 2^400; the carry
// ends where it was lost to 0 or an infinity.
[[gnu::noinline]] inline void rescaleSlope(Walk& w)
{
    if (!(w.slope > 0.0) || !std::isfinite(w.slope)) {
        w.carry = false;
        return;
    }
    int e = 0;
    w.slope = std::frexp(w.slope, &e);
    w.slopeE += e;
}

inline void scaleSlope(Walk& w, double factor)
{
    w.slope *= factor;
    if (!(w.slope <= 0x1p400 && w.slope >= 0x1p-400)) rescaleSlope(w);
}

inline void scaleSlope(Walk& w, const FloatExp& factor)
{
    w.slope *= factor.m;
    w.slopeE += factor.e;
    if (!(w.slope <= 0x1p400 && w.slope >= 0x1p-400)) rescaleSlope(w);
}

// The squared size of power u^(power - 1) for |u|^2 = size, the step's
// derivative.
inline FloatExp stepSlope(const FloatExp& size, int32_t power)
{
    FloatExp slope = toFloatExp(static_cast<double>(power * power));
    for (int32_t k = 1; k < power; ++k) slope = slope * size;
    return slope;
}

// The interior test. Between two rebases a pixel's value v goes to
// F(v) = G(v^power + c), G the steps along the reference from its step 1;
// |F'| at the pixel's own v is the derivative carried (lambda). Over a disc
// D(v, R), |F'| is at most lambda (1 + R / |v|)^(power - 1) kappa, with kappa
// the most G' varies over the arguments v^power + c: by the derivative of
// log G', sum (power - 1) z'_j / z_j, which along the reference is its
// bend (ReferenceOrbit), at most exp(2 t) <= 1 + 2.28 t with
// t = ((|v| + R)^power + |dc|) bend, taken only while t < 1/8 (first order
// in t: near a minibrot t is tiny, its size over that of its
// neighbourhood). So the images of a disc D(k, s |k|) about the value k at
// a kept rebase lie in discs about the pixel's values of radii R so bounded
// pass by pass; once one lies within the first (|u - k| + R < s |k|), the
// map of all those passes takes D into itself, and the pixel's orbit stays
// bounded for ever: it never escapes (a bounded orbit stays within |z| <= 2
// when |c| <= 2). Three discs, s = 1/4, 1/32, 1/256, for pixels far from and
// near their cycle. Sizes relative to |k|, in doubles.
constexpr double interiorDiscs[3] = {0x1p-2, 0x1p-5, 0x1p-8};

// An image whose radius outgrows |k| is let go.
constexpr double interiorLetGo = 1.0;

inline FloatExp raised(FloatExp v, int32_t power)
{
    FloatExp r = v;
    for (int32_t k = 1; k < power; ++k) r = r * v;
    return r;
}

// An upper bound of v in doubles: 0 stays 0, a value below the doubles
// becomes their least normal one, one above them infinite.
inline double above(const FloatExp& v)
{
    if (!(v.m > 0.0)) return 0.0;
    if (v.e < -1000) return 0x1p-1000;
    return toDouble(v);
}

// u / |k| in doubles.
inline double relative(double u, const FloatExp& inverse, double inverseNarrow)
{
    return inverseNarrow != 0.0 ? u * inverseNarrow : toDouble(toFloatExp(u) * inverse);
}
inline double relative(const FloatExp& u, const FloatExp& inverse, double)
{
    return toDouble(u * inverse);
}

// The end of a pass at a rebase to a value of size size (relative): the
// radii of the images from the derivative carried over it, then the
// derivative anew; the carry ends with the last disc let go.
void endPass(Walk& w, double size, int32_t power)
{
    const double lambda = std::sqrt(std::ldexp(w.slope, static_cast<int>(std::clamp<int64_t>(w.slopeE, -4000, 4000))));
    const double inverse = 1.0 / w.lastSize;
    bool any = false;
    for (double& radius : w.interiorRadius) {
        if (!(radius <= interiorLetGo)) continue;
        double outer = w.lastSize + radius;
        double t = outer;
        for (int32_t k = 1; k < power; ++k) t *= outer;
        t = t * w.bendKept + w.bendDc;
        const double ratio = radius * inverse;
        double widen = 1.0 + 2.28 * t;
        for (int32_t k = 1; k < power; ++k) widen *= 1.0 + ratio;
        radius = t < 0.125 ? radius * (lambda * widen) : std::numeric_limits<double>::infinity();
        any = any || radius <= interiorLetGo;
    }
    w.carry = any;
    w.lastSize = size;
    w.slope = 1.0;
    w.slopeE = 0;
}

// At a rebase to value u: true when the pixel is inside by the interior
// test. At the rebases the cycle test looks at (tested), the discs are
// compared and kept anew at the 1st, 2nd, 4th ... of them. bendDc: |dc|
// times the bend, as an upper bound in doubles.
template <class T>
bool insideAtRebase(Walk& w, const T& ux, const T& uy, bool tested, const FloatExp& bend, double bendDc, int32_t power)
{
    if (w.carry) {
        const double x = relative(ux, w.inverseKept, w.inverseKeptNarrow);
        const double y = relative(uy, w.inverseKept, w.inverseKeptNarrow);
        endPass(w, std::sqrt(x * x + y * y), power);
        if (tested && w.carry) {
            const double apart = std::sqrt((x - w.unitX) * (x - w.unitX) + (y - w.unitY) * (y - w.unitY));
            for (std::size_t i = 0; i < std::size(interiorDiscs); ++i)
                if (apart + w.interiorRadius[i] < interiorDiscs[i]) return true;
        }
    }
    if (!tested) return false;
    if (++w.interiorRebases != w.interiorKeepAt) return false;
    w.interiorKeepAt *= 2;
    // Keep u: sizes from here on relative to |u|.
    const FloatExp x = asFloatExp(ux);
    const FloatExp y = asFloatExp(uy);
    const FloatExp size = squareRoot(x * x + y * y);
    w.carry = false;
    if (!(size.m > 0.0) || !std::isfinite(bend.m) || !(bendDc < 0.125)) return false;
    w.inverseKept = toFloatExp(1.0) / size;
    w.inverseKeptNarrow = size.e > -1000 && size.e < 1000 ? toDouble(w.inverseKept) : 0.0;
    w.unitX = toDouble(x * w.inverseKept);
    w.unitY = toDouble(y * w.inverseKept);
    w.bendKept = above(raised(size, power) * bend);
    w.bendDc = bendDc;
    w.lastSize = 1.0;
    for (std::size_t i = 0; i < std::size(interiorDiscs); ++i) w.interiorRadius[i] = interiorDiscs[i];
    w.slope = 1.0;
    w.slopeE = 0;
    w.carry = w.bendKept < 0.125;
    return false;
}

// A pixel that comes back at a rebase to the value it had at a kept one, to
// 2^-24 of its size, is on a cycle: the inside of a minibrot (or of one of
// its bulbs), whose reference passes 0 once a period. The value is kept at
// the 1st, 2nd, 4th, 8th ... rebase, so that a cycle of any number of
// rebases is met. Relative, unlike the cycle test of the double kernels,
// because below the double limit every value near 0 is far smaller than any
// fixed tolerance; in doubles only where the value is a normal one.
inline bool backAtAKeptRebase(Walk& w, const FloatExp& x, const FloatExp& y)
{
    ++w.rebases;
    const bool back =
        w.rebases > 1 &&
        less((x - w.wideKeptX) * (x - w.wideKeptX) + (y - w.wideKeptY) * (y - w.wideKeptY), scaled(x * x + y * y, -48));
    if (w.rebases == w.keepAt) {
        w.wideKeptX = x;
        w.wideKeptY = y;
        w.keepAt *= 2;
    }
    return back;
}

inline bool backAtAKeptRebase(Walk& w, double x, double y)
{
    ++w.rebases;
    const double dx = x - w.keptX;
    const double dy = y - w.keptY;
    const double size = x * x + y * y;
    const bool back = w.rebases > 1 && size > 0x1p-1000 && dx * dx + dy * dy < size * 0x1p-48;
    if (w.rebases == w.keepAt) {
        w.keptX = x;
        w.keptY = y;
        w.keepAt *= 2;
    }
    return back;
}

enum class End { Escaped, Inside, Cut, Narrow };

struct Outcome {
    End end;
    double x = 0.0;
    double y = 0.0;
};

inline double asDouble(double v)
{
    return v;
}
inline double asDouble(const FloatExp& v)
{
    return toDouble(v);
}

// delta <- (Z + delta)^power - Z^power + dc, by Horner's scheme in delta
// over the binomial coefficients.
template <class T>
inline void perturbStep(Delta<T>& d, Complex z, int32_t power, const Delta<T>& dc)
{
    if (power == 2) {
        // (2Z + delta) delta + dc
        const T tx = fromDouble(z.re + z.re, T{}) + d.x;
        const T ty = fromDouble(z.im + z.im, T{}) + d.y;
        const T nx = (tx * d.x - ty * d.y) + dc.x;
        d.y = (tx * d.y + ty * d.x) + dc.y;
        d.x = nx;
        return;
    }
    static constexpr double binomial[7][7] = {
        {1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1}, {1, 6, 15, 20, 15, 6, 1}};
    // Powers of Z: zp[k] = Z^k.
    double zr[7];
    double zi[7];
    zr[0] = 1.0;
    zi[0] = 0.0;
    for (int32_t k = 1; k < power; ++k) {
        zr[k] = zr[k - 1] * z.re - zi[k - 1] * z.im;
        zi[k] = zr[k - 1] * z.im + zi[k - 1] * z.re;
    }
    // q = C(p,p) delta^0 ...: q = C(p,p); q = q delta + C(p,k) Z^(p-k) for k = p-1 ... 1.
    T qx = fromDouble(1.0, T{});
    T qy = zeroOf<T>();
    for (int32_t k = power - 1; k >= 1; --k) {
        const double c = binomial[power][k];
        const T rx = (qx * d.x - qy * d.y) + fromDouble(c * zr[power - k], T{});
        qy = (qx * d.y + qy * d.x) + fromDouble(c * zi[power - k], T{});
        qx = rx;
    }
    const T nx = (qx * d.x - qy * d.y) + dc.x;
    d.y = (qx * d.y + qy * d.x) + dc.y;
    d.x = nx;
}

// The perturbed step of z <- z^power + c.
struct PowerStep {
    template <class T>
    static void perturb(Delta<T>& d, Complex z, int32_t power, const Delta<T>& dc)
    {
        perturbStep(d, z, power, dc);
    }
};

template <class T>
const std::vector<std::vector<BlaStep<T>>>& tablesOf(const ReferenceOrbit& orbit);
template <>
const std::vector<std::vector<BlaStep<double>>>& tablesOf<double>(const ReferenceOrbit& orbit)
{
    return orbit.narrow;
}
template <>
const std::vector<std::vector<BlaStep<FloatExp>>>& tablesOf<FloatExp>(const ReferenceOrbit& orbit)
{
    return orbit.wide;
}

template <class T>
const std::vector<std::vector<BlaStep<T>>>& tailOf(const ReferenceOrbit& orbit);
template <>
const std::vector<std::vector<BlaStep<double>>>& tailOf<double>(const ReferenceOrbit& orbit)
{
    return orbit.narrowTail;
}
template <>
const std::vector<std::vector<BlaStep<FloatExp>>>& tailOf<FloatExp>(const ReferenceOrbit& orbit)
{
    return orbit.wideTail;
}

inline const BlaStep<double>& wholeOf(const ReferenceOrbit& orbit, double)
{
    return orbit.narrowWhole;
}
inline const BlaStep<FloatExp>& wholeOf(const ReferenceOrbit& orbit, const FloatExp&)
{
    return orbit.wideWhole;
}

template <class T>
int64_t tailFromOf(const ReferenceOrbit& orbit)
{
    return std::is_same_v<T, double> ? orbit.narrowTailFrom : orbit.wideTailFrom;
}

// delta <- a delta + b dc by skip s.
template <class T>
inline void applySkip(const BlaStep<T>& s, Delta<T>& d, const Delta<T>& dc)
{
    const T nx = (s.ar * d.x - s.ai * d.y) + (s.br * dc.x - s.bi * dc.y);
    d.y = (s.ar * d.y + s.ai * d.x) + (s.br * dc.y + s.bi * dc.x);
    d.x = nx;
}

// The squared size of a skip's factor a, into the carried derivative.
inline void carrySkip(Walk& w, const BlaStep<double>& s)
{
    const double a = s.ar * s.ar + s.ai * s.ai;
    if (a <= 0x1p500 && a >= 0x1p-500)
        scaleSlope(w, a);
    else
        scaleSlope(w, toFloatExp(s.ar) * toFloatExp(s.ar) + toFloatExp(s.ai) * toFloatExp(s.ai));
}

inline void carrySkip(Walk& w, const BlaStep<FloatExp>& s)
{
    scaleSlope(w, s.ar * s.ar + s.ai * s.ai);
}

inline double cycleBelowOf(const ReferenceOrbit& orbit, double)
{
    return orbit.cycleBelow;
}
inline const FloatExp& cycleBelowOf(const ReferenceOrbit& orbit, const FloatExp&)
{
    return orbit.wideCycleBelow;
}
template <class T>
inline T cycleBelowOf(const ReferenceOrbit& orbit)
{
    return cycleBelowOf(orbit, T{});
}

// The longest skip that holds at the walk's step, applied; false when none.
template <class T>
inline bool trySkip(Walk& w, Delta<T>& d, const Delta<T>& dc, int32_t maxIterations)
{
    const int64_t from = w.m - 1;
    constexpr int32_t shift = skipShift(shortestSkip<T>());
    if (from < 0) return false;
    const bool aligned = (from & (shortestSkip<T>() - 1)) == 0;
    const auto& tail = tailOf<T>(*w.orbit);
    const int64_t tailFrom = tailFromOf<T>(*w.orbit);
    const bool inTail = !tail.empty() && from >= tailFrom && (from & 1) == 0;
    if (!aligned && !inTail) return false;
    const T size = d.x * d.x + d.y * d.y;
    if (from == 0 && w.orbit->wholeLength > 0 && static_cast<int64_t>(w.n) + w.orbit->wholeLength <= maxIterations) {
        const BlaStep<T>& s = wholeOf(*w.orbit, T{});
        if (below(size, s.radius2)) {
            applySkip(s, d, dc);
            if (w.carry) carrySkip(w, s);
            w.m += w.orbit->wholeLength;
            w.n += static_cast<int32_t>(w.orbit->wholeLength);
            ++w.wholeSkips;
            return true;
        }
    }
    if (aligned) {
        const auto& levels = tablesOf<T>(*w.orbit);
        // The lengths are powers of two: the levels whose length divides from
        // are those up to from's trailing zero bits.
        for (int64_t k = topSkipLevel(from, shift, static_cast<int64_t>(levels.size())); k >= 0; --k) {
            const int64_t length = int64_t{1} << (shift + k);
            const auto j = static_cast<std::size_t>(from >> (shift + k));
            const auto& level = levels[static_cast<std::size_t>(k)];
            if (j >= level.size()) continue;
            if (static_cast<int64_t>(w.n) + length > maxIterations) continue;
            const BlaStep<T>& s = level[j];
            if (!below(size, s.radius2)) continue;
            applySkip(s, d, dc);
            if (w.carry) carrySkip(w, s);
            w.m += length;
            w.n += static_cast<int32_t>(length);
            return true;
        }
    }
    if (!inTail) return false;
    for (std::size_t f = 0; f < tail.size(); ++f) {
        const int32_t tailShift = shift - 1 - static_cast<int32_t>(f);
        const int64_t length = int64_t{1} << tailShift;
        if ((from & (length - 1)) != 0) continue;
        const auto j = static_cast<std::size_t>((from - tailFrom) >> tailShift);
        if (j >= tail[f].size()) continue;
        if (static_cast<int64_t>(w.n) + length > maxIterations) continue;
        const BlaStep<T>& s = tail[f][j];
        if (!below(size, s.radius2)) continue;
        applySkip(s, d, dc);
        if (w.carry) carrySkip(w, s);
        w.m += length;
        w.n += static_cast<int32_t>(length);
        return true;
    }
    return false;
}

// Follows the pixel until it escapes, stays inside, the render is abandoned
// or (T = FloatExp) its delta has grown into the range of doubles.
template <class T, class Map>
Outcome walkPixel(Walk& w, Delta<T>& d, const Delta<T>& dc, const DeepRender& deep, const ReferenceOrbit& rebaseTo,
                  const CancelFlag* cancel)
{
    const FractalParams& p = deep.params;
    const int32_t power = powerOf(p);
    // The deltas go over to doubles once they are large enough, but only
    // where dc is a normal double too: near a minibrot the delta falls back
    // to the scale of dc at every period, so dc must keep all its bits.
    bool narrowDc = true;
    if constexpr (std::is_same_v<T, FloatExp>) {
        narrowDc = (dc.x.m == 0.0 || dc.x.e >= -1021) && (dc.y.m == 0.0 || dc.y.e >= -1021);
    }
    const bool hasTables = skipsInUse.load(std::memory_order_relaxed) &&
                           (!tablesOf<T>(*w.orbit).empty() || !tablesOf<T>(rebaseTo).empty() ||
                            !tailOf<T>(*w.orbit).empty() || !tailOf<T>(rebaseTo).empty());
    const bool periodic = p.periodicityCheck != 0;
    // The interior test needs the bailout beyond |z| = 2 and |c| <= 2, so
    // that an orbit that never leaves a disc never escapes.
    const bool interior = interiorInUse.load(std::memory_order_relaxed) && p.bailout >= 4.0 && deep.smallC;
    const double powerSquared = static_cast<double>(power * power);
    const double bendDc =
        above(squareRoot(asFloatExp(dc.x) * asFloatExp(dc.x) + asFloatExp(dc.y) * asFloatExp(dc.y)) * rebaseTo.bend);
    int32_t untilLook = 1;
    for (;;) {
        if (w.n >= p.maxIterations) return {End::Inside};
        if (--untilLook <= 0) {
            if (cancelRequested(cancel)) return {End::Cut};
            untilLook = 4096;
        }
        const std::vector<Complex>& z = *w.orbit->z;
        Complex ref = z[static_cast<std::size_t>(w.m)];
        const double zx = ref.re + asDouble(d.x);
        const double zy = ref.im + asDouble(d.y);
        const double size = zx * zx + zy * zy;
        if (size > p.bailout) return {End::Escaped, zx, zy};
        // Rebase when the pixel is nearer 0 than the reference is to it, or
        // the reference ends.
        const T rx = fromDouble(ref.re, T{});
        const T ry = fromDouble(ref.im, T{});
        const T fx = rx + d.x;
        const T fy = ry + d.y;
        const T whole = fx * fx + fy * fy;
        const T delta = d.x * d.x + d.y * d.y;
        // Also when the reference itself is nearer 0 than the delta is
        // large: the pixel is then no farther from 0 than twice its delta,
        // and from the reference's start the skips line up again (a periodic
        // reference comes back there every period).
        const T near = rx * rx + ry * ry;
        const bool nearZero = below(whole, delta) || below(near, delta);
        // Not again at the start it rebased to (where a pixel whose delta
        // just became a double resumes): the rebase would change nothing but
        // count twice for the cycle test.
        const bool atStart = w.m == 0 && w.orbit == &rebaseTo;
        if ((nearZero && !atStart) || w.m + 1 >= static_cast<int64_t>(z.size())) {
            if (rebaseTo.z->size() < 2) return {End::Escaped, zx, zy};  // nothing to follow
            const bool tested = nearZero || below(whole, cycleBelowOf<T>(*w.orbit));
            d.x = fx;
            d.y = fy;
            w.orbit = &rebaseTo;
            w.m = 0;
            ref = (*rebaseTo.z)[0];
            if (interior && insideAtRebase(w, d.x, d.y, tested, rebaseTo.bend, bendDc, power)) {
                w.captured = true;
                return {End::Inside};
            }
            if (periodic && tested && backAtAKeptRebase(w, d.x, d.y)) return {End::Inside};
        }
        if constexpr (std::is_same_v<T, FloatExp>) {
            if (narrowDc && ((d.x.m != 0.0 && d.x.e > -wideLimit) || (d.y.m != 0.0 && d.y.e > -wideLimit)))
                return {End::Narrow};
        }
        if (hasTables && trySkip(w, d, dc, p.maxIterations)) continue;
        if (w.carry) {
            // The step's derivative power z^(power - 1), squared; at the
            // reference's start (Z_0 = 0) z is the delta, which may lie far
            // below the doubles.
            if (size >= 0x1p-1000) {
                double factor = powerSquared;
                for (int32_t k = 1; k < power; ++k) factor *= size;
                scaleSlope(w, factor);
            } else if (w.m == 0 && ref.re == 0.0 && ref.im == 0.0) {
                scaleSlope(w, stepSlope(asFloatExp(d.x) * asFloatExp(d.x) + asFloatExp(d.y) * asFloatExp(d.y), power));
            } else {
                w.carry = false;
            }
        }
        Map::perturb(d, ref, power, dc);
        ++w.m;
        ++w.n;
    }
}

int32_t cellOf(const DeepRender& deep, const Outcome& o, int32_t n)
{
    if (o.end != End::Escaped) return 0;
    if (fractalKind(deep.params.type)->smooth) return encodeSmooth(smoothValue(n, o.x, o.y));
    return encodeCount(n);
}

// A pixel up to where its delta doubles hold: false with the pixel's walk,
// delta and dc from there on, or true with its cell when it ended before
// (escaped, inside, or cut short: cut set).
template <class Map>
bool widePart(const DeepRender& deep, const FloatExp& pixelX, const FloatExp& pixelY, const CancelFlag* cancel,
              bool& cut, int32_t& cell, Walk& w, Delta<double>& narrow, Delta<double>& dcNarrow)
{
    cut = false;
    const bool julia = isJulia(deep.params);
    if (deep.params.maxIterations < 0) {
        // No step at all: z0 counts as escaped at 0, as in the plain loop.
        const Complex& z0 = (*deep.main.z)[0];
        cell = julia ? cellOf(deep, {End::Escaped, z0.re + toDouble(pixelX), z0.im + toDouble(pixelY)}, 0)
                     : cellOf(deep, {End::Escaped, 0.0, 0.0}, 0);
        return true;
    }
    const FloatExp ox = pixelX + deep.referenceX;
    const FloatExp oy = pixelY + deep.referenceY;
    w = Walk{};
    w.orbit = &deep.main;
    if (!deep.wide) {
        narrow = {julia ? toDouble(ox) : 0.0, julia ? toDouble(oy) : 0.0};
        dcNarrow = {julia ? 0.0 : toDouble(ox), julia ? 0.0 : toDouble(oy)};
        return false;
    }
    const ReferenceOrbit& rebaseTo = julia ? deep.start : deep.main;
    Delta<FloatExp> d{julia ? ox : FloatExp{}, julia ? oy : FloatExp{}};
    const Delta<FloatExp> dc{julia ? FloatExp{} : ox, julia ? FloatExp{} : oy};
    const Outcome o = walkPixel<FloatExp, Map>(w, d, dc, deep, rebaseTo, cancel);
    if (o.end != End::Narrow) {
        cut = o.end == End::Cut;
        cell = cellOf(deep, o, w.n);
        return true;
    }
    narrow = {toDouble(d.x), toDouble(d.y)};
    dcNarrow = {toDouble(dc.x), toDouble(dc.y)};
    w.keptX = toDouble(w.wideKeptX);
    w.keptY = toDouble(w.wideKeptY);
    return false;
}

DeepLaneOrbit laneOrbitOf(const ReferenceOrbit& orbit)
{
    DeepLaneOrbit lanes;
    if (!orbit.z) return lanes;
    lanes.z = orbit.z->data();
    lanes.size = static_cast<int64_t>(orbit.z->size());
    lanes.cycleBelow = orbit.cycleBelow;
    lanes.levels = orbit.narrowLevels.data();
    lanes.levelSizes = orbit.narrowSizes.data();
    lanes.levelCount = static_cast<int32_t>(orbit.narrowLevels.size());
    lanes.tail = orbit.narrowTailLevels.data();
    lanes.tailSizes = orbit.narrowTailSizes.data();
    lanes.tailCount = static_cast<int32_t>(orbit.narrowTailLevels.size());
    lanes.tailFrom = orbit.narrowTailFrom;
    lanes.whole = orbit.wholeLength > 0 ? &orbit.narrowWhole : nullptr;
    lanes.wholeLength = orbit.wholeLength;
    return lanes;
}

template <class Map>
int32_t walkRow(RenderJob& job, int32_t row, std::vector<DeepLanePixel>& pixels)
{
    const DeepRender& deep = *job.deep;
    const bool julia = isJulia(deep.params);
    const ReferenceOrbit& rebaseTo = julia ? deep.start : deep.main;
    const LaneKernels* kernels = laneKernels(rowKernelsInUse());
    const bool inLanes = lanesInUse.load(std::memory_order_relaxed) && kernels != nullptr && kernels->deep != nullptr;
    const FloatExp half = scaled(deep.step, -1);
    const int32_t pictureRow = job.firstRow + row;
    const FloatExp oy = half * static_cast<double>(2 * static_cast<int64_t>(pictureRow) - deep.pictureHeight);
    int32_t* out = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
    pixels.clear();
    int64_t captured = 0;
    int64_t wholeSkips = 0;
    // Counted once the row is done.
    struct Count {
        std::atomic<int64_t>& into;
        const int64_t& count;
        ~Count() { into.fetch_add(count, std::memory_order_relaxed); }
    } countCaptured{job.deep->captured, captured}, countWhole{job.deep->wholeSkips, wholeSkips};
    for (int32_t i = 0; i < job.width; ++i) {
        const FloatExp ox = half * static_cast<double>(2 * static_cast<int64_t>(i) - deep.width);
        bool cut = false;
        int32_t cell = 0;
        Walk w;
        Delta<double> d{};
        Delta<double> dc{};
        if (!widePart<Map>(deep, ox, oy, &job.cancelled, cut, cell, w, d, dc)) {
            if (inLanes) {
                pixels.push_back({d.x, d.y, dc.x, dc.y, w.m, w.n, w.orbit == &deep.start ? 1 : 0, i, w.keptX, w.keptY,
                                  w.rebases, w.keepAt});
                continue;
            }
            const Outcome o = walkPixel<double, Map>(w, d, dc, deep, rebaseTo, &job.cancelled);
            cut = o.end == End::Cut;
            cell = cellOf(deep, o, w.n);
        }
        captured += w.captured ? 1 : 0;
        wholeSkips += w.wholeSkips;
        if (cut || cancelRequested(&job.cancelled)) return 1;
        out[i] = cell;
    }
    if (!inLanes || pixels.empty()) return 0;
    DeepLaneRow lanes;
    lanes.orbits[0] = laneOrbitOf(deep.main);
    lanes.orbits[1] = laneOrbitOf(deep.start);
    lanes.rebaseTo = julia ? 1 : 0;
    lanes.power = powerOf(deep.params);
    lanes.bailout = deep.params.bailout;
    lanes.maxIterations = deep.params.maxIterations;
    lanes.smooth = fractalKind(deep.params.type)->smooth;
    lanes.skips = skipsInUse.load(std::memory_order_relaxed) &&
                  (lanes.orbits[0].levelCount > 0 || lanes.orbits[1].levelCount > 0 || lanes.orbits[0].tailCount > 0 ||
                   lanes.orbits[1].tailCount > 0);
    lanes.periodic = deep.params.periodicityCheck != 0;
    lanes.cancel = &job.cancelled;
    lanes.pixels = pixels.data();
    lanes.count = static_cast<int32_t>(pixels.size());
    lanes.cells = out;
    return kernels->deep(lanes);
}

}  // namespace

constinit const DeepMaps powerMaps{
    highestDeepPower,
    slopeOf,
    [](FixedOrbit& z, int32_t power) { z.step(power); },
    walkRow<PowerStep>,
};

int32_t deepRow(RenderJob& job, int32_t row, std::vector<DeepLanePixel>& pixels)
{
    return deepMapOf(job.deep->params).rowWalk()(job, row, pixels);
}

void useDeepSkips(bool skips)
{
    skipsInUse.store(skips, std::memory_order_relaxed);
}

void useDeepPeriodStop(bool stop)
{
    periodStopInUse.store(stop, std::memory_order_relaxed);
}

void useDeepTailSkips(bool tails)
{
    tailsInUse.store(tails, std::memory_order_relaxed);
}

void useDeepPeriodSkip(bool whole)
{
    wholeInUse.store(whole, std::memory_order_relaxed);
}

void useDeepInteriorTest(bool test)
{
    interiorInUse.store(test, std::memory_order_relaxed);
}

void useDeepLanes(bool lanes)
{
    lanesInUse.store(lanes, std::memory_order_relaxed);
}
