#pragma once

#include <atomic>

#include "base/constants.h"

// Complex numbers are pairs of doubles, real part first.
struct Complex {
    double re;
    double im;
};

// Set when the render a row belongs to has been abandoned; kernels look at it
// every cancelInterval steps so that a row in flight ends quickly instead of
// running to maxIterations.
using CancelFlag = std::atomic<bool>;

constexpr int cancelCheckMask = cancelInterval - 1;

inline bool cancelRequested(const CancelFlag* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The same out of line, for code compiled for one instruction set, which
// must share no function with the others.
bool cancelRequestedApart(const CancelFlag* cancel);
