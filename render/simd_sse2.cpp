// Vectors of two doubles: every x86-64 processor has SSE2.

#include <emmintrin.h>

#include "render/simd_lanes.h"

namespace {

// Supplies the two-lane operations from which lanes::table builds the kernels. A Mask is a vector
// whose lanes are all ones or all zeros, so bitwise operations can combine masks and pick values.
struct Sse2Lanes {
    using Vec = __m128d;
    using Mask = __m128d;
    static constexpr int lanes = 2;
    static Vec set1(double v) { return _mm_set1_pd(v); }
    static Vec load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm_storeu_pd(p, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_pd(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_pd(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm_mul_pd(a, b); }
    static Vec div(Vec a, Vec b) { return _mm_div_pd(a, b); }
    // Flips only the sign bit, so 0.0 becomes -0.0, which subtracting from zero would not give.
    static Vec neg(Vec a) { return _mm_xor_pd(a, _mm_set1_pd(-0.0)); }
    // Ordered comparisons: false for NaN, as in the scalar code.
    static Mask greater(Vec a, Vec b) { return _mm_cmpgt_pd(a, b); }
    static Mask lessEqual(Vec a, Vec b) { return _mm_cmple_pd(a, b); }
    static Mask equal(Vec a, Vec b) { return _mm_cmpeq_pd(a, b); }
    static Mask both(Mask a, Mask b) { return _mm_and_pd(a, b); }
    static Mask either(Mask a, Mask b) { return _mm_or_pd(a, b); }
    // The intrinsic inverts its first operand, hence the swapped arguments: the result is a and
    // not b.
    static Mask butNot(Mask a, Mask b) { return _mm_andnot_pd(b, a); }
    static Mask noMask() { return _mm_setzero_pd(); }
    static bool any(Mask m) { return _mm_movemask_pd(m) != 0; }
    static int bits(Mask m) { return _mm_movemask_pd(m); }
    static Vec select(Mask m, Vec a, Vec b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
    // Rounds each lane to float precision and widens it back.
    static Vec toFloat(Vec a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
    // Truncated toward zero; NaN and values beyond int32 give INT32_MIN.
    static void toCells(Vec a, int32_t* out) { _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_cvttpd_epi32(a)); }
    static Mask laneSet(int bits)
    {
        // The high lane comes first in the argument list: bits = 2 sets lane 1 only.
        return _mm_castsi128_pd(_mm_set_epi64x((bits & 2) != 0 ? -1 : 0, (bits & 1) != 0 ? -1 : 0));
    }
    static Mask lane(int j) { return laneSet(1 << j); }
    // The exponent field as a double, and x with the exponent of 1.
    static Vec biasedExponent(Vec x)
    {
        const __m128i field = _mm_srli_epi64(_mm_castpd_si128(x), 52);
        const Vec two52 = _mm_set1_pd(0x1p52);
        // The field lands in the low mantissa bits of 2^52, and the subtraction leaves it as a
        // double: 8.0 gives 1026. A set sign bit would add 2048.
        return _mm_sub_pd(_mm_or_pd(_mm_castsi128_pd(field), two52), two52);
    }
    static Vec mantissa(Vec x)
    {
        const Vec fraction = _mm_castsi128_pd(_mm_set1_epi64x(0x000fffffffffffffll));
        // Sign and exponent are replaced by those of 1.0, so 12.0 gives 1.5.
        return _mm_or_pd(_mm_and_pd(x, fraction), _mm_set1_pd(1.0));
    }
};

// Built at compile time, so it is ready before any dynamic initialisation runs.
constexpr LaneKernels sse2Kernels = lanes::table<Sse2Lanes, 4, 4, 4, 3>();

}  // namespace

const LaneKernels& sse2LaneKernels()
{
    return sse2Kernels;
}
