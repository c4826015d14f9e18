#pragma once
// One bilinear skip of a deep render's tables, over the number type T of its
// deltas: delta <- a delta + b dc, for pixels whose |delta|^2 is below
// radius2. Plain data, so that the lane units may hold it too.

#include <bit>
#include <cstdint>

template <class T>
struct BlaStep {
    T ar, ai, br, bi;
    T radius2;
};

// The shortest skips of the tables in doubles and of those with the extended
// exponent, and the places they start: 1, 1 + shortest, ... (right after a
// rebase, where the pixel is at reference step 1). With an orbit of 16 bytes
// a step, the tables keep a reference within 32 bytes a step: 40 / 8 * 2
// for the doubles, 80 / 32 * 2 for the others.
constexpr int32_t narrowShortest = 8;
constexpr int32_t wideShortest = 32;

// The shortest skip of the tables over T.
template <class T>
constexpr int32_t shortestSkip()
{
    return sizeof(T) == sizeof(double) ? narrowShortest : wideShortest;
}

// log2 of a skip's length (a power of two).
constexpr int32_t skipShift(int32_t length)
{
    return std::countr_zero(static_cast<uint32_t>(length));
}

// The highest of levels skip levels (level k of length 2^(shift + k)) whose
// length divides from (from >= 0, a multiple of the shortest); -1 for none.
inline int64_t topSkipLevel(int64_t from, int32_t shift, int64_t levels)
{
    const int64_t divides = static_cast<int64_t>(std::countr_zero(static_cast<uint64_t>(from))) - shift;
    return divides < levels - 1 ? divides : levels - 1;
}
