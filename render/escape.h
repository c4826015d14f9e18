#pragma once
// Escape-time kernels of the Mandelbrot and Julia kinds, the one-lane
// instances of the maps in base/maps.h. Pure functions: any number of
// workers may run them at once.

#include <cstdint>

#include "base/complex.h"

int32_t escapeQuadratic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                        const CancelFlag* cancel = nullptr);
int32_t escapeQuadraticPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                                const CancelFlag* cancel = nullptr);
float escapeSmooth(int32_t maxIterations, Complex z0, Complex c, double bailout, const CancelFlag* cancel = nullptr);
float escapeSmoothPeriodic(int32_t maxIterations, Complex z0, Complex c, double bailout,
                           const CancelFlag* cancel = nullptr);
int32_t escapePower(int32_t maxIterations, int32_t exponent, Complex z0, Complex c, double bailout,
                    const CancelFlag* cancel = nullptr);
int32_t escapePowerPeriodic(int32_t maxIterations, int32_t exponent, Complex z0, Complex c, double bailout,
                            const CancelFlag* cancel = nullptr);

// The smooth value n - log2(log2 |z|) at escape, in single precision.
float smoothValue(int32_t n, double x, double y);
