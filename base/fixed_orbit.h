#pragma once
// One point of a reference orbit in fixed point (the value times
// 2^precision, as an integer), stepped by z <- z^power + c with every
// product truncated toward zero. Two backends give the same bits: Boost's
// cpp_int everywhere, and GMP where the build has it (several times faster
// at the thousands of bits of deep views).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/big_real.h"
#include "base/floatexp.h"

#if ZELTRIX_HAVE_GMP
#include <gmp.h>
#endif

// A thread that takes one product of each quadratic step while the caller
// forms the other, spinning between steps (the other workers sleep while
// the reference is computed). Whichever of the two claims a step's job first
// runs it, so a helper that is slow to wake costs the caller nothing.
class StepHelper {
public:
    explicit StepHelper(std::function<void()> job);
    ~StepHelper();
    StepHelper(const StepHelper&) = delete;
    StepHelper& operator=(const StepHelper&) = delete;
    void begin();
    void end();

private:
    void serve();
    bool claim(uint64_t ticket);

    std::function<void()> job_;
    std::atomic<uint64_t> asked_{0};
    std::atomic<uint64_t> claimed_{0};
    std::atomic<uint64_t> answered_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

// From this many bits on (views below about 1e-2400), the orbits step with a
// helper (useHelper); below it, the hand-over costs more than the product.
constexpr int64_t helperBits = 8000;

class PortableFixedOrbit {
public:
    PortableFixedOrbit(const BigInt& x, const BigInt& y, const BigInt& cx, const BigInt& cy, int64_t precision);
    PortableFixedOrbit(const PortableFixedOrbit&) = delete;
    PortableFixedOrbit& operator=(const PortableFixedOrbit&) = delete;

    void step(int32_t power);
    // The nearest doubles of the value, and the values with the extended exponent.
    double re() const;
    double im() const;
    FloatExp wideRe() const;
    FloatExp wideIm() const;
    // Whether a part has outgrown 2^64.
    bool outgrown() const;
    BigInt x() const { return x_; }
    BigInt y() const { return y_; }
    // The quadratic steps from now on with x y on a thread of their own, the
    // same bits; false (one thread, as before) where no thread can start.
    bool useHelper();

private:
    BigInt x_, y_, cx_, cy_, limit_, im_;
    int64_t precision_;
    std::unique_ptr<StepHelper> helper_;
};

#if ZELTRIX_HAVE_GMP
class GmpFixedOrbit {
public:
    GmpFixedOrbit(const BigInt& x, const BigInt& y, const BigInt& cx, const BigInt& cy, int64_t precision);
    ~GmpFixedOrbit();
    GmpFixedOrbit(const GmpFixedOrbit&) = delete;
    GmpFixedOrbit& operator=(const GmpFixedOrbit&) = delete;

    void step(int32_t power);
    double re() const;
    double im() const;
    FloatExp wideRe() const;
    FloatExp wideIm() const;
    bool outgrown() const;
    BigInt x() const;
    BigInt y() const;
    bool useHelper();

private:
    void multiply(const mpz_t c, const mpz_t d);  // (re + i im) <- (re + i im)(c + i d)

    mpz_t x_, y_, cx_, cy_, limit_;
    mpz_t re_, im_, k1_, k2_, k3_, t_;
    mp_bitcnt_t precision_;
    mpz_t product_;
    // Last, so that its thread ends before the values go.
    std::unique_ptr<StepHelper> helper_;
};
using FixedOrbit = GmpFixedOrbit;
#else
using FixedOrbit = PortableFixedOrbit;
#endif
