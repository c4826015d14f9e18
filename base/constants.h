#pragma once
// The numbers every kernel must agree on, scalar and vector alike.

#include <cstdint>

// A cycle test or a Newton step takes z as standing still within this
// absolute distance, in each part.
constexpr double cycleTolerance = 1e-15;
constexpr double newtonTolerance = 1e-15;

// Cells hold sixteenths of an iteration.
constexpr int32_t cellScale = 16;

// Iterations (or power multiplications) between two looks at the
// cancellation flag: rare enough to cost nothing measurable, often enough to
// stop within microseconds.
constexpr int32_t cancelInterval = 65536;
static_assert((cancelInterval & (cancelInterval - 1)) == 0, "a mask of the low bits finds the looks");

// A power of more multiplications (divisions) than this watches its
// products for a repeat, after which the rest is known.
constexpr uint32_t powerRepeatSearch = 64;
