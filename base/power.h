#pragma once
// Integer powers of a complex number.

#include <cstdint>

#include "base/complex.h"

// z to the integer power n; n = 0 gives z itself, n < 0 divides: the bits of
// one multiplication (division) per unit of |n|, each a powerStep. With more
// than powerRepeatSearch of them to make, the products are watched for a
// repeat, after which the rest is known (z^(2^31 - 1) of 2, 0.5, 0, i or NaN
// takes a few thousand steps); products that never repeat, next to the unit
// circle, still take every step. The one-lane instance of lanes::power
// (base/maps.h).
Complex complexPowInt(Complex z, int32_t n, const CancelFlag* cancel = nullptr);

// One step of a power: w z, or with divide w / z (d = |z|^2, the first
// product 1 / z being (z.re / d, -(z.im / d))). An operation on two NaNs
// passes on the one the compiler puts first, and it chooses anew wherever
// the code is inlined; the powers whose products can hold two different
// NaNs take this one copy for every step, so that they pass on the same NaN
// wherever they are computed.
Complex powerStep(Complex z, double d, bool divide, Complex w);
