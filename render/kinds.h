#pragma once
// The fractal kinds: one row per FractalType, read by everything that
// treats the kinds differently.

#include <cstdint>

#include "render/params.h"
#include "render/simd.h"

struct RenderJob;
struct WorkerBuffers;

// One row of a job by the scalar kernel of its kind; 0 when done, 1 when the
// render was abandoned and the row cut short. tokenPasses: formulas by
// passes over their tokens, the reference of their programs.
using ScalarRowKernel = int32_t (*)(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);

struct InitialView {
    double centreX;
    double centreY;
    double radius;
};

// The maps of a family of kinds at depth (render/deep.cpp): the perturbed
// step of a delta, its derivative for the skips, the step of the reference
// and of the nucleus search.
struct DeepMaps;

// What a deep render needs of a kind: a kind renders below the double limit
// by perturbation with a row here and its maps.
struct DeepKind {
    bool julia;            // z0 = the pixel, c = the seed; otherwise z0 = 0, c = the pixel
    bool powerIsExponent;  // params.exponent is the power, from 2 to the maps' highest
    int32_t power;         // the power otherwise
    int32_t iterationLimit;
    const DeepMaps* maps;
};

// The family z <- z^power + c.
extern const DeepMaps powerMaps;

struct FractalKind {
    FractalType type;
    // How a pixel becomes the start: the Julia kinds start at z0 = pixel
    // with c = the seed, FormulaOfZ at z0 = pixel (its formula has no c);
    // the others at z0 = 0 with c = pixel.
    bool pixelIsZ0;
    bool smooth;        // cells hold 16 x the smooth value, not 16 x n
    bool usesExponent;  // params.exponent is the power
    bool usesFormula;   // params.formula is what is iterated
    // How it renders below the double limit; nullptr where it does not.
    const DeepKind* deep;
    InitialView initialView;
    ScalarRowKernel scalarRow;
    // The lane kernels in LaneKernels, without and with the cycle test;
    // nullptr where the scalar row is all there is.
    LaneRowKernel LaneKernels::*lanes;
    LaneRowKernel LaneKernels::*periodicLanes;
};

// The row of type, or nullptr for a value that names no kind.
const FractalKind* fractalKind(int32_t type);
// The kinds are 0 to fractalKindCount() - 1.
int32_t fractalKindCount();
