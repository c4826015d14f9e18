/*
 * Plain values that say what to draw, copied whole into a job.
 */
#pragma once

#include <cstdint>

#include "formula/token.h"

// The values run from 0 without gaps, as fractalKindCount counts them.
enum FractalType : int32_t {
    Blank = 0,
    Mandelbrot = 1,
    MandelbrotSmooth = 2,
    MandelbrotPower = 3,
    Julia = 4,
    JuliaSmooth = 5,
    JuliaPower = 6,
    Newton = 7,
    FormulaWithC = 8,
    FormulaOfZ = 9,
};

enum ZoomAnimationMode : int32_t {
    NoZoomAnimation = 0,
    OneSecondZoomAnimation = 1,
    DynamicZoomAnimation = 2,
};

// What is drawn. Every RenderJob carries its own copy.
struct FractalParams {
    FractalType type = Blank;
    int32_t exponent = 0;
    double seedX = 0.0;
    double seedY = 0.0;
    TokenList formula;
    int32_t maxIterations = 0;
    double bailout = 0.0;
    // Where a kind has a cycle test, nonzero picks the kernels with it.
    int32_t periodicityCheck = 0;
};
