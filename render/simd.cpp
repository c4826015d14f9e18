/*
 * Decides at run time which set of row kernels draws, and hands out its table. A set stored by
 * useRowKernels wins; until then rowKernelsInUse gives the best one supported. laneKernels turns a
 * set into its table, or nullptr where rows go pixel by pixel. The last three functions are called
 * back from the vector code and compiled here, apart from the units built for one instruction set.
 */
#include "render/simd.h"

#include <atomic>

#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "base/one_lane.h"
#include "base/power.h"
#include "formula/evaluate.h"
#include "render/escape.h"
#include "render/job.h"
#include "render/simd_lanes.h"

namespace {

constexpr LaneKernels portableKernels = lanes::table<OneLane, 4, 4, 4, 4>();

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#define ZELTRIX_X86 1
#endif

bool detectAvx2()
{
#if defined(ZELTRIX_X86) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#elif defined(ZELTRIX_X86) && defined(_MSC_VER)
    // AVX2 in the processor, and the operating system saving the ymm state.
    int info[4];
    __cpuid(info, 0);
    // Leaf 0 reports the highest leaf there is; the AVX2 bit is in leaf 7.
    if (info[0] < 7) return false;
    __cpuid(info, 1);
    // The order matters: _xgetbv faults unless the first bit says the system has enabled it.
    const bool osSaves = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(info, 7, 0);
    return osSaves && (info[1] & (1 << 5)) != 0;
#else
    return false;
#endif
}

bool avx2Available()
{
    // A local static is initialized once even when several workers ask at the same time.
    static const bool available = detectAvx2();
    return available;
}

// Until a test or benchmark says otherwise, the best the processor has.
constexpr int32_t notChosen = -1;
// Relaxed access is enough, as no other data is published through this value.
std::atomic<int32_t> chosen{notChosen};

}  // namespace

const LaneKernels& portableLaneKernels()
{
    return portableKernels;
}

bool rowKernelsSupported(RowKernels kernels)
{
    switch (kernels) {
    case RowKernels::Reference:
    case RowKernels::Compiled:
    case RowKernels::Portable: return true;
#ifdef ZELTRIX_X86
    case RowKernels::Sse2: return true;
    case RowKernels::Avx2: return avx2Available();
#endif
    default: return false;
    }
}

RowKernels bestRowKernels()
{
    if (rowKernelsSupported(RowKernels::Avx2)) return RowKernels::Avx2;
    if (rowKernelsSupported(RowKernels::Sse2)) return RowKernels::Sse2;
    return RowKernels::Portable;
}

RowKernels rowKernelsInUse()
{
    const int32_t value = chosen.load(std::memory_order_relaxed);
    return value == notChosen ? bestRowKernels() : static_cast<RowKernels>(value);
}

void useRowKernels(RowKernels kernels)
{
    // An unsupported set is replaced before it is stored, so rowKernelsInUse never returns one the
    // processor lacks.
    const RowKernels used = rowKernelsSupported(kernels) ? kernels : bestRowKernels();
    chosen.store(static_cast<int32_t>(used), std::memory_order_relaxed);
}

const char* rowKernelsName(RowKernels kernels)
{
    switch (kernels) {
    case RowKernels::Reference: return "reference";
    case RowKernels::Compiled: return "compiled";
    case RowKernels::Portable: return "portable";
    case RowKernels::Sse2: return "sse2";
    case RowKernels::Avx2: return "avx2";
    }
    return "?";
}

const LaneKernels* laneKernels(RowKernels kernels)
{
    // Keeps the AVX2 table from being handed out where its instructions would fault.
    if (!rowKernelsSupported(kernels)) return nullptr;
    switch (kernels) {
    case RowKernels::Portable: return &portableLaneKernels();
#ifdef ZELTRIX_X86
    case RowKernels::Sse2: return &sse2LaneKernels();
    case RowKernels::Avx2: return &avx2LaneKernels();
#endif
    default: return nullptr;
    }
}

bool laneCancelled(const CancelFlag* cancel)
{
    return cancelRequested(cancel);
}

int32_t laneSmoothCell(int32_t n, double x, double y)
{
    return encodeSmooth(smoothValue(n, x, y));
}

Complex lanePower(Complex z, double exponent, const CancelFlag* cancel)
{
    return complexPowInt(z, powerExponent(exponent), cancel);
}
