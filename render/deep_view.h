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

// A reference orbit keeps at most 32 bytes per iteration; views below the
// double limit take at most this many iterations (4 GiB of orbit).
constexpr int32_t deepMaxIterations = 1 << 27;
