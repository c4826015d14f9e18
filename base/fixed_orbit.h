#pragma once
// One point of a reference orbit in fixed point (the value times
// 2^precision, as an integer), stepped by z <- z^power + c with every
// product truncated toward zero. Two backends give the same bits: Boost's
// cpp_int everywhere, and GMP where the build has it (several times faster
// at the thousands of bits of deep views).

#include <cstdint>

#include "base/big_real.h"
#include "base/floatexp.h"

#if ZELTRIX_HAVE_GMP
#include <gmp.h>
#endif

class PortableFixedOrbit {
public:
    PortableFixedOrbit(const BigInt& x, const BigInt& y, const BigInt& cx, const BigInt& cy, int64_t precision);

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

private:
    BigInt x_, y_, cx_, cy_, limit_;
    int64_t precision_;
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

private:
    void multiply(const mpz_t c, const mpz_t d);  // (re + i im) <- (re + i im)(c + i d)

    mpz_t x_, y_, cx_, cy_, limit_;
    mpz_t re_, im_, k1_, k2_, k3_, t_;
    mp_bitcnt_t precision_;
};
using FixedOrbit = GmpFixedOrbit;
#else
using FixedOrbit = PortableFixedOrbit;
#endif
