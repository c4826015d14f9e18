#pragma once

#include <atomic>

// Complex numbers are pairs of doubles, real part first.
struct Complex {
    double re;
    double im;
};

// Set when the render a row belongs to has been abandoned; kernels look at it
// now and then so that a row in flight ends quickly instead of running to
// maxIterations.
using CancelFlag = std::atomic<bool>;

// Iterations (or power multiplications) between two looks at the flag: rare
// enough to cost nothing measurable, often enough to stop within microseconds.
constexpr int cancelCheckMask = 0xFFFF;

inline bool cancelRequested(const CancelFlag* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}
