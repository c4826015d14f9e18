/*
 * Computes the cells of deep views and the places and sizes of minibrots with MPFR numbers whose
 * precision is fixed when each is made. For cells, referenceBits picks the precision, Geometry
 * holds the view at it, and cellAt loads a pixel's start into the reusable Pixel, whose run
 * iterates the orbit and encodes the result. The second half works on z^2 + c alone:
 * quadraticOrbit hands each step to a callback, through which minibrotNucleus, nucleusResidue and
 * minibrotSize take what they need. Pixel and Geometry are mutable scratch, so each thread builds
 * its own.
 */
#include "deep_reference.h"

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <thread>

#include "base/big_real.h"
#include "render/escape.h"
#include "render/job.h"
#include "render/kinds.h"

namespace {

// An mpfr_t that clears itself.
class Real {
public:
    // The value is NaN until something sets it, so a Real has to be written before it is read.
    explicit Real(int64_t bits) { mpfr_init2(v_, static_cast<mpfr_prec_t>(bits)); }
    ~Real() { mpfr_clear(v_); }
    // An mpfr_t holds a pointer to its digits; a copied Real would free the same digits twice.
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    mpfr_ptr get() { return v_; }
    operator mpfr_ptr() { return v_; }

private:
    mpfr_t v_;
};

void setFloatExp(mpfr_ptr to, const FloatExp& a)
{
    // Mantissa and exponent go in separately because 2^e may lie far outside the range of a
    // double. The second call only moves the exponent, so it adds no rounding.
    mpfr_set_d(to, a.m, MPFR_RNDN);
    mpfr_mul_2si(to, to, static_cast<long>(a.e), MPFR_RNDN);
}

// The BigReal to 2^-bits (exact for centres read to that last bit or above).
void setBigReal(mpfr_ptr to, const BigReal& a, int64_t bits)
{
    // fixedPoint gives the value times 2^bits as an integer, which passes through decimal digits
    // without loss: -0.75 at 2 bits becomes -3, then -3 / 4.
    const std::string digits = a.fixedPoint(bits).str();
    mpfr_set_str(to, digits.c_str(), 10, MPFR_RNDN);
    mpfr_div_2si(to, to, static_cast<long>(bits), MPFR_RNDN);
}

FloatExp floatExpOf(mpfr_srcptr a)
{
    // Zero has no mantissa between 0.5 and 1 to split off. Other values are split, not converted
    // whole, so that those below the range of doubles keep their size.
    if (mpfr_zero_p(a)) return {};
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, a, MPFR_RNDN);
    return normalised(m, static_cast<int64_t>(e));
}

// digits after the point, rounded to nearest.
std::string decimal(mpfr_srcptr a, int64_t digits)
{
    char* out = nullptr;
    // MPFR allocates the text, so it is copied into the string and then released by MPFR's own
    // function.
    mpfr_asprintf(&out, "%.*Rf", static_cast<int>(digits), a);
    std::string result(out);
    mpfr_free_str(out);
    return result;
}

// Working numbers for one orbit at a time, kept from pixel to pixel to save allocating them. z and
// c must be set before each run, which overwrites z; params is held by reference and must outlive
// the Pixel.
struct Pixel {
    const FractalParams& params;
    const FractalKind& kind;
    int64_t bits;
    Real zr, zi, cr, ci, xx, yy, xy, norm, wr, wi, t;

    Pixel(const FractalParams& p, int64_t b)
        : params(p),
          kind(*fractalKind(p.type)),
          bits(b),
          zr(b),
          zi(b),
          cr(b),
          ci(b),
          xx(b),
          yy(b),
          xy(b),
          norm(b),
          wr(b),
          wi(b),
          t(b)
    {
    }

    // The cell of the orbit that starts at z = (zr, zi) with c = (cr, ci).
    int32_t run()
    {
        const int32_t limit = params.maxIterations;
        // Kinds that take no exponent are squared whatever params.exponent holds.
        const bool quadratic = !kind.usesExponent || params.exponent == 2;
        int32_t n = 0;
        for (; n < limit; ++n) {
            mpfr_sqr(xx, zr, MPFR_RNDN);
            mpfr_sqr(yy, zi, MPFR_RNDN);
            mpfr_add(norm, xx, yy, MPFR_RNDN);
            // The test comes before the step, so n counts the steps already made. With c = 2 and a
            // bailout of 4, the norms are 0, 4 and 36: 4 is not above the bailout, so n is 2.
            if (mpfr_cmp_d(norm, params.bailout) > 0) break;
            if (quadratic) {
                // The product needs the old zr, which the next line overwrites; xx and yy are
                // still the squares from the bailout test.
                mpfr_mul(xy, zr, zi, MPFR_RNDN);
                mpfr_sub(zr, xx, yy, MPFR_RNDN);
                mpfr_add(zr, zr, cr, MPFR_RNDN);
                mpfr_mul_2ui(zi, xy, 1, MPFR_RNDN);
                mpfr_add(zi, zi, ci, MPFR_RNDN);
                continue;
            }
            // w = z^exponent by repeated products.
            mpfr_set(wr, zr, MPFR_RNDN);
            mpfr_set(wi, zi, MPFR_RNDN);
            // Starts at 1 because w is already z: exponent 3 takes two products. All four partial
            // products are formed before wr changes, and xx and yy are free as scratch once the
            // bailout test is done.
            for (int32_t k = 1; k < params.exponent; ++k) {
                mpfr_mul(xx, wr, zr, MPFR_RNDN);
                mpfr_mul(yy, wi, zi, MPFR_RNDN);
                mpfr_mul(xy, wr, zi, MPFR_RNDN);
                mpfr_mul(t, wi, zr, MPFR_RNDN);
                mpfr_sub(wr, xx, yy, MPFR_RNDN);
                mpfr_add(wi, xy, t, MPFR_RNDN);
            }
            mpfr_add(zr, wr, cr, MPFR_RNDN);
            mpfr_add(zi, wi, ci, MPFR_RNDN);
        }
        // A z that would first exceed the bailout after the last allowed step is not tested and
        // counts as inside, which is cell 0.
        if (n == limit) return 0;
        if (!kind.smooth) return encodeCount(n);
        // The loop broke before changing z, so this is the very value that passed the bailout.
        // Rounding it to doubles here cannot disturb the orbit.
        return encodeSmooth(smoothValue(n, mpfr_get_d(zr, MPFR_RNDN), mpfr_get_d(zi, MPFR_RNDN)));
    }
};

// The view's centre and step at the reference precision.
struct Geometry {
    Real centreX, centreY, step;
    // The centres with room for their integer part, so that they are exact.
    Geometry(const DeepView& view, int32_t height, int64_t bits) : centreX(bits + 8), centreY(bits + 8), step(bits)
    {
        setBigReal(centreX, view.centreX, bits);
        setBigReal(centreY, view.centreY, bits);
        setFloatExp(step, deepStep(view, height));
    }
};

int32_t cellAt(Pixel& pixel, Geometry& g, int32_t width, int32_t height, int32_t column, int32_t row)
{
    Real x(pixel.bits), y(pixel.bits);
    // The offset in pixels is exact in a double, halves included: at width 640, column 320 lies on
    // the centre and column 0 is 320 steps to its left.
    mpfr_mul_d(x, g.step, static_cast<double>(column) - static_cast<double>(width) * 0.5, MPFR_RNDN);
    mpfr_add(x, x, g.centreX, MPFR_RNDN);
    mpfr_mul_d(y, g.step, static_cast<double>(row) - static_cast<double>(height) * 0.5, MPFR_RNDN);
    mpfr_add(y, y, g.centreY, MPFR_RNDN);
    // Julia kinds start the orbit at the pixel and take c from the seed; the others start at 0 and
    // take the pixel as c.
    if (pixel.kind.pixelIsZ0) {
        mpfr_set(pixel.zr, x, MPFR_RNDN);
        mpfr_set(pixel.zi, y, MPFR_RNDN);
        mpfr_set_d(pixel.cr, pixel.params.seedX, MPFR_RNDN);
        mpfr_set_d(pixel.ci, pixel.params.seedY, MPFR_RNDN);
    } else {
        mpfr_set_zero(pixel.zr, 1);
        mpfr_set_zero(pixel.zi, 1);
        mpfr_set(pixel.cr, x, MPFR_RNDN);
        mpfr_set(pixel.ci, y, MPFR_RNDN);
    }
    return pixel.run();
}

// z_n of z^2 + c from 0 and dz_n/dc, n = 1 ... period, stopping early when
// visit returns false.
template <class Visit>
void quadraticOrbit(mpfr_ptr cr, mpfr_ptr ci, int32_t period, int64_t bits, Visit&& visit)
{
    Real zr(bits), zi(bits), dr(bits), di(bits), a(bits), b(bits), t(bits);
    mpfr_set_zero(zr, 1);
    mpfr_set_zero(zi, 1);
    mpfr_set_zero(dr, 1);
    mpfr_set_zero(di, 1);
    // The derivative goes first because it needs z from the step before. From zeros, n = 1 gives
    // dz = 1 and z = c; n = 2 gives dz = 2c + 1 and z = c^2 + c.
    for (int32_t n = 1; n <= period; ++n) {
        // dz <- 2 z dz + 1
        mpfr_mul(a, zr, dr, MPFR_RNDN);
        mpfr_mul(b, zi, di, MPFR_RNDN);
        mpfr_sub(a, a, b, MPFR_RNDN);
        mpfr_mul(b, zr, di, MPFR_RNDN);
        mpfr_mul(t, zi, dr, MPFR_RNDN);
        mpfr_add(b, b, t, MPFR_RNDN);
        mpfr_mul_2ui(dr, a, 1, MPFR_RNDN);
        mpfr_add_ui(dr, dr, 1, MPFR_RNDN);
        mpfr_mul_2ui(di, b, 1, MPFR_RNDN);
        // z <- z^2 + c
        mpfr_sqr(a, zr, MPFR_RNDN);
        mpfr_sqr(b, zi, MPFR_RNDN);
        mpfr_mul(t, zr, zi, MPFR_RNDN);
        mpfr_sub(zr, a, b, MPFR_RNDN);
        mpfr_add(zr, zr, cr, MPFR_RNDN);
        mpfr_mul_2ui(zi, t, 1, MPFR_RNDN);
        mpfr_add(zi, zi, ci, MPFR_RNDN);
        // The callback sees the live numbers, which the next step overwrites, so it must copy what
        // it wants to keep.
        if (!visit(n, zr.get(), zi.get(), dr.get(), di.get())) return;
    }
}

void setText(mpfr_ptr to, const std::string& text)
{
    mpfr_set_str(to, text.c_str(), 10, MPFR_RNDN);
}

}  // namespace

int64_t referenceBits(const DeepView& view, int32_t pictureHeight, int32_t maxIterations, int64_t extraBits)
{
    const FloatExp step = deepStep(view, pictureHeight);
    const int64_t extra = static_cast<int64_t>(std::log2(static_cast<double>(std::max(maxIterations, 1)))) + 1;
    // A step with exponent -1000 and 1000 iterations gives 1000 + 96 + 10 = 1106 bits. Wide views
    // with larger steps count as 53, and the clamp to 1 above keeps the logarithm defined.
    return std::max<int64_t>(-step.e, 53) + 96 + extra + extraBits;
}

int32_t referenceCell(const FractalParams& params, const DeepView& view, int32_t width, int32_t height, int32_t column,
                      int32_t row, int64_t extraBits)
{
    const int64_t bits = referenceBits(view, height, params.maxIterations, extraBits);
    Geometry g(view, height, bits);
    Pixel pixel(params, bits);
    return cellAt(pixel, g, width, height, column, row);
}

std::vector<int32_t> referenceCells(const FractalParams& params, const DeepView& view, int32_t width, int32_t height,
                                    int32_t threads, int64_t extraBits)
{
    std::vector<int32_t> cells(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const int64_t bits = referenceBits(view, height, params.maxIterations, extraBits);
    // Each worker claims the next row by incrementing this, so no two write the same cell and slow
    // rows do not hold up the rest.
    std::atomic<int32_t> next{0};
    const auto work = [&] {
        Geometry g(view, height, bits);
        Pixel pixel(params, bits);
        for (int32_t row = next++; row < height; row = next++)
            for (int32_t column = 0; column < width; ++column)
                cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + column] =
                    cellAt(pixel, g, width, height, column, row);
        // MPFR may keep cached constants per thread; they are released before the thread ends.
        mpfr_free_cache();
    };
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works too; with threads at 1 or below it does
    // everything alone.
    for (int32_t k = 1; k < std::max(threads, 1); ++k) pool.emplace_back(work);
    work();
    // The workers use this function's locals by reference, so all must finish before it returns.
    for (std::thread& t : pool) t.join();
    return cells;
}

ComplexText minibrotNucleus(const ComplexText& guess, int32_t period, int64_t bits, int64_t digits)
{
    Real cr(bits), ci(bits), zr(bits), zi(bits), dr(bits), di(bits), d(bits), qr(bits), qi(bits), t(bits);
    setText(cr, guess.re);
    setText(ci, guess.im);
    // At most 200 corrections; if they run out, the last c is returned as it stands, and
    // nucleusResidue can tell how good it is.
    for (int step = 0; step < 200; ++step) {
        quadraticOrbit(cr, ci, period, bits, [&](int32_t n, mpfr_ptr x, mpfr_ptr y, mpfr_ptr a, mpfr_ptr b) {
            if (n == period) {
                mpfr_set(zr, x, MPFR_RNDN);
                mpfr_set(zi, y, MPFR_RNDN);
                mpfr_set(dr, a, MPFR_RNDN);
                mpfr_set(di, b, MPFR_RNDN);
            }
            return true;
        });
        // c <- c - z / dz
        mpfr_sqr(d, dr, MPFR_RNDN);
        // The quotient is z times the conjugate of dz, divided by |dz|^2, which d collects.
        mpfr_sqr(t, di, MPFR_RNDN);
        mpfr_add(d, d, t, MPFR_RNDN);
        mpfr_mul(qr, zr, dr, MPFR_RNDN);
        mpfr_mul(t, zi, di, MPFR_RNDN);
        mpfr_add(qr, qr, t, MPFR_RNDN);
        mpfr_div(qr, qr, d, MPFR_RNDN);
        mpfr_mul(qi, zi, dr, MPFR_RNDN);
        mpfr_mul(t, zr, di, MPFR_RNDN);
        mpfr_sub(qi, qi, t, MPFR_RNDN);
        mpfr_div(qi, qi, d, MPFR_RNDN);
        mpfr_sub(cr, cr, qr, MPFR_RNDN);
        mpfr_sub(ci, ci, qi, MPFR_RNDN);
        // Converged once the step is below the last bit kept.
        const long limit = -static_cast<long>(bits) + 8;
        // A zero has no exponent to read, so it is tested first. At 400 bits the limit is -392, so
        // both parts must be below 2^-393; that last correction has already been applied.
        const bool small =
            (mpfr_zero_p(qr) || mpfr_get_exp(qr) < limit) && (mpfr_zero_p(qi) || mpfr_get_exp(qi) < limit);
        if (small) break;
    }
    return {decimal(cr, digits), decimal(ci, digits)};
}

FloatExp nucleusResidue(const ComplexText& c, int32_t period, int64_t bits)
{
    Real cr(bits), ci(bits), m(bits);
    setText(cr, c.re);
    setText(ci, c.im);
    quadraticOrbit(cr, ci, period, bits, [&](int32_t n, mpfr_ptr x, mpfr_ptr y, mpfr_ptr, mpfr_ptr) {
        // m is set only here, so period must be at least 1.
        if (n == period) mpfr_hypot(m, x, y, MPFR_RNDN);
        return true;
    });
    return floatExpOf(m);
}

FloatExp minibrotSize(const ComplexText& nucleus, int32_t period, int64_t bits)
{
    Real cr(bits), ci(bits), lr(bits), li(bits), br(bits), bi(bits), a(bits), t(bits), d(bits);
    setText(cr, nucleus.re);
    setText(ci, nucleus.im);
    mpfr_set_ui(lr, 1, MPFR_RNDN);
    mpfr_set_zero(li, 1);
    mpfr_set_ui(br, 1, MPFR_RNDN);
    mpfr_set_zero(bi, 1);
    // Stops one short of the period: z_period is about 0 at a nucleus and would make l vanish and
    // 1 / l blow up. For c = -1 and period 2, the one visit has z = -1, so l = -2, b = 1 - 1/2 and
    // the size is 1 / (0.5 * 4) = 0.5.
    quadraticOrbit(cr, ci, period - 1, bits, [&](int32_t, mpfr_ptr x, mpfr_ptr y, mpfr_ptr, mpfr_ptr) {
        // l <- 2 z l, b <- b + 1 / l
        mpfr_mul(a, x, lr, MPFR_RNDN);
        mpfr_mul(t, y, li, MPFR_RNDN);
        mpfr_sub(a, a, t, MPFR_RNDN);
        mpfr_mul(t, x, li, MPFR_RNDN);
        // The new real part waits in a, since this line still needs the old lr; t has already
        // taken what was needed from li.
        mpfr_mul(li, y, lr, MPFR_RNDN);
        mpfr_add(li, li, t, MPFR_RNDN);
        mpfr_mul_2ui(lr, a, 1, MPFR_RNDN);
        mpfr_mul_2ui(li, li, 1, MPFR_RNDN);
        mpfr_sqr(d, lr, MPFR_RNDN);
        mpfr_sqr(t, li, MPFR_RNDN);
        mpfr_add(d, d, t, MPFR_RNDN);
        mpfr_div(a, lr, d, MPFR_RNDN);
        mpfr_add(br, br, a, MPFR_RNDN);
        mpfr_div(a, li, d, MPFR_RNDN);
        // 1 / l is the conjugate of l over |l|^2, hence the minus on the imaginary part.
        mpfr_sub(bi, bi, a, MPFR_RNDN);
        return true;
    });
    // |b l^2| = |b| |l|^2
    mpfr_hypot(a, br, bi, MPFR_RNDN);
    mpfr_sqr(d, lr, MPFR_RNDN);
    mpfr_sqr(t, li, MPFR_RNDN);
    mpfr_add(d, d, t, MPFR_RNDN);
    mpfr_mul(a, a, d, MPFR_RNDN);
    mpfr_ui_div(a, 1, a, MPFR_RNDN);
    return floatExpOf(a);
}
