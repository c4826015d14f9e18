#pragma once
// The lane engine behind the row kernels, written once over a vector type D
// and included by one unit per instruction set. Each unit defines its D in an
// anonymous namespace, so every function here is instantiated for that unit
// alone and no code built for AVX2 can stand in for baseline code.
//
// The lanes of V vectors each hold one pixel. All lanes step together; when
// a lane's pixel is done (escaped, found periodic, at the iteration limit,
// converged) its cell is written and the lane takes the next pixel of the
// row, with an iteration count of its own. A lane without a pixel holds NaN,
// which never escapes, never matches and never converges.
//
// D provides: Vec, Mask, lanes, set1, load, store, add, sub, mul, div, neg,
// greater, lessEqual, equal, both, either, butNot, noMask, any, bits, select.

#include <cstdint>
#include <limits>

#include "render/simd.h"

namespace lanes {
namespace {

constexpr double cycleTolerance = 1e-15;
constexpr double newtonTolerance = 1e-15;
// Steps between two looks at the cancellation flag.
constexpr int64_t lookInterval = 65536;
// The base of a lane without a pixel: it never reaches the limit.
constexpr int64_t never = std::numeric_limits<int64_t>::max() / 4;

template <class T>
inline T smaller(T a, T b)
{
    return b < a ? b : a;
}

// z^n for V vectors at once, the operations of complexPowInt in its order.
// Long powers look at the flag now and then and set cut when it is up.
template <class D, int V>
inline void power(const typename D::Vec (&zr)[V], const typename D::Vec (&zi)[V], int32_t n,
                  typename D::Vec (&wr)[V], typename D::Vec (&wi)[V], const CancelFlag* cancel,
                  bool& cut)
{
    using Vec = typename D::Vec;
    if (n == 0) {
        for (int v = 0; v < V; ++v) {
            wr[v] = zr[v];
            wi[v] = zi[v];
        }
        return;
    }
    uint32_t remaining;
    Vec d[V];
    if (n > 0) {
        for (int v = 0; v < V; ++v) {
            wr[v] = zr[v];
            wi[v] = zi[v];
        }
        remaining = static_cast<uint32_t>(n) - 1u;
    } else {
        for (int v = 0; v < V; ++v) {
            d[v] = D::add(D::mul(zr[v], zr[v]), D::mul(zi[v], zi[v]));
            wr[v] = D::div(zr[v], d[v]);
            wi[v] = D::neg(D::div(zi[v], d[v]));
        }
        remaining = (0u - static_cast<uint32_t>(n)) - 1u;
    }
    while (remaining > 0) {
        uint32_t chunk = remaining < lookInterval ? remaining : static_cast<uint32_t>(lookInterval);
        remaining -= chunk;
        if (n > 0) {
            for (; chunk > 0; --chunk) {
                for (int v = 0; v < V; ++v) {
                    const Vec re = D::sub(D::mul(zr[v], wr[v]), D::mul(zi[v], wi[v]));
                    const Vec im = D::add(D::mul(wr[v], zi[v]), D::mul(wi[v], zr[v]));
                    wr[v] = re;
                    wi[v] = im;
                }
            }
        } else {
            for (; chunk > 0; --chunk) {
                for (int v = 0; v < V; ++v) {
                    const Vec re = D::div(D::add(D::mul(zr[v], wr[v]), D::mul(zi[v], wi[v])), d[v]);
                    const Vec im = D::div(D::sub(D::mul(wi[v], zr[v]), D::mul(wr[v], zi[v])), d[v]);
                    wr[v] = re;
                    wi[v] = im;
                }
            }
        }
        if (remaining > 0 && laneCancelled(cancel)) {
            cut = true;
            return;
        }
    }
}

// The maps of the escape kernels: z <- f(z), given z and the squares of the
// escape test just made on it. keepsNaN: z = NaN stays NaN, so a lane
// without a pixel never escapes.
template <class D, int V>
struct QuadraticMap {
    using Vec = typename D::Vec;
    static constexpr bool keepsNaN = true;
    bool cut = false;

    void advance(Vec (&x)[V], Vec (&y)[V], const Vec (&xx)[V], const Vec (&yy)[V],
                 const Vec (&cr)[V], const Vec (&ci)[V])
    {
        for (int v = 0; v < V; ++v) {
            const Vec xy = D::mul(x[v], y[v]);
            x[v] = D::add(D::sub(xx[v], yy[v]), cr[v]);
            y[v] = D::add(D::add(xy, xy), ci[v]);
        }
    }
};

template <class D, int V>
struct PowerMap {
    using Vec = typename D::Vec;
    static constexpr bool keepsNaN = true;
    int32_t exponent;
    const CancelFlag* cancel;
    bool cut = false;

    void advance(Vec (&x)[V], Vec (&y)[V], const Vec (&)[V], const Vec (&)[V], const Vec (&cr)[V],
                 const Vec (&ci)[V])
    {
        Vec wr[V];
        Vec wi[V];
        power<D, V>(x, y, exponent, wr, wi, cancel, cut);
        for (int v = 0; v < V; ++v) {
            x[v] = D::add(wr[v], cr[v]);
            y[v] = D::add(wi[v], ci[v]);
        }
    }
};

// The compiled formula on V vectors; its slots live in the row's scratch,
// V vectors per slot, real parts before imaginary parts.
template <class D, int V>
struct FormulaMap {
    using Vec = typename D::Vec;
    // A formula need not read z («2^3^2»), so a lane without a pixel can
    // escape and is masked out.
    static constexpr bool keepsNaN = false;
    const LaneRow& row;
    Vec* re;
    Vec* im;
    bool cut = false;

    explicit FormulaMap(const LaneRow& r)
        : row(r),
          re(reinterpret_cast<Vec*>(r.scratch)),
          im(reinterpret_cast<Vec*>(r.scratch) + slotCount(r) * V)
    {
        for (int32_t k = 0; k < r.constantCount; ++k) {
            for (int v = 0; v < V; ++v) {
                re[(programConstants + k) * V + v] = D::set1(r.constants[k].re);
                im[(programConstants + k) * V + v] = D::set1(r.constants[k].im);
            }
        }
    }

    static int32_t slotCount(const LaneRow& r) { return programConstants + r.constantCount + r.operationCount; }

    void advance(Vec (&x)[V], Vec (&y)[V], const Vec (&)[V], const Vec (&)[V], const Vec (&cr)[V],
                 const Vec (&ci)[V])
    {
        for (int v = 0; v < V; ++v) {
            re[programZ * V + v] = x[v];
            im[programZ * V + v] = y[v];
            re[programC * V + v] = cr[v];
            im[programC * V + v] = ci[v];
        }
        int32_t target = programConstants + row.constantCount;
        for (int32_t o = 0; o < row.operationCount; ++o, ++target) {
            const ProgramOperation& op = row.operations[o];
            const Vec* lr = re + op.left * V;
            const Vec* li = im + op.left * V;
            const Vec* rr = re + op.right * V;
            const Vec* ri = im + op.right * V;
            Vec* outR = re + target * V;
            Vec* outI = im + target * V;
            switch (op.kind) {
            case '+':
                for (int v = 0; v < V; ++v) {
                    outR[v] = D::add(lr[v], rr[v]);
                    outI[v] = D::add(li[v], ri[v]);
                }
                break;
            case '-':
                for (int v = 0; v < V; ++v) {
                    outR[v] = D::sub(lr[v], rr[v]);
                    outI[v] = D::sub(li[v], ri[v]);
                }
                break;
            case '*':
                for (int v = 0; v < V; ++v) {
                    const Vec a = D::sub(D::mul(lr[v], rr[v]), D::mul(li[v], ri[v]));
                    const Vec b = D::add(D::mul(lr[v], ri[v]), D::mul(li[v], rr[v]));
                    outR[v] = a;
                    outI[v] = b;
                }
                break;
            case '/':
                for (int v = 0; v < V; ++v) {
                    const Vec d = D::add(D::mul(rr[v], rr[v]), D::mul(ri[v], ri[v]));
                    const Vec a = D::div(D::add(D::mul(lr[v], rr[v]), D::mul(li[v], ri[v])), d);
                    const Vec b = D::div(D::sub(D::mul(li[v], rr[v]), D::mul(lr[v], ri[v])), d);
                    outR[v] = a;
                    outI[v] = b;
                }
                break;
            default:
                if (op.constantExponent) {
                    Vec zr[V], zi[V], wr[V], wi[V];
                    for (int v = 0; v < V; ++v) {
                        zr[v] = lr[v];
                        zi[v] = li[v];
                    }
                    power<D, V>(zr, zi, op.exponent, wr, wi, row.cancel, cut);
                    for (int v = 0; v < V; ++v) {
                        outR[v] = wr[v];
                        outI[v] = wi[v];
                    }
                } else {
                    // The exponent comes from the lanes' own values.
                    for (int v = 0; v < V; ++v) {
                        alignas(64) double a[D::lanes], b[D::lanes], e[D::lanes];
                        D::store(a, lr[v]);
                        D::store(b, li[v]);
                        D::store(e, rr[v]);
                        for (int j = 0; j < D::lanes; ++j) {
                            const Complex w = lanePower({a[j], b[j]}, e[j], row.cancel);
                            a[j] = w.re;
                            b[j] = w.im;
                        }
                        outR[v] = D::load(a);
                        outI[v] = D::load(b);
                    }
                }
                break;
            }
        }
        for (int v = 0; v < V; ++v) {
            x[v] = re[row.result * V + v];
            y[v] = im[row.result * V + v];
        }
    }
};

// The lanes of one row and their pixels.
template <class D, int V, bool periodic>
struct RowLanes {
    using Vec = typename D::Vec;
    static constexpr int W = D::lanes;
    static constexpr int N = W * V;

    const LaneRow& row;
    Vec x[V], y[V], cr[V], ci[V];
    // The cycle test: the reference point, the interval p and the step of
    // the next comparison, as doubles (exact integers).
    Vec refX[V], refY[V], period[V], due[V];
    Vec alive[V];  // 0 for a lane with a pixel, NaN without
    int32_t pixel[N];
    int64_t base[N];  // the step at which the lane's pixel had n = 0
    int32_t next = 0;
    int32_t live = 0;

    // One vector's lanes as plain doubles, for the rare lane changes.
    alignas(64) double lx[W], ly[W], lcr[W], lci[W], lrx[W], lry[W], lp[W], ld[W], la[W];

    explicit RowLanes(const LaneRow& r) : row(r)
    {
        for (int lane = 0; lane < N; ++lane) pixel[lane] = -1;
        for (int v = 0; v < V; ++v) {
            for (int j = 0; j < W; ++j) start(v, j, 0);
            close(v);
        }
    }

    void open(int v)
    {
        D::store(lx, x[v]);
        D::store(ly, y[v]);
        D::store(lcr, cr[v]);
        D::store(lci, ci[v]);
        D::store(la, alive[v]);
        if (periodic) {
            D::store(lrx, refX[v]);
            D::store(lry, refY[v]);
            D::store(lp, period[v]);
            D::store(ld, due[v]);
        }
    }

    void close(int v)
    {
        x[v] = D::load(lx);
        y[v] = D::load(ly);
        cr[v] = D::load(lcr);
        ci[v] = D::load(lci);
        alive[v] = D::load(la);
        if (periodic) {
            refX[v] = D::load(lrx);
            refY[v] = D::load(lry);
            period[v] = D::load(lp);
            due[v] = D::load(ld);
        }
    }

    // Gives lane j of the open vector v the next pixel, whose n = 0 falls on
    // step t, or no pixel.
    void start(int v, int j, int64_t t)
    {
        const int lane = v * W + j;
        if (next < row.width) {
            const int32_t i = next++;
            if (pixel[lane] < 0) ++live;
            pixel[lane] = i;
            base[lane] = t;
            if (row.julia) {
                lx[j] = row.xs[i];
                ly[j] = row.y;
                lcr[j] = row.seedX;
                lci[j] = row.seedY;
            } else {
                lx[j] = 0.0;
                ly[j] = 0.0;
                lcr[j] = row.xs[i];
                lci[j] = row.y;
            }
            lrx[j] = lx[j];
            lry[j] = ly[j];
            lp[j] = 1.0;
            ld[j] = static_cast<double>(t + 1);
            la[j] = 0.0;
        } else {
            if (pixel[lane] >= 0) --live;
            pixel[lane] = -1;
            base[lane] = never;
            const double nan = std::numeric_limits<double>::quiet_NaN();
            lx[j] = ly[j] = lcr[j] = lci[j] = lrx[j] = lry[j] = ld[j] = la[j] = nan;
            lp[j] = 1.0;
        }
    }

    // The first step at which a lane reaches maxIterations.
    int64_t limitStep() const
    {
        int64_t first = never;
        for (int lane = 0; lane < N; ++lane) first = smaller(first, base[lane]);
        return first + row.maxIterations;
    }

    int32_t steps(int lane, int64_t t) const { return static_cast<int32_t>(t - base[lane]); }

    // The lanes of vector v that have a pixel, as bits.
    int liveBits(int v) const
    {
        int bits = 0;
        for (int j = 0; j < W; ++j)
            if (pixel[v * W + j] >= 0) bits |= 1 << j;
        return bits;
    }
};

inline int32_t countCell(int32_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(n) * 16u);
}

// A limit of 0 or less runs no iteration: every count is 0, and the smooth
// kinds give the smooth value of (0, z0) for a negative limit.
template <bool smooth>
inline void noIterations(const LaneRow& row)
{
    for (int32_t i = 0; i < row.width; ++i) {
        const double x = row.julia ? row.xs[i] : 0.0;
        const double y = row.julia ? row.y : 0.0;
        row.cells[i] = smooth && row.maxIterations < 0 ? laneSmoothCell(0, x, y) : 0;
    }
}

// The escape kernels: escape test on z, then (periodic) the cycle test, then
// z <- map(z), as the scalar loops do.
template <class D, int V, template <class, int> class MapOf, bool smooth, bool periodic>
int32_t escapeRow(const LaneRow& row, MapOf<D, V>& map)
{
    using Vec = typename D::Vec;
    using Mask = typename D::Mask;
    constexpr int W = D::lanes;
    if (row.maxIterations <= 0) {
        noIterations<smooth>(row);
        return 0;
    }
    RowLanes<D, V, periodic> l(row);
    const Vec bailout = D::set1(row.bailout);
    const Vec one = D::set1(1.0);
    const Vec minusTolerance = D::set1(-cycleTolerance);
    const Vec plusTolerance = D::set1(cycleTolerance);
    int64_t t = 0;
    Vec tv = D::set1(0.0);
    int64_t limit = l.limitStep();
    int64_t look = lookInterval;

    const auto finish = [&](int lane, int32_t n, bool escaped, double x, double y) {
        int32_t cell = 0;
        if (escaped) cell = smooth ? laneSmoothCell(n, x, y) : countCell(n);
        row.cells[l.pixel[lane]] = cell;
    };

    while (l.live > 0) {
        if (t == limit) {
            // Lanes at maxIterations did not escape.
            for (int v = 0; v < V; ++v) {
                bool opened = false;
                for (int j = 0; j < W; ++j) {
                    const int lane = v * W + j;
                    if (l.pixel[lane] < 0 || l.base[lane] + row.maxIterations != t) continue;
                    if (!opened) l.open(v);
                    opened = true;
                    finish(lane, 0, false, 0.0, 0.0);
                    l.start(v, j, t);
                }
                if (opened) l.close(v);
            }
            limit = l.limitStep();
            continue;
        }
        if (t >= look) {
            if (laneCancelled(row.cancel)) return 1;
            look = t + lookInterval;
        }
        const int64_t stop = smaller(limit, look);
        bool event = false;
        {
            // Kept in registers while nothing happens.
            Vec x[V], y[V], cr[V], ci[V], due[V];
            Mask live[V];
            for (int v = 0; v < V; ++v) {
                if (!MapOf<D, V>::keepsNaN) live[v] = D::equal(l.alive[v], l.alive[v]);
                x[v] = l.x[v];
                y[v] = l.y[v];
                cr[v] = l.cr[v];
                ci[v] = l.ci[v];
                if (periodic) due[v] = l.due[v];
            }
            while (t < stop) {
                Vec xx[V], yy[V];
                Mask any = D::noMask();
                for (int v = 0; v < V; ++v) {
                    xx[v] = D::mul(x[v], x[v]);
                    yy[v] = D::mul(y[v], y[v]);
                    Mask m = D::greater(D::add(xx[v], yy[v]), bailout);
                    if (periodic) m = D::either(m, D::equal(due[v], tv));
                    if (!MapOf<D, V>::keepsNaN) m = D::both(m, live[v]);
                    any = D::either(any, m);
                }
                if (D::any(any)) {
                    event = true;
                    break;
                }
                map.advance(x, y, xx, yy, cr, ci);
                if (map.cut) return 1;
                ++t;
                if (periodic) tv = D::add(tv, one);
            }
            for (int v = 0; v < V; ++v) {
                l.x[v] = x[v];
                l.y[v] = y[v];
            }
        }
        if (!event) continue;

        // Something happens at step t: escapes, or cycle tests that are due.
        for (int v = 0; v < V; ++v) {
            const Vec s = D::add(D::mul(l.x[v], l.x[v]), D::mul(l.y[v], l.y[v]));
            const Mask escaped = D::greater(s, bailout);
            int found = 0;
            if (periodic) {
                const Mask test = D::butNot(D::equal(l.due[v], tv), escaped);
                if (D::any(test)) {
                    const Vec x = l.x[v];
                    const Vec y = l.y[v];
                    const Mask near = D::both(
                        D::both(D::lessEqual(D::add(l.refX[v], minusTolerance), x),
                                D::lessEqual(x, D::add(l.refX[v], plusTolerance))),
                        D::both(D::lessEqual(D::add(l.refY[v], minusTolerance), y),
                                D::lessEqual(y, D::add(l.refY[v], plusTolerance))));
                    found = D::bits(D::both(test, near));
                    const Mask moved = D::butNot(test, near);
                    l.refX[v] = D::select(moved, x, l.refX[v]);
                    l.refY[v] = D::select(moved, y, l.refY[v]);
                    l.period[v] = D::select(moved, D::add(l.period[v], one), l.period[v]);
                    l.due[v] = D::select(moved, D::add(tv, l.period[v]), l.due[v]);
                }
            }
            const int escapes = D::bits(escaped) & l.liveBits(v);
            if ((escapes | found) == 0) continue;
            l.open(v);
            for (int j = 0; j < W; ++j) {
                const int bit = 1 << j;
                if (((escapes | found) & bit) == 0) continue;
                const int lane = v * W + j;
                finish(lane, l.steps(lane, t), (escapes & bit) != 0, l.lx[j], l.ly[j]);
                l.start(v, j, t);
            }
            l.close(v);
        }
        limit = l.limitStep();
    }
    return 0;
}

// Newton's method for z^3 - 1: step, then the test whether z stood still.
template <class D, int V>
int32_t newtonRow(const LaneRow& row)
{
    using Vec = typename D::Vec;
    using Mask = typename D::Mask;
    constexpr int W = D::lanes;
    if (row.maxIterations <= 0) {
        noIterations<false>(row);
        return 0;
    }
    // Newton starts at the pixel.
    LaneRow julia = row;
    julia.julia = true;
    RowLanes<D, V, false> l(julia);
    const Vec three = D::set1(3.0);
    const Vec unit = D::set1(1.0);
    const Vec minusTolerance = D::set1(-newtonTolerance);
    const Vec plusTolerance = D::set1(newtonTolerance);
    int64_t t = 0;
    int64_t limit = l.limitStep();
    int64_t look = lookInterval;
    Mask converged[V];

    while (l.live > 0) {
        if (t == limit) {
            for (int v = 0; v < V; ++v) {
                bool opened = false;
                for (int j = 0; j < W; ++j) {
                    const int lane = v * W + j;
                    if (l.pixel[lane] < 0 || l.base[lane] + row.maxIterations != t) continue;
                    if (!opened) l.open(v);
                    opened = true;
                    row.cells[l.pixel[lane]] = 0;
                    l.start(v, j, t);
                }
                if (opened) l.close(v);
            }
            limit = l.limitStep();
            continue;
        }
        if (t >= look) {
            if (laneCancelled(row.cancel)) return 1;
            look = t + lookInterval;
        }
        const int64_t stop = smaller(limit, look);
        bool event = false;
        Vec zx[V], zy[V];
        for (int v = 0; v < V; ++v) {
            zx[v] = l.x[v];
            zy[v] = l.y[v];
        }
        while (t < stop) {
            Mask any = D::noMask();
            for (int v = 0; v < V; ++v) {
                const Vec x = zx[v];
                const Vec y = zy[v];
                const Vec tx = D::mul(three, x);
                const Vec ty = D::mul(three, y);
                const Vec dRe = D::sub(D::mul(tx, x), D::mul(ty, y));
                const Vec dIm = D::add(D::mul(tx, y), D::mul(x, ty));
                const Vec sRe = D::sub(D::mul(x, x), D::mul(y, y));
                const Vec xy = D::mul(x, y);
                const Vec sIm = D::add(xy, xy);
                const Vec cRe = D::sub(D::mul(sRe, x), D::mul(sIm, y));
                const Vec cIm = D::add(D::mul(sIm, x), D::mul(sRe, y));
                const Vec fRe = D::sub(cRe, unit);
                const Vec fIm = cIm;
                const Vec den = D::add(D::mul(dIm, dIm), D::mul(dRe, dRe));
                const Vec qRe = D::div(D::add(D::mul(fRe, dRe), D::mul(fIm, dIm)), den);
                const Vec qIm = D::div(D::sub(D::mul(dRe, fIm), D::mul(dIm, fRe)), den);
                const Vec nx = D::sub(x, qRe);
                const Vec ny = D::sub(y, qIm);
                converged[v] = D::both(
                    D::both(D::lessEqual(D::add(x, minusTolerance), nx), D::lessEqual(nx, D::add(x, plusTolerance))),
                    D::both(D::lessEqual(D::add(y, minusTolerance), ny), D::lessEqual(ny, D::add(y, plusTolerance))));
                any = D::either(any, converged[v]);
                zx[v] = nx;
                zy[v] = ny;
            }
            ++t;
            if (D::any(any)) {
                event = true;
                break;
            }
        }
        for (int v = 0; v < V; ++v) {
            l.x[v] = zx[v];
            l.y[v] = zy[v];
        }
        if (!event) continue;

        // Lanes whose step t - 1 stood still are done; the next pixel's
        // first step is t.
        for (int v = 0; v < V; ++v) {
            const int done = D::bits(converged[v]) & l.liveBits(v);
            if (done == 0) continue;
            l.open(v);
            for (int j = 0; j < W; ++j) {
                if ((done & (1 << j)) == 0) continue;
                const int lane = v * W + j;
                row.cells[l.pixel[lane]] = countCell(l.steps(lane, t - 1));
                l.start(v, j, t);
            }
            l.close(v);
        }
        limit = l.limitStep();
    }
    return 0;
}

template <class D, int V, bool smooth, bool periodic>
int32_t quadraticRow(const LaneRow& row)
{
    QuadraticMap<D, V> map;
    return escapeRow<D, V, QuadraticMap, smooth, periodic>(row, map);
}

template <class D, int V, bool periodic>
int32_t powerRow(const LaneRow& row)
{
    PowerMap<D, V> map{row.exponent, row.cancel};
    return escapeRow<D, V, PowerMap, false, periodic>(row, map);
}

template <class D, int V, bool periodic>
int32_t formulaRow(const LaneRow& row)
{
    FormulaMap<D, V> map(row);
    return escapeRow<D, V, FormulaMap, false, periodic>(row, map);
}

// The table of one instruction set, with the vectors in flight per kernel.
template <class D, int quadraticV, int powerV, int newtonV, int formulaV>
constexpr LaneKernels table()
{
    return LaneKernels{
        &quadraticRow<D, quadraticV, false, false>,
        &quadraticRow<D, quadraticV, false, true>,
        &quadraticRow<D, quadraticV, true, false>,
        &quadraticRow<D, quadraticV, true, true>,
        &powerRow<D, powerV, false>,
        &powerRow<D, powerV, true>,
        &newtonRow<D, newtonV>,
        &formulaRow<D, formulaV, false>,
        &formulaRow<D, formulaV, true>,
        formulaV * D::lanes,
    };
}

}  // namespace
}  // namespace lanes
