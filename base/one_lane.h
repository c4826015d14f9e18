#pragma once
// Plain doubles as a vector of one lane: the number type of the scalar
// kernels' maps (base/maps.h) and of the lane engine on processors without
// vector units. Local to each unit that includes it.

#include <cstdint>

namespace {

struct OneLane {
    using Vec = double;
    using Mask = bool;
    static constexpr int lanes = 1;
    static Vec set1(double v) { return v; }
    static Vec load(const double* p) { return *p; }
    static void store(double* p, Vec v) { *p = v; }
    static Vec add(Vec a, Vec b) { return a + b; }
    static Vec sub(Vec a, Vec b) { return a - b; }
    static Vec mul(Vec a, Vec b) { return a * b; }
    static Vec div(Vec a, Vec b) { return a / b; }
    static Vec neg(Vec a) { return -a; }
    static Mask greater(Vec a, Vec b) { return a > b; }
    static Mask lessEqual(Vec a, Vec b) { return a <= b; }
    static Mask equal(Vec a, Vec b) { return a == b; }
    static Mask both(Mask a, Mask b) { return a && b; }
    static Mask either(Mask a, Mask b) { return a || b; }
    static Mask butNot(Mask a, Mask b) { return a && !b; }
    static Mask noMask() { return false; }
    static bool any(Mask m) { return m; }
    static int bits(Mask m) { return m ? 1 : 0; }
    static Vec select(Mask m, Vec a, Vec b) { return m ? a : b; }
    static Vec toFloat(Vec a) { return static_cast<double>(static_cast<float>(a)); }
    // Truncated toward zero; NaN and values beyond int32 give INT32_MIN, as
    // the vector units' conversions do.
    static void toCells(Vec a, int32_t* out)
    {
        *out = a > -2147483649.0 && a < 2147483648.0 ? static_cast<int32_t>(a) : INT32_MIN;
    }
    static Mask laneSet(int bits) { return (bits & 1) != 0; }
    static Mask lane(int) { return true; }
};

}  // namespace
