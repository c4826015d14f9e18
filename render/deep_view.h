#pragma once
// Views deeper than doubles resolve: an exact centre and a radius of any
// exponent. A state or history entry without one shows its double view.

#include <cstdint>

#include "base/big_real.h"
#include "base/floatexp.h"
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
