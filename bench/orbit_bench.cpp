// The reference orbit's fixed-point step at the precisions of deep views:
// the portable backend (cpp_int) against GMP, and GMP with the two products
// of a quadratic step on two threads (a helper spinning for its product)
// against GMP on one. Each line gives the microseconds a step, the median of
// five runs, and the ratio:
//
//   orbit <bits> portable <us> gmp <us> ratio <portable / gmp>
//   orbit <bits> gmp <us> two-threads <us> ratio <one / two>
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

#if ZELTRIX_HAVE_GMP
#include <gmp.h>
#endif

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

#if ZELTRIX_HAVE_GMP

void setFrom(mpz_t to, const BigInt& v)
{
    const BigInt magnitude = v < 0 ? BigInt(-v) : v;
    std::vector<uint64_t> words;
    export_bits(magnitude, std::back_inserter(words), 64, false);
    mpz_import(to, words.size(), -1, sizeof(uint64_t), 0, 0, words.data());
    if (v < 0) mpz_neg(to, to);
}

// The quadratic step of GmpFixedOrbit, with x y on a helper thread that
// spins for the next step while the caller forms (x + y)(x - y).
class TwoThreadStep {
public:
    TwoThreadStep(const BigInt& cx, const BigInt& cy, int64_t bits) : precision_(static_cast<mp_bitcnt_t>(bits))
    {
        mpz_inits(x_, y_, cx_, cy_, re_, im_, k1_, k2_, nullptr);
        setFrom(cx_, cx);
        setFrom(cy_, cy);
        helper_ = std::thread([this] { serve(); });
    }
    ~TwoThreadStep()
    {
        quit_.store(true, std::memory_order_release);
        helper_.join();
        mpz_clears(x_, y_, cx_, cy_, re_, im_, k1_, k2_, nullptr);
    }
    TwoThreadStep(const TwoThreadStep&) = delete;
    TwoThreadStep& operator=(const TwoThreadStep&) = delete;

    void step()
    {
        const uint64_t ticket = asked_.load(std::memory_order_relaxed) + 1;
        asked_.store(ticket, std::memory_order_release);
        mpz_add(k1_, x_, y_);
        mpz_sub(k2_, x_, y_);
        mpz_mul(re_, k1_, k2_);
        mpz_tdiv_q_2exp(re_, re_, precision_);
        while (answered_.load(std::memory_order_acquire) != ticket) {
        }
        mpz_add(y_, im_, cy_);
        mpz_add(x_, re_, cx_);
    }
    // Whether the value is that of the orbit, bit for bit.
    bool same(const GmpFixedOrbit& orbit) const
    {
        mpz_t x;
        mpz_t y;
        mpz_inits(x, y, nullptr);
        setFrom(x, orbit.x());
        setFrom(y, orbit.y());
        const bool equal = mpz_cmp(x, x_) == 0 && mpz_cmp(y, y_) == 0;
        mpz_clears(x, y, nullptr);
        return equal;
    }

private:
    void serve()
    {
        uint64_t seen = 0;
        for (;;) {
            uint64_t ticket;
            while ((ticket = asked_.load(std::memory_order_acquire)) == seen) {
                if (quit_.load(std::memory_order_acquire)) return;
            }
            mpz_mul(im_, x_, y_);
            mpz_tdiv_q_2exp(im_, im_, precision_ - 1);
            seen = ticket;
            answered_.store(ticket, std::memory_order_release);
        }
    }

    mpz_t x_, y_, cx_, cy_, re_, im_, k1_, k2_;
    mp_bitcnt_t precision_;
    std::atomic<uint64_t> asked_{0};
    std::atomic<uint64_t> answered_{0};
    std::atomic<bool> quit_{false};
    std::thread helper_;
};

#endif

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
#if ZELTRIX_HAVE_GMP
        GmpFixedOrbit gmp(BigInt(0), BigInt(0), cx, cy, bits);
        const double fast = microsecondsPerStep(steps, [&] { gmp.step(2); });
        std::printf("orbit %lld portable %.3f gmp %.3f ratio %.2f\n", static_cast<long long>(bits), slow, fast,
                    slow / fast);
        // The two threads' orbit must be the one-thread orbit, bit for bit.
        GmpFixedOrbit one(BigInt(0), BigInt(0), cx, cy, bits);
        TwoThreadStep two(cx, cy, bits);
        for (int n = 0; n < 50; ++n) {
            one.step(2);
            two.step();
        }
        if (!two.same(one)) {
            std::printf("orbit %lld two-threads differ\n", static_cast<long long>(bits));
            return 1;
        }
        const double single = microsecondsPerStep(steps, [&] { one.step(2); });
        const double paired = microsecondsPerStep(steps, [&] { two.step(); });
        std::printf("orbit %lld gmp %.3f two-threads %.3f ratio %.2f\n", static_cast<long long>(bits), single, paired,
                    single / paired);
#else
        std::printf("orbit %lld portable %.3f\n", static_cast<long long>(bits), slow);
#endif
        std::fflush(stdout);
    }
    return 0;
}
