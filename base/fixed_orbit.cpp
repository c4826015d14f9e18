/*
 * Steps z to z^power + c on big integers, in two classes that form the same products and cut each
 * at the same place, since another cut would change the low bits. Once useHelper() has succeeded,
 * one of the two products of a quadratic step becomes a StepHelper job, run between begin() and
 * end(). In that span x_ and y_ must not change, and the job's result may be read only after
 * end(). The readers reduce the integers to doubles or FloatExp through their top 64 bits.
 */
#include "base/fixed_orbit.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

namespace {

double doubleOfTop(const TopBits& bits, bool negative, int64_t precision)
{
    // The floor of -2200 keeps the exponent within int without changing the result: even 2^64 *
    // 2^-2200 is far below the least subnormal and becomes 0.
    const double r =
        std::ldexp(static_cast<double>(bits.top), static_cast<int>(std::max<int64_t>(bits.cut - precision, -2200)));
    return negative ? -r : r;
}

FloatExp floatExpOfTop(const TopBits& bits, bool negative, int64_t precision)
{
    const double m = static_cast<double>(bits.top);
    return normalised(negative ? -m : m, bits.cut - precision);
}

// (re + i im)(c + i d) with three products.
void multiplyFixed(BigInt& re, BigInt& im, const BigInt& c, const BigInt& d, unsigned p)
{
    // k1 - k3 leaves c re - d im, and k1 + k2 leaves c im + d re. For (1 + 2i)(3 + 4i), shifts
    // aside, k1 = 9, k2 = 1 and k3 = 14 give -5 + 10i.
    const BigInt k1 = shiftedDown(c * (re + im), p);
    const BigInt k2 = shiftedDown(re * (d - c), p);
    const BigInt k3 = shiftedDown(im * (c + d), p);
    re = k1 - k3;
    im = k1 + k2;
}

}  // namespace

StepHelper::StepHelper(std::function<void()> job) : job_(std::move(job))
{
    thread_ = std::thread([this] { serve(); });
}

StepHelper::~StepHelper()
{
    quit_.store(true, std::memory_order_release);
    thread_.join();
}

void StepHelper::begin()
{
    // Only the caller writes asked_, so it may read it relaxed; the release makes the operands
    // written before it visible to the helper.
    asked_.store(asked_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool StepHelper::claim(uint64_t ticket)
{
    // claimed_ goes from ticket - 1 to ticket only once, so one side alone runs the job. A helper
    // holding an old ticket fails here, as claimed_ has moved on.
    uint64_t before = ticket - 1;
    return claimed_.compare_exchange_strong(before, ticket, std::memory_order_acq_rel);
}

void StepHelper::end()
{
    const uint64_t ticket = asked_.load(std::memory_order_relaxed);
    // A helper that has not woken yet (a loaded machine, a short product)
    // leaves the product to us: never slower than one thread.
    if (claim(ticket)) {
        job_();
        answered_.store(ticket, std::memory_order_relaxed);
        return;
    }
    // The acquire pairs with the helper's release, so the job's result is visible once the loop
    // ends.
    for (uint32_t spins = 0; answered_.load(std::memory_order_acquire) != ticket; ++spins)
        if (spins > (1u << 16)) std::this_thread::yield();
}

void StepHelper::serve()
{
    uint64_t seen = 0;
    for (;;) {
        uint64_t ticket = 0;
        for (uint32_t spins = 0; (ticket = asked_.load(std::memory_order_acquire)) == seen; ++spins) {
            if (quit_.load(std::memory_order_acquire)) return;
            if (spins > (1u << 16)) std::this_thread::yield();
        }
        // Remembered even if the claim fails, so that a ticket the caller took is not tried again.
        seen = ticket;
        if (!claim(ticket)) continue;
        job_();
        answered_.store(ticket, std::memory_order_release);
    }
}

PortableFixedOrbit::PortableFixedOrbit(const BigInt& x, const BigInt& y, const BigInt& cx, const BigInt& cy,
                                       int64_t precision)
    : x_(x), y_(y), cx_(cx), cy_(cy), limit_(BigInt(1) << static_cast<unsigned>(precision + 64)), precision_(precision)
{
}

void PortableFixedOrbit::step(int32_t power)
{
    const auto p = static_cast<unsigned>(precision_);
    if (power == 2 && helper_) {
        helper_->begin();
        BigInt re = shiftedDown((x_ + y_) * (x_ - y_), p);
        helper_->end();
        // Only now may x_ and y_ change, as the job has finished reading them.
        y_ = im_ + cy_;
        x_ = std::move(re) + cx_;
        return;
    }
    if (power == 2) {
        // (x + y)(x - y) gives x^2 - y^2 with one product, and shifting x y by p - 1 instead of p
        // doubles it. With p = 4, x = 24 (1.5) and y = 8 (0.5), re is 512 >> 4 = 32 (2.0) and 2xy
        // is 192 >> 3 = 24 (1.5).
        BigInt re = shiftedDown((x_ + y_) * (x_ - y_), p);
        y_ = shiftedDown(x_ * y_, p - 1) + cy_;
        x_ = std::move(re) + cx_;
        return;
    }
    BigInt re = x_;
    BigInt im = y_;
    // Multiplies power - 1 times by the unchanged z; power 1 makes no product and gives z + c.
    for (int32_t k = 1; k < power; ++k) multiplyFixed(re, im, x_, y_, p);
    x_ = std::move(re) + cx_;
    y_ = std::move(im) + cy_;
}

double PortableFixedOrbit::re() const
{
    return x_ == 0 ? 0.0 : doubleOfTop(topBitsOf(x_), x_ < 0, precision_);
}

double PortableFixedOrbit::im() const
{
    return y_ == 0 ? 0.0 : doubleOfTop(topBitsOf(y_), y_ < 0, precision_);
}

FloatExp PortableFixedOrbit::wideRe() const
{
    return x_ == 0 ? FloatExp{} : floatExpOfTop(topBitsOf(x_), x_ < 0, precision_);
}

FloatExp PortableFixedOrbit::wideIm() const
{
    return y_ == 0 ? FloatExp{} : floatExpOfTop(topBitsOf(y_), y_ < 0, precision_);
}

bool PortableFixedOrbit::useHelper()
{
    try {
        helper_ =
            std::make_unique<StepHelper>([this] { im_ = shiftedDown(x_ * y_, static_cast<unsigned>(precision_) - 1); });
        return true;
    } catch (const std::exception&) {
        // The assignment did not happen, so step() goes on as before.
        return false;
    }
}

bool PortableFixedOrbit::outgrown() const
{
    return x_ > limit_ || x_ < -limit_ || y_ > limit_ || y_ < -limit_;
}

#if ZELTRIX_HAVE_GMP

namespace {

static_assert(sizeof(mp_limb_t) == sizeof(uint64_t) && GMP_NAIL_BITS == 0, "64-bit limbs without nails");

void setFrom(mpz_t to, const BigInt& v)
{
    const BigInt magnitude = v < 0 ? BigInt(-v) : v;
    std::vector<uint64_t> words;
    // Least significant word first, matching the order -1 below; the sign is restored separately.
    export_bits(magnitude, std::back_inserter(words), 64, false);
    mpz_import(to, words.size(), -1, sizeof(uint64_t), 0, 0, words.data());
    if (v < 0) mpz_neg(to, to);
}

BigInt bigIntOf(const mpz_t v)
{
    const std::size_t count = mpz_size(v);
    if (count == 0) return 0;  // Boost 1.74 cannot import an empty range
    std::vector<uint64_t> words(count);
    for (std::size_t k = 0; k < count; ++k) words[k] = mpz_getlimbn(v, static_cast<mp_size_t>(k));
    BigInt r;
    import_bits(r, words.begin(), words.end(), 64, false);
    return mpz_sgn(v) < 0 ? BigInt(-r) : r;
}

// As topBitsOf: the top 64 bits of |v| (v != 0), sticky, and the exponent of their lowest bit.
TopBits topBitsOfMpz(const mpz_t v)
{
    const auto n = static_cast<int64_t>(mpz_sizeinbase(v, 2)) - 1;
    if (n < 64) return {static_cast<uint64_t>(mpz_getlimbn(v, 0)), 0};
    const int64_t cut = n - 63;
    // The 64 bits from cut to n straddle two limbs unless cut is a multiple of 64. For n = 130,
    // cut is 67: limb 1 gives its bits 3 to 63, and limb 2 its bits 0 to 2, moved up by 61. With
    // shift 0 the second limb is skipped, as a shift by 64 would be undefined.
    const auto limb = static_cast<mp_size_t>(cut / 64);
    const auto shift = static_cast<unsigned>(cut % 64);
    uint64_t top = static_cast<uint64_t>(mpz_getlimbn(v, limb)) >> shift;
    if (shift != 0) top |= static_cast<uint64_t>(mpz_getlimbn(v, limb + 1)) << (64 - shift);
    // The lowest set bit of a negative value's two's complement is that of its magnitude.
    if (static_cast<int64_t>(mpz_scan1(v, 0)) < cut) top |= 1;
    return {top, cut};
}

}  // namespace

GmpFixedOrbit::GmpFixedOrbit(const BigInt& x, const BigInt& y, const BigInt& cx, const BigInt& cy, int64_t precision)
    : precision_(static_cast<mp_bitcnt_t>(precision))
{
    mpz_inits(x_, y_, cx_, cy_, limit_, re_, im_, k1_, k2_, k3_, t_, product_, nullptr);
    setFrom(x_, x);
    setFrom(y_, y);
    setFrom(cx_, cx);
    setFrom(cy_, cy);
    mpz_setbit(limit_, precision_ + 64);
}

GmpFixedOrbit::~GmpFixedOrbit()
{
    // This body runs before the members are destroyed, so the thread must be joined here, before
    // mpz_clears frees the values its job uses.
    helper_.reset();
    mpz_clears(x_, y_, cx_, cy_, limit_, re_, im_, k1_, k2_, k3_, t_, product_, nullptr);
}

bool GmpFixedOrbit::useHelper()
{
    try {
        // The job writes only product_, which step() does not touch before end(); the caller's
        // scratch values are separate.
        helper_ = std::make_unique<StepHelper>([this] {
            mpz_mul(product_, x_, y_);
            mpz_tdiv_q_2exp(product_, product_, precision_ - 1);
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void GmpFixedOrbit::multiply(const mpz_t c, const mpz_t d)
{
    mpz_add(t_, re_, im_);
    mpz_mul(k1_, c, t_);
    mpz_tdiv_q_2exp(k1_, k1_, precision_);
    mpz_sub(t_, d, c);
    mpz_mul(k2_, re_, t_);
    mpz_tdiv_q_2exp(k2_, k2_, precision_);
    mpz_add(t_, c, d);
    mpz_mul(k3_, im_, t_);
    mpz_tdiv_q_2exp(k3_, k3_, precision_);
    // re_ and im_ are factors of the products above, so they are overwritten last.
    mpz_sub(re_, k1_, k3_);
    mpz_add(im_, k1_, k2_);
}

void GmpFixedOrbit::step(int32_t power)
{
    if (power == 2 && helper_) {
        helper_->begin();
        mpz_add(k1_, x_, y_);
        mpz_sub(k2_, x_, y_);
        mpz_mul(re_, k1_, k2_);
        mpz_tdiv_q_2exp(re_, re_, precision_);
        helper_->end();
        mpz_add(y_, product_, cy_);
        mpz_add(x_, re_, cx_);
        return;
    }
    if (power == 2) {
        mpz_add(k1_, x_, y_);
        mpz_sub(k2_, x_, y_);
        mpz_mul(re_, k1_, k2_);
        mpz_tdiv_q_2exp(re_, re_, precision_);
        mpz_mul(im_, x_, y_);
        mpz_tdiv_q_2exp(im_, im_, precision_ - 1);
        mpz_add(y_, im_, cy_);
        mpz_add(x_, re_, cx_);
        return;
    }
    mpz_set(re_, x_);
    mpz_set(im_, y_);
    for (int32_t k = 1; k < power; ++k) multiply(x_, y_);
    mpz_add(x_, re_, cx_);
    mpz_add(y_, im_, cy_);
}

double GmpFixedOrbit::re() const
{
    return mpz_sgn(x_) == 0 ? 0.0 : doubleOfTop(topBitsOfMpz(x_), mpz_sgn(x_) < 0, static_cast<int64_t>(precision_));
}

double GmpFixedOrbit::im() const
{
    return mpz_sgn(y_) == 0 ? 0.0 : doubleOfTop(topBitsOfMpz(y_), mpz_sgn(y_) < 0, static_cast<int64_t>(precision_));
}

FloatExp GmpFixedOrbit::wideRe() const
{
    return mpz_sgn(x_) == 0 ? FloatExp{}
                            : floatExpOfTop(topBitsOfMpz(x_), mpz_sgn(x_) < 0, static_cast<int64_t>(precision_));
}

FloatExp GmpFixedOrbit::wideIm() const
{
    return mpz_sgn(y_) == 0 ? FloatExp{}
                            : floatExpOfTop(topBitsOfMpz(y_), mpz_sgn(y_) < 0, static_cast<int64_t>(precision_));
}

bool GmpFixedOrbit::outgrown() const
{
    // Comparing magnitudes covers both signs at once; a part of exactly 2^64 has not outgrown the
    // limit.
    return mpz_cmpabs(x_, limit_) > 0 || mpz_cmpabs(y_, limit_) > 0;
}

BigInt GmpFixedOrbit::x() const
{
    return bigIntOf(x_);
}

BigInt GmpFixedOrbit::y() const
{
    return bigIntOf(y_);
}

#endif
