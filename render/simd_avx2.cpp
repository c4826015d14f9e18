// Vectors of four doubles. This unit alone is compiled for AVX2 (and
// nothing more: no FMA), and runs only where the processor has it.

#include <immintrin.h>

#include "render/simd_lanes.h"

namespace {

struct Avx2Lanes {
    using Vec = __m256d;
    using Mask = __m256d;
    static constexpr int lanes = 4;
    static Vec set1(double v) { return _mm256_set1_pd(v); }
    static Vec load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm256_storeu_pd(p, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
    static Vec div(Vec a, Vec b) { return _mm256_div_pd(a, b); }
    static Vec neg(Vec a) { return _mm256_xor_pd(a, _mm256_set1_pd(-0.0)); }
    // Ordered, quiet comparisons: false for NaN, as in the scalar code.
    static Mask greater(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static Mask lessEqual(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    static Mask equal(Vec a, Vec b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static Mask both(Mask a, Mask b) { return _mm256_and_pd(a, b); }
    static Mask either(Mask a, Mask b) { return _mm256_or_pd(a, b); }
    static Mask butNot(Mask a, Mask b) { return _mm256_andnot_pd(b, a); }
    static Mask noMask() { return _mm256_setzero_pd(); }
    static bool any(Mask m) { return _mm256_movemask_pd(m) != 0; }
    static int bits(Mask m) { return _mm256_movemask_pd(m); }
    static Vec select(Mask m, Vec a, Vec b) { return _mm256_blendv_pd(b, a, m); }
    static Vec toFloat(Vec a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
    // Truncated toward zero; NaN and values beyond int32 give INT32_MIN.
    static void toCells(Vec a, int32_t* out)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(a));
    }
    static Mask laneSet(int bits)
    {
        const __m256i each = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), each), each));
    }
    static Mask lane(int j) { return laneSet(1 << j); }
    // The exponent field as a double, and x with the exponent of 1.
    static Vec biasedExponent(Vec x)
    {
        const __m256i field = _mm256_srli_epi64(_mm256_castpd_si256(x), 52);
        const Vec two52 = _mm256_set1_pd(0x1p52);
        return _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(field), two52), two52);
    }
    static Vec mantissa(Vec x)
    {
        const Vec fraction = _mm256_castsi256_pd(_mm256_set1_epi64x(0x000fffffffffffffll));
        return _mm256_or_pd(_mm256_and_pd(x, fraction), _mm256_set1_pd(1.0));
    }
};

constexpr LaneKernels avx2Kernels = lanes::table<Avx2Lanes, 3, 4, 3, 4>();

}  // namespace

const LaneKernels& avx2LaneKernels()
{
    return avx2Kernels;
}
