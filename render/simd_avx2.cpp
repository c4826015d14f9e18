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
};

constexpr LaneKernels avx2Kernels = lanes::table<Avx2Lanes, 3, 4, 3, 2>();

}  // namespace

const LaneKernels& avx2LaneKernels()
{
    return avx2Kernels;
}
