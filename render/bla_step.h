#pragma once
// One bilinear skip of a deep render's tables, over the number type T of its
// deltas: delta <- a delta + b dc, for pixels whose |delta|^2 is below
// radius2. Plain data, so that the lane units may hold it too.

#include <cstdint>

template <class T>
struct BlaStep {
    T ar, ai, br, bi;
    T radius2;
};

// The shortest skip, and the places skips start: 1, 1 + blaShortest, ...
// (right after a rebase, where the pixel is at reference step 1).
constexpr int32_t blaShortest = 32;
