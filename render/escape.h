#pragma once
// Escape-time kernels of the Mandelbrot and Julia kinds. Pure functions: any
// number of workers may run them at once.

#include <cstdint>

#include "render/complex.h"
#include "render/cycle.h"

int32_t escapeQuadratic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                        const CancelFlag* cancel = nullptr);
int32_t escapeQuadraticPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                                const CancelFlag* cancel = nullptr);
float escapeSmooth(int32_t maxIterations, Complex z0, Complex c, double bailout,
                   const CancelFlag* cancel = nullptr);
float escapeSmoothPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                           const CancelFlag* cancel = nullptr);
int32_t escapePower(int32_t maxIterations, int32_t exponent, Complex z0, Complex c,
                    double bailout, const CancelFlag* cancel = nullptr);
int32_t escapePowerPeriodic(int32_t maxIterations, int32_t exponent, Complex z0, Complex c,
                            double bailout, const CancelFlag* cancel = nullptr);

// z to the integer power n; n = 0 gives z itself, n < 0 divides: the bits of
// one multiplication (division) per unit of |n|, as complexPowIntPlain makes
// them. With more than powerRepeatSearch of them to make, the products are
// watched for a repeat, after which the rest is known (z^(2^31 - 1) of 2,
// 0.5, 0, i or NaN takes a few thousand steps); products that never repeat,
// next to the unit circle, still take every step.
constexpr uint32_t powerRepeatSearch = 64;
Complex complexPowInt(Complex z, int32_t n, const CancelFlag* cancel = nullptr);

// The smooth value n - log2(log2 |z|) at escape, in single precision.
float smoothValue(int32_t n, double x, double y);

// Plain loops, the references the unrolled kernels are tested against.
int32_t escapeQuadraticPlain(int32_t maxIterations, Complex z0, Complex c, double bailout);
float escapeSmoothPlain(int32_t maxIterations, Complex z0, Complex c, double bailout);
Complex complexPowIntPlain(Complex z, int32_t n);
