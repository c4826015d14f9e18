// Finds the centres of the deep benchmark's views in MPFR and writes them to
// text files the benchmark reads, so that its views can be made again:
//
//   misiurewicz.txt   the point c with z_3 = z_4 (preperiod 3, period 1) near
//                     -0.2281554936539618 + 1.1151425080399374i
//   nucleus<p>.txt    nuclei of minibrots of period p by that point: 63, 64,
//                     308, 1024 and 3067, about 1e-60, 1e-61, 1e-300,
//                     1e-1001 and 3e-3002 in radius
//
// Every nucleus is Newton's method for z_p(c) = 0 started from the guess
// that the parameter plane near the point is similar to itself under the
// multiplier l = 2 z_3 of its fixed point: the minibrot of period p + k lies
// about (c_p - c) l^-k from the point. Each is checked: z_p is 0 to the
// precision and no earlier z_k is (the period is p, not a divisor of it),
// and its size is printed.
//
// usage: zeltrix-find-views [DIR]   (DIR: where the files go, default .;
// the benchmark reads bench/views)

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Real {
    mpfr_t v;
    explicit Real(mpfr_prec_t bits) { mpfr_init2(v, bits); }
    Real(const Real& other)
    {
        mpfr_init2(v, mpfr_get_prec(other.v));
        mpfr_set(v, other.v, MPFR_RNDN);
    }
    Real& operator=(const Real& other)
    {
        mpfr_set_prec(v, mpfr_get_prec(other.v));
        mpfr_set(v, other.v, MPFR_RNDN);
        return *this;
    }
    ~Real() { mpfr_clear(v); }
};

struct Cx {
    Real re, im;
    explicit Cx(mpfr_prec_t bits) : re(bits), im(bits) { mpfr_set_zero(re.v, 1), mpfr_set_zero(im.v, 1); }
    Cx(const Cx& other) = default;
    Cx& operator=(const Cx& other) = default;
    void set(const Cx& o)
    {
        mpfr_set(re.v, o.re.v, MPFR_RNDN);
        mpfr_set(im.v, o.im.v, MPFR_RNDN);
    }
    void setPrecision(mpfr_prec_t bits)
    {
        mpfr_prec_round(re.v, bits, MPFR_RNDN);
        mpfr_prec_round(im.v, bits, MPFR_RNDN);
    }
};

mpfr_prec_t bitsOf(const Cx& a)
{
    return mpfr_get_prec(a.re.v);
}

// r = a b (r may be a or b)
void mul(Cx& r, const Cx& a, const Cx& b)
{
    const mpfr_prec_t bits = bitsOf(r);
    Real x(bits), y(bits), t(bits);
    mpfr_mul(x.v, a.re.v, b.re.v, MPFR_RNDN);
    mpfr_mul(t.v, a.im.v, b.im.v, MPFR_RNDN);
    mpfr_sub(x.v, x.v, t.v, MPFR_RNDN);
    mpfr_mul(y.v, a.re.v, b.im.v, MPFR_RNDN);
    mpfr_mul(t.v, a.im.v, b.re.v, MPFR_RNDN);
    mpfr_add(y.v, y.v, t.v, MPFR_RNDN);
    mpfr_set(r.re.v, x.v, MPFR_RNDN);
    mpfr_set(r.im.v, y.v, MPFR_RNDN);
}

// r = a / b
void div(Cx& r, const Cx& a, const Cx& b)
{
    const mpfr_prec_t bits = bitsOf(r);
    Real d(bits), t(bits);
    Cx conj(bits);
    mpfr_set(conj.re.v, b.re.v, MPFR_RNDN);
    mpfr_neg(conj.im.v, b.im.v, MPFR_RNDN);
    mpfr_sqr(d.v, b.re.v, MPFR_RNDN);
    mpfr_sqr(t.v, b.im.v, MPFR_RNDN);
    mpfr_add(d.v, d.v, t.v, MPFR_RNDN);
    mul(r, a, conj);
    mpfr_div(r.re.v, r.re.v, d.v, MPFR_RNDN);
    mpfr_div(r.im.v, r.im.v, d.v, MPFR_RNDN);
}

void sub(Cx& r, const Cx& a, const Cx& b)
{
    mpfr_sub(r.re.v, a.re.v, b.re.v, MPFR_RNDN);
    mpfr_sub(r.im.v, a.im.v, b.im.v, MPFR_RNDN);
}

void add(Cx& r, const Cx& a, const Cx& b)
{
    mpfr_add(r.re.v, a.re.v, b.re.v, MPFR_RNDN);
    mpfr_add(r.im.v, a.im.v, b.im.v, MPFR_RNDN);
}

// log2 |a|, about; -inf for 0.
double log2Abs(const Cx& a)
{
    Real h(64);
    mpfr_hypot(h.v, a.re.v, a.im.v, MPFR_RNDN);
    if (mpfr_zero_p(h.v)) return -INFINITY;
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, h.v, MPFR_RNDN);
    return static_cast<double>(e) + std::log2(m);
}

// The orbit of 0 under z^2 + c and dz/dc, for n = 1 ... steps: visit(n, z, dz).
template <typename Visit>
void orbit(const Cx& c, int64_t steps, Visit&& visit)
{
    const mpfr_prec_t bits = bitsOf(c);
    Cx z(bits), dz(bits), t(bits);
    for (int64_t n = 1; n <= steps; ++n) {
        // dz <- 2 z dz + 1, z <- z^2 + c
        mul(t, z, dz);
        mpfr_mul_2ui(dz.re.v, t.re.v, 1, MPFR_RNDN);
        mpfr_mul_2ui(dz.im.v, t.im.v, 1, MPFR_RNDN);
        mpfr_add_ui(dz.re.v, dz.re.v, 1, MPFR_RNDN);
        mul(z, z, z);
        add(z, z, c);
        visit(n, z, dz);
    }
}

// Newton's method on f(c) = 0 with f and f' from value(c, f, df), the
// precision doubled from start bits up to bits, until the step lies below
// the last bits kept at the full precision (rounding moves it about there).
template <typename Value>
void newton(Cx& c, mpfr_prec_t start, mpfr_prec_t bits, Value&& value)
{
    mpfr_prec_t at = start;
    for (int step = 0; step < 400; ++step) {
        at = std::min<mpfr_prec_t>(bits, at);
        c.setPrecision(at);
        Cx f(at), df(at), q(at);
        value(c, f, df);
        div(q, f, df);
        sub(c, c, q);
        const double size = log2Abs(q);
        const double scale = std::max(0.0, log2Abs(c));
        if (at == bits && size < scale - static_cast<double>(bits) + 32) return;
        // Quadratic convergence: once the step is below the current bits,
        // doubling the precision keeps pace with it.
        if (size < scale - static_cast<double>(at) / 2) at *= 2;
    }
    std::fprintf(stderr, "Newton's method did not converge\n");
    std::exit(1);
}

// Decimal text of x: sign, integer part, point and digits after the point.
std::string decimal(const Real& x, int64_t digits)
{
    mpfr_exp_t e = 0;
    // digits after the point plus the integer digits (at most one here)
    char* s = mpfr_get_str(nullptr, &e, 10, static_cast<std::size_t>(digits + 1), x.v, MPFR_RNDN);
    std::string text = s;
    mpfr_free_str(s);
    std::string sign;
    if (!text.empty() && text[0] == '-') sign = "-", text.erase(0, 1);
    // value = 0.text * 10^e
    std::string out;
    if (e <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-e), '0') + text;
    } else {
        out = text.substr(0, static_cast<std::size_t>(e)) + "." + text.substr(static_cast<std::size_t>(e));
    }
    const std::size_t point = out.find('.');
    if (out.size() > point + 1 + static_cast<std::size_t>(digits))
        out.resize(point + 1 + static_cast<std::size_t>(digits));
    return sign + out;
}

Cx parse(const char* re, const char* im, mpfr_prec_t bits)
{
    Cx c(bits);
    mpfr_set_str(c.re.v, re, 10, MPFR_RNDN);
    mpfr_set_str(c.im.v, im, 10, MPFR_RNDN);
    return c;
}

void write(const std::string& path, const std::string& header, const Cx& c, int64_t digits)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "%sre %s\nim %s\n", header.c_str(), decimal(c.re, digits).c_str(), decimal(c.im, digits).c_str());
    std::fclose(f);
    std::printf("wrote %s\n", path.c_str());
}

// The estimated radius of the minibrot with this nucleus: 1 / |b l^2| with l
// the product of 2 z_k and b the sum of 1 / l over the period, as log10.
double log10Size(const Cx& nucleus, int64_t period)
{
    const mpfr_prec_t bits = bitsOf(nucleus);
    Cx l(bits), b(bits), t(bits), one(bits), two(bits);
    mpfr_set_ui(l.re.v, 1, MPFR_RNDN);
    mpfr_set_ui(b.re.v, 1, MPFR_RNDN);
    mpfr_set_ui(one.re.v, 1, MPFR_RNDN);
    mpfr_set_ui(two.re.v, 2, MPFR_RNDN);
    orbit(nucleus, period - 1, [&](int64_t, const Cx& z, const Cx&) {
        mul(t, two, z);
        mul(l, l, t);
        div(t, one, l);
        add(b, b, t);
    });
    return -(log2Abs(b) + 2.0 * log2Abs(l)) * 0.30102999566398120;
}

// The least n <= period at which |z_n| falls below 2^-128, 0 if none; the
// least log2 |z_k| before it.
int64_t periodOf(const Cx& c, int64_t period, double& closest)
{
    int64_t found = 0;
    closest = INFINITY;
    orbit(c, period, [&](int64_t n, const Cx& z, const Cx&) {
        const double size = log2Abs(z);
        if (found == 0 && size < -128) found = n;
        if (found == 0 && size < closest) closest = size;
    });
    return found;
}

// The nucleus of period p near guess, at bits.
Cx nucleus(const Cx& guess, int64_t period, mpfr_prec_t bits)
{
    Cx c(guess);
    newton(c, bits, bits, [&](const Cx& at, Cx& f, Cx& df) {
        orbit(at, period, [&](int64_t n, const Cx& z, const Cx& dz) {
            if (n == period) f.set(z), df.set(dz);
        });
    });
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : ".";

    // The Misiurewicz point: f(c) = z_4 - z_3 = 0, to 10,100 digits.
    const int64_t pointDigits = 10100;
    const mpfr_prec_t pointBits = static_cast<mpfr_prec_t>(pointDigits * 3.3219280948873623) + 128;
    Cx point = parse("-0.2281554936539618", "1.1151425080399374", 64);
    newton(point, 64, pointBits, [&](const Cx& c, Cx& f, Cx& df) {
        Cx z3(bitsOf(c)), dz3(bitsOf(c));
        orbit(c, 4, [&](int64_t n, const Cx& z, const Cx& dz) {
            if (n == 3) z3.set(z), dz3.set(dz);
            if (n == 4) sub(f, z, z3), sub(df, dz, dz3);
        });
    });
    // Preperiod exactly 3: z_2 and z_1 are not the fixed point z_3.
    Cx fixed(pointBits), multiplier(pointBits), t(pointBits);
    std::vector<double> gaps;
    orbit(point, 4, [&](int64_t n, const Cx& z, const Cx&) {
        if (n == 3) fixed.set(z);
    });
    orbit(point, 4, [&](int64_t, const Cx& z, const Cx&) {
        sub(t, z, fixed);
        gaps.push_back(log2Abs(t));
    });
    std::printf("misiurewicz: log2 |z_n - z_3| for n = 1 .. 4: %.1f %.1f %.1f %.1f\n", gaps[0], gaps[1], gaps[2],
                gaps[3]);
    if (!(gaps[0] > -8 && gaps[1] > -8 && gaps[3] < -static_cast<double>(pointBits) + 32)) {
        std::fprintf(stderr, "not a point of preperiod 3 and period 1\n");
        return 1;
    }
    mpfr_mul_2ui(multiplier.re.v, fixed.re.v, 1, MPFR_RNDN);
    mpfr_mul_2ui(multiplier.im.v, fixed.im.v, 1, MPFR_RNDN);
    std::printf("misiurewicz: |multiplier 2 z_3| = %.6f (repelling above 1)\n", std::exp2(log2Abs(multiplier)));
    write(dir + "/misiurewicz.txt",
          "# The Misiurewicz point c with z_3 = z_4 of z^2 + c (preperiod 3, period 1),\n"
          "# written by zeltrix-find-views.\npreperiod 3\nperiod 1\n",
          point, pointDigits);

    // Minibrots by the point: from the period-63 nucleus the benchmark always
    // had (about 1e-60 across), each next one guessed by the point's
    // self-similarity; each period more makes them about |l|^2 smaller.
    struct Wanted {
        int64_t period;
        double log10Size;  // about, to set the precision
    };
    const Wanted wanted[] = {{63, -60}, {64, -61}, {308, -300}, {1024, -1001}, {3067, -3002}};
    Cx known = parse(
        "-0.2281554936539618192145720140999005403183052226958360261830402620647581814852593111687264317122687",
        "1.11514250803993735974576463631395693746970463996981182353127593189424139000432306832736816584969141", 400);
    int64_t knownPeriod = 63;
    for (const Wanted& w : wanted) {
        // Bits for the nucleus to a ten-thousandth of its size, and the
        // digits that place it to a thousandth of a pixel of a view its size.
        const double sizeDigits = -w.log10Size;
        const mpfr_prec_t bits = static_cast<mpfr_prec_t>((sizeDigits + 12) * 3.3219280948873623) + 256;
        const int64_t digits = static_cast<int64_t>(sizeDigits) + 12;
        Cx guess(bits), offset(bits), scale(bits);
        guess.set(known);
        if (w.period != knownPeriod) {
            // c + (c_known - c) l^(known - period)
            Cx m(point);
            m.setPrecision(bits);
            Cx l(multiplier);
            l.setPrecision(bits);
            known.setPrecision(bits);
            sub(offset, known, m);
            mpfr_set_ui(scale.re.v, 1, MPFR_RNDN);
            for (int64_t k = knownPeriod; k < w.period; ++k) div(scale, scale, l);
            mul(offset, offset, scale);
            add(guess, m, offset);
        }
        const Cx c = nucleus(guess, w.period, bits);
        double closest = 0.0;
        const int64_t least = periodOf(c, w.period, closest);
        const double size = log10Size(c, w.period);
        std::printf(
            "nucleus of period %lld: least n with |z_n| < 2^-128: %lld (before it |z_k| >= 2^%.1f); "
            "log10 size %.3f\n",
            static_cast<long long>(w.period), static_cast<long long>(least), closest, size);
        if (least != w.period) {
            std::fprintf(stderr, "the nucleus found has period %lld, not %lld\n", static_cast<long long>(least),
                         static_cast<long long>(w.period));
            return 1;
        }
        // The size as text: doubles do not reach 1e-3002.
        const double exponent = std::floor(size);
        char header[256];
        std::snprintf(header, sizeof header,
                      "# The nucleus of a minibrot of period %lld by the Misiurewicz point,\n"
                      "# written by zeltrix-find-views.\nperiod %lld\nsize %.3fe%.0f\n",
                      static_cast<long long>(w.period), static_cast<long long>(w.period),
                      std::pow(10.0, size - exponent), exponent);
        write(dir + "/nucleus" + std::to_string(w.period) + ".txt", header, c, digits);
        known = c;  // takes its precision
        knownPeriod = w.period;
    }
    return 0;
}
