#pragma once
// Rendering below the double limit: reference orbits in exact fixed point,
// pixel orbits as deltas from them (perturbation, rebased to the start of a
// reference whenever the pixel comes closer to 0 than to the reference), and
// bilinear approximation to skip the stretches where the deltas stay linear.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/complex.h"
#include "base/floatexp.h"
#include "render/deep_view.h"
#include "render/params.h"

struct RenderJob;
struct WorkerBuffers;

// One skip: delta <- a delta + b dc, for pixels whose |delta| is below radius.
template <class T>
struct BlaStep {
    T ar, ai, br, bi;
    T radius;
    int32_t length;
};

// An orbit of the map from one start, computed exactly and kept as doubles.
struct ReferenceOrbit {
    // Z_0 ... Z_(length - 1); the orbit stops after its first escaping
    // value or at maxIterations.
    std::vector<Complex> z;
    // Merged approximation tables: level k holds the steps of length 8 << k
    // starting at the multiples of their length (doubles for views whose
    // deltas doubles hold, FloatExp for the deeper ones).
    std::vector<std::vector<BlaStep<double>>> blaDouble;
    std::vector<std::vector<BlaStep<FloatExp>>> blaWide;
};

// What a deep job computes before its first row, and reads in every row.
struct DeepRender {
    FractalParams params;
    DeepView view;
    FloatExp step;
    int32_t width = 0;
    int32_t pictureHeight = 0;
    // The pixel deltas need the extended exponent.
    bool wide = false;
    // Mandelbrot kinds: the orbit of the view's centre as c from 0. Julia
    // kinds: the orbit of the centre as z0 (main) and that of 0 (start),
    // which rebased pixels follow.
    ReferenceOrbit main;
    ReferenceOrbit start;
    // Iterations of the reference computed so far, and their total, for the
    // progress line; ready once both orbits and tables are made.
    std::atomic<int64_t> done{0};
    int64_t total = 0;
    std::atomic<bool> ready{false};
    // Set when the reference could not be computed (cancelled, or no memory).
    bool failed = false;
};

// A deep render of the job's view, not yet computed; nullptr where the
// params do not render deep. Allocates (std::bad_alloc).
std::shared_ptr<DeepRender> makeDeepRender(const FractalParams& params, const DeepView& view, int32_t width,
                                           int32_t pictureHeight);
// Computes the reference orbits and tables; false when cancelled or out of
// memory.
bool computeDeepReference(DeepRender& deep, const std::atomic<bool>* cancel);
// Row r of a deep job whose reference is ready; 0 when done, 1 when cut short.
int32_t deepRow(RenderJob& job, int32_t row);
