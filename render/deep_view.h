#pragma once
// Views deeper than doubles resolve: an exact centre and a radius of any
// exponent. A state or history entry without one shows its double view.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/big_real.h"
#include "base/floatexp.h"
#include "render/kinds.h"
#include "render/params.h"

struct DeepView {
    BigReal centreX;
    BigReal centreY;
    FloatExp radius;
};

// The distance of neighbouring pixels, 2 radius / pictureHeight.
inline FloatExp deepStep(const DeepView& view, int32_t pictureHeight)
{
    return scaled(view.radius, 1) * (1.0 / static_cast<double>(pictureHeight > 0 ? pictureHeight : 1));
}

// Whether the kind renders below the double limit: the Mandelbrot and Julia
// kinds, with powers 2 to 6.
bool rendersDeep(const FractalParams& params);

// The pixel step setupJob gives a view of a picture width x height, the
// largest coordinate of its corners and the distance of its nearest point
// from 0.
struct PictureGeometry {
    double step;
    double largest;
    double nearest;
};

inline PictureGeometry pictureGeometry(double centreX, double centreY, double radius, int32_t width, int32_t height)
{
    const double step = (radius + radius) / static_cast<double>(height);
    const double left = centreX - ((static_cast<double>(width) * step) * 0.5);
    const double bottom = centreY - ((static_cast<double>(height) * step) * 0.5);
    const double right = left + static_cast<double>(width) * step;
    const double top = bottom + static_cast<double>(height) * step;
    // A negative radius turns the picture: its edges swap.
    const auto gap = [](double a, double b) {
        const double low = std::min(a, b);
        const double high = std::max(a, b);
        return low > 0.0 ? low : (high < 0.0 ? -high : 0.0);
    };
    const double dx = gap(left, right);
    const double dy = gap(bottom, top);
    return {step, std::max({std::fabs(left), std::fabs(right), std::fabs(bottom), std::fabs(top)}),
            std::sqrt(dx * dx + dy * dy)};
}

// The double path draws a view while neighbouring pixels lie at least
// 2^-handoverBits of the largest coordinate apart, for the kinds that go
// deep. Their double orbits carry the rounding of the pixel's coordinate
// and of every step, and a row's columns, added up step by step, drift by
// up to half a unit in the last place each: from about 2^-40 on, more than
// one pixel in a thousand is counted more than one iteration wrong
// (bench/handover_bench.cpp measures it). The Julia kinds must keep their
// pixels apart after the first step too, where z^p brings the pixels next
// to 0 closer together than they were: there the counts go wrong from about
// 2^-48 (a view of c = i about 0), so 2^-firstStepBits keeps the same margin.
constexpr int32_t handoverBits = 36;
constexpr int32_t firstStepBits = 44;
// The kinds that draw with doubles alone go on to where neighbouring
// columns are a few units in the last place apart.
constexpr int32_t mergingBits = 50;

inline bool pixelsApart(const FractalParams& params, const PictureGeometry& g)
{
    const double step = std::fabs(g.step);
    if (!rendersDeep(params)) return step >= std::ldexp(g.largest, -mergingBits);
    if (!(step >= std::ldexp(g.largest, -handoverBits))) return false;
    const FractalKind* kind = fractalKind(params.type);
    if (!kind->pixelIsZ0 || step == 0.0) return true;
    // Neighbours' first values lie p near^(p-1) step apart, each about
    // |seed| + largest^p in size.
    const int32_t power = kind->usesExponent ? params.exponent : 2;
    const double near = std::max(g.nearest, step);
    double spread = step * static_cast<double>(power);
    double size = g.largest;
    for (int32_t k = 1; k < power; ++k) {
        spread *= near;
        size *= g.largest;
    }
    size += std::sqrt(params.seedX * params.seedX + params.seedY * params.seedY);
    if (!std::isfinite(size) || !std::isfinite(spread)) return true;
    return spread >= std::ldexp(size, -firstStepBits);
}

inline int32_t doubleLimitBits(const FractalParams& params)
{
    return rendersDeep(params) ? handoverBits : mergingBits;
}

// Whether the double path draws the view: finite, its pixels apart by the
// rule above. The one test of zooms, the command line, parameter files
// and the viewer's notices.
inline bool doublesResolve(const FractalParams& params, double centreX, double centreY, double radius, int32_t width,
                           int32_t height)
{
    const PictureGeometry g = pictureGeometry(centreX, centreY, radius, width, height);
    if (!std::isfinite(g.largest) || !std::isfinite(g.step) || g.step == 0.0) return false;
    return pixelsApart(params, g);
}

// A view that doubles could hold but whose pixels are too fine for them:
// finite, and below the rule of doublesResolve.
inline bool finerThanTheDoubleLimit(const FractalParams& params, double centreX, double centreY, double radius,
                                    int32_t width, int32_t height)
{
    const PictureGeometry g = pictureGeometry(centreX, centreY, radius, width, height);
    return std::isfinite(g.largest) && std::isfinite(g.step) && !pixelsApart(params, g);
}

// The deepest radius a view may have: 2^deepestRadiusBit (about 1e-19728).
constexpr int64_t deepestRadiusBit = -65536;

// A reference orbit keeps at most 32 bytes per iteration with its tables;
// views below the double limit take at most this many iterations (4 GiB).
constexpr int32_t deepMaxIterations = 1 << 27;
// The most iterations of a deep view of the kind: half as many for the
// Julia kinds, which keep two reference orbits (64 bytes an iteration).
int32_t deepIterationLimit(const FractalParams& params);

// Digits after the point that set a centre apart to a tenth of a pixel or
// better, and never fewer than a double's 17: what the overlay shows.
inline int64_t centreDigits(const DeepView& view, int32_t pictureHeight)
{
    const FloatExp step = deepStep(view, pictureHeight);
    const int64_t digits = static_cast<int64_t>(static_cast<double>(-step.e) * 0.30102999566398120) + 2;
    return digits < 17 ? 17 : digits;
}
