// The reference orbit's fixed-point step at the precisions of deep views:
// the portable backend (cpp_int) against GMP, and GMP with the two products
// of a quadratic step on two threads (StepHelper) against one, and the
// same for the portable backend. Each line gives the microseconds a step, the median of
// five runs, and the ratio:
//
//   orbit <bits> portable <us> gmp <us> ratio <portable / gmp>
//   orbit <bits> gmp <us> two-threads <us> ratio <one / two>
//   orbit <bits> portable <us> portable-two-threads <us> ratio <one / two>
//
// --short: fewer steps, to see that it runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/big_real.h"
#include "base/fixed_orbit.h"

namespace {

// A c inside the main cardioid with every bit of its precision set, so that
// the orbit stays bounded and its values keep all their bits.
void pointOf(int64_t bits, BigInt& cx, BigInt& cy)
{
    cx = BigReal::fromDouble(-0.1).fixedPoint(bits);
    cy = BigReal::fromDouble(0.1).fixedPoint(bits);
    BigInt noise = 0;
    for (int64_t k = 0; k + 64 < bits; k += 61) noise = (noise << 61) | BigInt(0x1234567890abcdefull >> 3);
    cx += noise >> 16;
    cy -= noise >> 17;
}

template <class Step>
double microsecondsPerStep(int64_t steps, Step&& step)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (int64_t n = 0; n < steps; ++n) step();
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        runs.push_back(took.count() / static_cast<double>(steps));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const bool brief = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    for (const int64_t bits : {1100, 3500, 10000, 34000}) {
        const int64_t steps = brief ? 20 : std::max<int64_t>(200, 40000000 / bits);
        BigInt cx;
        BigInt cy;
        pointOf(bits, cx, cy);
        PortableFixedOrbit portable(BigInt(0), BigInt(0), cx, cy, bits);
        const double slow = microsecondsPerStep(brief ? steps : steps / 4, [&] { portable.step(2); });
        PortableFixedOrbit portableTwo(BigInt(0), BigInt(0), cx, cy, bits);
        if (!portableTwo.useHelper()) return 1;
        const double slowTwo = microsecondsPerStep(brief ? steps : steps / 4, [&] { portableTwo.step(2); });
        std::printf("orbit %lld portable %.3f portable-two-threads %.3f ratio %.2f\n", static_cast<long long>(bits),
                    slow, slowTwo, slow / slowTwo);
#if ZELTRIX_HAVE_GMP
        GmpFixedOrbit gmp(BigInt(0), BigInt(0), cx, cy, bits);
        const double fast = microsecondsPerStep(steps, [&] { gmp.step(2); });
        std::printf("orbit %lld portable %.3f gmp %.3f ratio %.2f\n", static_cast<long long>(bits), slow, fast,
                    slow / fast);
        GmpFixedOrbit one(BigInt(0), BigInt(0), cx, cy, bits);
        GmpFixedOrbit two(BigInt(0), BigInt(0), cx, cy, bits);
        if (!two.useHelper()) return 1;
        const double single = microsecondsPerStep(steps, [&] { one.step(2); });
        const double paired = microsecondsPerStep(steps, [&] { two.step(2); });
        std::printf("orbit %lld gmp %.3f two-threads %.3f ratio %.2f\n", static_cast<long long>(bits), single, paired,
                    single / paired);
        // The same steps on two threads must give the orbit of one, bit for bit.
        if (one.x() != two.x() || one.y() != two.y()) {
            std::printf("orbit %lld two-threads differ\n", static_cast<long long>(bits));
            return 1;
        }
#else
        std::printf("orbit %lld portable %.3f\n", static_cast<long long>(bits), slow);
#endif
        std::fflush(stdout);
    }
    return 0;
}
