#pragma once
// Deep views pixel by pixel in MPFR: every orbit iterated at a precision
// the pixel step needs, with nothing shared between pixels. What the
// perturbation renderer must agree with; slow, so spread over threads.

#include <cstdint>
#include <string>
#include <vector>

#include "base/floatexp.h"
#include "render/deep_view.h"
#include "render/params.h"

// Bits the orbits of a view carry: the pixel step's bits and 96 more, a few
// for long orbits, and extraBits (to see that the cells do not change).
int64_t referenceBits(const DeepView& view, int32_t pictureHeight, int32_t maxIterations, int64_t extraBits = 0);

// The cell of pixel (column, row) of a picture width x height of the view,
// as the engine encodes it: row 0 is the lowest imaginary part, the pixel
// at centre + ((column - width/2) step, (row - height/2) step).
int32_t referenceCell(const FractalParams& params, const DeepView& view, int32_t width, int32_t height, int32_t column,
                      int32_t row, int64_t extraBits = 0);

// Every cell, rows spread over this many threads.
std::vector<int32_t> referenceCells(const FractalParams& params, const DeepView& view, int32_t width, int32_t height,
                                    int32_t threads, int64_t extraBits = 0);

// A complex number as decimal text.
struct ComplexText {
    std::string re;
    std::string im;
};

// Newton's method for z_period(c) = 0 from z_0 = 0 under z^2 + c, at this
// many bits, from guess: the nucleus of a minibrot, digits after the point.
ComplexText minibrotNucleus(const ComplexText& guess, int32_t period, int64_t bits, int64_t digits);

// |z_period(c)| of z^2 + c from 0, to see how near c is to a nucleus.
FloatExp nucleusResidue(const ComplexText& c, int32_t period, int64_t bits);

// The estimated radius of the minibrot of a nucleus: 1 / |b l^2| with l the
// product of 2 z_k and b the sum of 1 / l over the period.
FloatExp minibrotSize(const ComplexText& nucleus, int32_t period, int64_t bits);
