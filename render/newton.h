#pragma once
// Newton's method for z^3 - 1: the number of steps until z stands still.

#include <cstdint>

#include "base/complex.h"

int32_t newtonCubic(int32_t maxIterations, Complex z0, const CancelFlag* cancel = nullptr);
