#pragma once
// The lane engine behind the row kernels, written once over a vector type D
// and included by one unit per instruction set. Each unit defines its D in an
// anonymous namespace, so every function here is instantiated for that unit
// alone and no code built for AVX2 can stand in for baseline code.
//
// The lanes of V vectors each hold one pixel. All lanes step together; when
// a lane's pixel is done (escaped, found periodic, at the iteration limit,
// converged) its cell is written and the lane holds NaN, which never
// escapes, never matches and never converges, until a refill gives it the
// next pixel of the row, with an iteration count of its own.
//
// The maps are base/maps.h's, the cycle test base/cycle.h's and the program
// operations formula/operators.h's: the scalar kernels are their instances
// of one lane.
//
// D provides: Vec, Mask, lanes, set1, load, store, add, sub, mul, div, neg,
// greater, lessEqual, equal, both, either, butNot, noMask, any, bits, select,
// lane(j) and laneSet(bits) (masks of the lanes named), toFloat, toCells (a
// smooth value's cell, from cellScale v), and biasedExponent and mantissa
// for the logarithm (render/smooth_value.h).

#include <cassert>
#include <cstdint>
#include <limits>

#include "base/constants.h"
#include "base/cycle.h"
#include "base/lanes.h"
#include "base/maps.h"
#include "formula/operators.h"
#include "render/deep_lanes.h"
#include "render/simd.h"
#include "render/smooth_value.h"

namespace lanes {
namespace {

// Steps between two looks at the cancellation flag.
constexpr int64_t lookInterval = cancelInterval;
// The base of a lane without a pixel: it never reaches the limit.
constexpr int64_t never = std::numeric_limits<int64_t>::max() / 4;

template <class T>
inline T smaller(T a, T b)
{
    return b < a ? b : a;
}

// The lowest set bit's index (of bits other than 0), and the number of bits
// set, of a lane mask.
inline int lowestLane(unsigned bits)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(bits);
#else
    int j = 0;
    while ((bits & 1u) == 0) {
        bits >>= 1;
        ++j;
    }
    return j;
#endif
}

inline int laneCount(unsigned bits)
{
    static constexpr int8_t ones[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return ones[bits & 15u];  // at most four lanes
}

// The maps of the escape kernels: z <- f(z). keepsNaN: z = NaN stays NaN,
// so a lane without a pixel never escapes.
template <class D, int V>
struct QuadraticMap {
    using Vec = typename D::Vec;
    static constexpr bool keepsNaN = true;
    static constexpr bool cut = false;  // a step is short

    // The squares are taken again rather than kept from the escape test:
    // kept, they would have to live across the test's branch, and the
    // registers for that are not there.
    void advance(Vec (&x)[V], Vec (&y)[V], const Vec (&cr)[V], Vec ci)
    {
        each<V>([&](auto v) { quadraticStep<D>(x[v], y[v], cr[v], ci); });
    }
};

template <class D, int V>
struct PowerMap {
    using Vec = typename D::Vec;
    static constexpr bool keepsNaN = true;
    int32_t exponent;
    const CancelFlag* cancel;
    bool cut = false;

    void advance(Vec (&x)[V], Vec (&y)[V], const Vec (&cr)[V], Vec ci)
    {
        Vec wr[V];
        Vec wi[V];
        power<D, V>(x, y, exponent, wr, wi, cancel, cut);
        each<V>([&](auto v) {
            x[v] = D::add(wr[v], cr[v]);
            y[v] = D::add(wi[v], ci);
        });
    }
};

// The compiled formula on V vectors; its slots live in the row's scratch,
// 2 V vectors per slot, the real parts before the imaginary parts, so that
// slot s is found without knowing how many there are.
template <class D, int V>
struct FormulaMap {
    using Vec = typename D::Vec;
    // A formula need not read z («2^3^2»), so a lane without a pixel can
    // escape and is masked out.
    static constexpr bool keepsNaN = false;
    static constexpr int stride = 2 * V;
    const LaneRow& row;
    Vec* re;
    Vec* im;
    bool cut = false;

    explicit FormulaMap(const LaneRow& r)
        : row(r), re(reinterpret_cast<Vec*>(r.scratch)), im(reinterpret_cast<Vec*>(r.scratch) + V)
    {
        for (int32_t k = 0; k < r.constantCount; ++k) {
            for (int v = 0; v < V; ++v) {
                re[(programConstants + k) * stride + v] = D::set1(r.constants[k].re);
                im[(programConstants + k) * stride + v] = D::set1(r.constants[k].im);
            }
        }
    }

    void advance(Vec (&x)[V], Vec (&y)[V], const Vec (&cr)[V], Vec ci)
    {
        // z and c are read from the registers, the other slots from scratch.
        Vec left[2][V], right[2][V], out[2][V];
        int32_t lastSlot = -1;  // the slot out holds
        const auto fetch = [&](int32_t slot, Vec(&into)[2][V]) {
            if (slot == lastSlot) {
                each<V>([&](auto v) {
                    into[0][v] = out[0][v];
                    into[1][v] = out[1][v];
                });
            } else if (slot == programZ) {
                each<V>([&](auto v) {
                    into[0][v] = x[v];
                    into[1][v] = y[v];
                });
            } else if (slot == programC) {
                each<V>([&](auto v) {
                    into[0][v] = cr[v];
                    into[1][v] = ci;
                });
            } else {
                each<V>([&](auto v) {
                    into[0][v] = re[slot * stride + v];
                    into[1][v] = im[slot * stride + v];
                });
            }
        };
        for (int32_t o = 0; o < row.operationCount; ++o) {
            const ProgramOperation& op = row.operations[o];
            fetch(op.left, left);
            if (op.kind != '^' || !op.constantExponent) fetch(op.right, right);
            if (op.kind != '^') {
                withArithmetic(op.kind, [&](auto kind) {
                    each<V>([&](auto v) {
                        arithmetic<D>(kind, left[0][v], left[1][v], right[0][v], right[1][v], out[0][v], out[1][v]);
                    });
                });
            } else if (op.constantExponent && op.exponent == 2) {
                each<V>([&](auto v) { square<D>(left[0][v], left[1][v], out[0][v], out[1][v]); });
            } else if (op.constantExponent) {
                power<D, V>(left[0], left[1], op.exponent, out[0], out[1], row.cancel, cut);
            } else {
                // The exponent comes from the lanes' own values.
                for (int v = 0; v < V; ++v) {
                    alignas(64) double a[D::lanes], b[D::lanes], e[D::lanes];
                    D::store(a, left[0][v]);
                    D::store(b, left[1][v]);
                    D::store(e, right[0][v]);
                    for (int j = 0; j < D::lanes; ++j) {
                        const Complex w = lanePower({a[j], b[j]}, e[j], row.cancel);
                        a[j] = w.re;
                        b[j] = w.im;
                    }
                    out[0][v] = D::load(a);
                    out[1][v] = D::load(b);
                }
            }
            if (o + 1 == row.operationCount && op.target == row.result) {
                each<V>([&](auto v) {
                    x[v] = out[0][v];
                    y[v] = out[1][v];
                });
                return;
            }
            each<V>([&](auto v) {
                re[op.target * stride + v] = out[0][v];
                im[op.target * stride + v] = out[1][v];
            });
            lastSlot = op.target;
        }
        Vec value[2][V];
        fetch(row.result, value);
        each<V>([&](auto v) {
            x[v] = value[0][v];
            y[v] = value[1][v];
        });
    }
};

inline int32_t countCell(int32_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(cellScale));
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

// What a lane is given: a pixel with the iterations it has already made,
// its z and c, and its cycle test (reference, interval, the n of the next
// comparison). A fresh pixel has made none.
struct LaneStart {
    int32_t pixel;
    int32_t done;
    int32_t nextCompare;
    double x, y, c;
    double refX, refY, period;
};

// The lanes of one row: their state between two refills, and which pixel
// each lane holds. A lane whose pixel is done holds NaN until it is given
// the next pixel; refills wait until several lanes are free, so that the
// vectors seldom leave their loop. The imaginary part of c is the same for
// every lane (the row's, or the seed's). Pixels that have made their first
// iterations elsewhere (lockstepStart) wait in the queue and go first.
template <class D, int V, bool periodic>
struct RowLanes {
    using Vec = typename D::Vec;
    using Mask = typename D::Mask;
    static constexpr int W = D::lanes;
    static constexpr int N = W * V;
    static_assert(W <= 4, "laneCount takes masks of up to four lanes");
    // Free lanes worth a refill: leaving the vector loop costs more than a
    // few idle lanes do.
    static constexpr int refillAt = 3 * N / 4 > 0 ? 3 * N / 4 : 1;

    const LaneRow& row;
    Vec x[V], y[V], cr[V];
    // The cycle test: the reference point, the interval p and the step of
    // the next comparison, as doubles (exact integers).
    Vec refX[V], refY[V], period[V], due[V];
    Vec alive[V];  // 0 for a lane with a pixel, NaN without
    Vec ci;
    int32_t pixel[N];
    int64_t base[N];        // the step at which the lane's pixel had n = 0
    int32_t next = 0;       // the next pixel that has made no iteration
    int32_t busy = 0;       // lanes with a pixel
    int64_t limit = never;  // no lane reaches maxIterations before this step
    LaneStart queue[2 * N];
    int32_t queued = 0;

    explicit RowLanes(const LaneRow& r) : row(r), ci(D::set1(r.julia ? r.seedY : r.y))
    {
        const Vec nan = D::set1(smooth::nanValue);
        for (int v = 0; v < V; ++v) {
            x[v] = y[v] = cr[v] = refX[v] = refY[v] = due[v] = alive[v] = nan;
            period[v] = D::set1(1.0);
        }
        for (int lane = 0; lane < N; ++lane) {
            pixel[lane] = -1;
            base[lane] = never;
        }
    }

    bool pixelsLeft() const { return queued > 0 || next < row.width; }
    int32_t freeLanes() const { return N - busy; }
    bool worthRefill() const { return pixelsLeft() && freeLanes() >= refillAt; }

    // z0 and c of pixel i.
    void startOf(int32_t i, double& zx, double& zy, double& c) const
    {
        zx = row.julia ? row.xs[i] : 0.0;
        zy = row.julia ? row.y : 0.0;
        c = row.julia ? row.seedX : row.xs[i];
    }

    bool take(LaneStart& s)
    {
        if (queued > 0) {
            s = queue[--queued];
            return true;
        }
        if (next >= row.width) return false;
        s.pixel = next++;
        s.done = 0;
        s.nextCompare = 1;
        startOf(s.pixel, s.x, s.y, s.c);
        s.refX = s.x;
        s.refY = s.y;
        s.period = 1.0;
        return true;
    }

    // The lanes in bits of vector v are done: no pixel any more (the caller
    // puts NaN into their registers).
    void release(int v, int bits)
    {
        for (unsigned left = static_cast<unsigned>(bits); left != 0; left &= left - 1) {
            const int j = lowestLane(left);
            pixel[v * W + j] = -1;
            base[v * W + j] = never;
            --busy;
        }
    }

    // Gives every free lane the next pixel, at step t. The new values are
    // gathered first and blended once per vector: a blend per lane would
    // chain every lane on the one before.
    void refill(int64_t t)
    {
        const Vec zero = D::set1(0.0);
        for (int v = 0; v < V && pixelsLeft(); ++v) {
            alignas(64) double zx[W], zy[W], c[W], rx[W], ry[W], p[W], d[W];
            int bits = 0;
            for (int j = 0; j < W; ++j) {
                zx[j] = zy[j] = c[j] = rx[j] = ry[j] = p[j] = d[j] = 0.0;
                const int lane = v * W + j;
                LaneStart s;
                if (pixel[lane] >= 0 || !take(s)) continue;
                pixel[lane] = s.pixel;
                base[lane] = t - s.done;
                ++busy;
                limit = smaller(limit, base[lane] + row.maxIterations);
                bits |= 1 << j;
                zx[j] = s.x;
                zy[j] = s.y;
                c[j] = s.c;
                rx[j] = s.refX;
                ry[j] = s.refY;
                p[j] = s.period;
                d[j] = static_cast<double>(base[lane] + s.nextCompare);
            }
            if (bits == 0) continue;
            const Mask at = D::laneSet(bits);
            x[v] = D::select(at, D::load(zx), x[v]);
            y[v] = D::select(at, D::load(zy), y[v]);
            cr[v] = D::select(at, D::load(c), cr[v]);
            alive[v] = D::select(at, zero, alive[v]);
            if (periodic) {
                refX[v] = D::select(at, D::load(rx), refX[v]);
                refY[v] = D::select(at, D::load(ry), refY[v]);
                period[v] = D::select(at, D::load(p), period[v]);
                due[v] = D::select(at, D::load(d), due[v]);
            }
        }
    }

    // Every lane whose pixel reaches maxIterations at step t gets the cell
    // of a point that did not escape.
    void finishAtLimit(int64_t t)
    {
        if (t != limit) return;
        const Vec nan = D::set1(smooth::nanValue);
        for (int v = 0; v < V; ++v) {
            int bits = 0;
            for (int j = 0; j < W; ++j) {
                const int lane = v * W + j;
                if (pixel[lane] < 0 || base[lane] + row.maxIterations != t) continue;
                row.cells[pixel[lane]] = 0;
                bits |= 1 << j;
            }
            if (bits == 0) continue;
            release(v, bits);
            const Mask gone = D::laneSet(bits);
            x[v] = D::select(gone, nan, x[v]);
            y[v] = D::select(gone, nan, y[v]);
            alive[v] = D::select(gone, nan, alive[v]);
            due[v] = D::select(gone, nan, due[v]);
        }
        int64_t first = never;
        for (int lane = 0; lane < N; ++lane) first = smaller(first, base[lane]);
        limit = first + row.maxIterations;
    }

    int32_t steps(int lane, int64_t t) const { return static_cast<int32_t>(t - base[lane]); }
};

// Escaped pixels of the smooth kernels wait here for their smooth values,
// which are computed several vectors at a time: the logarithms are long
// chains, and only side by side do they keep the processor busy.
template <class D, int N>
struct SmoothPending {
    static constexpr int W = D::lanes;
    static constexpr int batch = 8;  // vectors at once
    static constexpr int room = batch * W + 2 * N;
    int32_t count = 0;
    int32_t pixel[room];
    alignas(64) double n[room];  // float(n), as the smooth value takes it
    alignas(64) double x[room];
    alignas(64) double y[room];

    void add(int32_t p, int32_t steps, double zx, double zy)
    {
        assert(count < room);
        pixel[count] = p;
        n[count] = static_cast<double>(static_cast<float>(steps));
        x[count] = zx;
        y[count] = zy;
        ++count;
    }

    // Whole batches, the rest too when last. Room is left for 2 N more.
    void flush(int32_t* cells, bool last)
    {
        using Vec = typename D::Vec;
        int32_t done = 0;
        for (; count - done >= batch * W; done += batch * W) {
            Vec vn[batch], vx[batch], vy[batch], v[batch];
            for (int m = 0; m < batch; ++m) {
                vn[m] = D::load(n + done + m * W);
                vx[m] = D::load(x + done + m * W);
                vy[m] = D::load(y + done + m * W);
            }
            smooth::valueEach<D, batch>(vn, vx, vy, v);
            int32_t out[batch * W];
            for (int m = 0; m < batch; ++m)
                D::toCells(D::mul(D::set1(static_cast<double>(cellScale)), v[m]), out + m * W);
            for (int k = 0; k < batch * W; ++k) cells[pixel[done + k]] = out[k];
        }
        if (last && done < count) {
            // Padding whose logarithms take the vector path too.
            for (int32_t k = count; k % W != 0; ++k) {
                n[k] = 0.0;
                x[k] = 2.0;
                y[k] = 0.0;
            }
            int32_t out[W];
            for (int32_t k = done; k < count; k += W) {
                const Vec v = smooth::value<D>(D::load(n + k), D::load(x + k), D::load(y + k));
                D::toCells(D::mul(D::set1(static_cast<double>(cellScale)), v), out);
                for (int j = 0; j < W && k + j < count; ++j) cells[pixel[k + j]] = out[j];
            }
            done = count;
        }
        if (done == 0) return;
        // Keep what is left at the front.
        for (int32_t k = done; k < count; ++k) {
            pixel[k - done] = pixel[k];
            n[k - done] = n[k];
            x[k - done] = x[k];
            y[k - done] = y[k];
        }
        count -= done;
    }
};

// The first iterations of the next N pixels of the row, all lanes in step
// and without a branch per lane: most pixels of a wide view escape within a
// few iterations, and in step their lanes need no refill and their cycle
// tests fall on the same n. A lane whose pixel escapes keeps its z (for the
// smooth value). It stops when few lanes are left; their pixels go to the
// queue with the iterations made.
template <class D, int V, template <class, int> class MapOf, bool smooth, bool periodic>
ZELTRIX_MAPS_APART void lockstepStart(RowLanes<D, V, periodic>& l, MapOf<D, V>& map,
                                      SmoothPending<D, D::lanes * V>& pending)
{
    using Vec = typename D::Vec;
    using Mask = typename D::Mask;
    constexpr int W = D::lanes;
    constexpr int N = W * V;
    constexpr int32_t longest = 24;
    constexpr int fewLeft = N / 4;
    const LaneRow& row = l.row;
    // The pixels first .. first + count - 1; lanes beyond count hold NaN.
    const int32_t first = l.next;
    const int count = static_cast<int>(smaller<int32_t>(N, row.width - first));
    l.next += count;
    alignas(64) double columns[N];
    if (count == N) {
        for (int k = 0; k < N; ++k) columns[k] = row.xs[first + k];  // a fixed count: no branch
    } else {
        for (int k = 0; k < count; ++k) columns[k] = row.xs[first + k];
        for (int k = count; k < N; ++k) columns[k] = smooth::nanValue;
    }

    const Vec bailout = D::set1(row.bailout);
    const Vec one = D::set1(1.0);
    const Vec ci = l.ci;
    // n: the step of the escape, or -1.
    Vec x[V], y[V], cr[V], rx[V], ry[V], n[V];
    Mask live[V];
    each<V>([&](auto v) {
        const Vec column = D::load(columns + v * W);
        const int filled = count >= (v + 1) * W ? (1 << W) - 1 : count > v * W ? (1 << (count - v * W)) - 1 : 0;
        live[v] = D::laneSet(filled);
        if (row.julia) {
            x[v] = column;
            y[v] = D::select(live[v], D::set1(row.y), column);
            cr[v] = D::set1(row.seedX);
        } else {
            x[v] = y[v] = D::select(live[v], D::set1(0.0), column);
            cr[v] = column;
        }
        rx[v] = x[v];
        ry[v] = y[v];
        n[v] = D::set1(-1.0);
    });
    const int32_t steps = smaller(longest, row.maxIterations);
    int32_t p = 1;  // the cycle test, the same for every lane
    int32_t k = 0;
    int32_t t = 0;
    Vec tv = D::set1(0.0);
    while (t < steps) {
        Vec oldX[V], oldY[V];
        each<V>([&](auto v) {
            const Mask out = escapeTest<D>(x[v], y[v], bailout);
            n[v] = D::select(D::both(out, live[v]), tv, n[v]);
            live[v] = D::butNot(live[v], out);
        });
        if (periodic && k == p) {
            each<V>([&](auto v) {
                live[v] = D::butNot(live[v], cycleMatch<D>(rx[v], ry[v], x[v], y[v]));
                rx[v] = x[v];
                ry[v] = y[v];
            });
            ++p;
            k = 0;
        }
        if (smooth) {
            each<V>([&](auto v) {
                oldX[v] = x[v];
                oldY[v] = y[v];
            });
        }
        map.advance(x, y, cr, ci);
        int left = 0;
        each<V>([&](auto v) {
            if (smooth) {
                x[v] = D::select(live[v], x[v], oldX[v]);
                y[v] = D::select(live[v], y[v], oldY[v]);
            }
            left += laneCount(static_cast<unsigned>(D::bits(live[v])));
        });
        ++t;
        ++k;
        tv = D::add(tv, one);
        if (left <= fewLeft) break;
    }

    // Cells of the pixels that are done, the queue for the others. A cell
    // is written whatever its lane did; the lanes that go on write theirs
    // again when they are done.
    const bool atLimit = t == row.maxIterations;
    each<V>([&](auto v) {
        const int lanes = smaller(W, count - v * W);
        if (lanes <= 0) return;  // a vector of the last group without pixels
        const int escapes = D::bits(D::lessEqual(D::set1(0.0), n[v]));
        const int going = atLimit ? 0 : D::bits(live[v]);
        alignas(64) double ex[W], ey[W], en[W];
        D::store(en, n[v]);
        if (smooth || going != 0) {
            D::store(ex, x[v]);
            D::store(ey, y[v]);
        }
        int32_t* cells = row.cells + first + v * W;
        for (int j = 0; j < lanes; ++j)
            cells[j] = !smooth && (escapes & (1 << j)) != 0 ? countCell(static_cast<int32_t>(en[j])) : 0;
        if (smooth) {
            for (int bits = escapes; bits != 0; bits &= bits - 1) {
                const int j = lowestLane(static_cast<unsigned>(bits));
                pending.add(first + v * W + j, static_cast<int32_t>(en[j]), ex[j], ey[j]);
            }
        }
        if (going == 0) return;
        alignas(64) double refX[W], refY[W];
        D::store(refX, rx[v]);
        D::store(refY, ry[v]);
        for (int bits = going; bits != 0; bits &= bits - 1) {
            const int j = lowestLane(static_cast<unsigned>(bits));
            LaneStart& s = l.queue[l.queued++];
            s.pixel = first + v * W + j;
            s.done = t;
            s.nextCompare = t + (p - k);
            s.x = ex[j];
            s.y = ey[j];
            s.c = row.julia ? row.seedX : columns[v * W + j];
            s.refX = refX[j];
            s.refY = refY[j];
            s.period = static_cast<double>(p);
        }
    });
}

// The escape kernels: escape test on z, then (periodic) the cycle test, then
// z <- map(z), as the scalar loops do.
template <class D, int V, template <class, int> class MapOf, bool smooth, bool periodic, bool lockstep = false>
int32_t escapeRow(const LaneRow& row, MapOf<D, V>& map)
{
    using Vec = typename D::Vec;
    using Mask = typename D::Mask;
    using Lanes = RowLanes<D, V, periodic>;
    constexpr int W = D::lanes;
    constexpr bool keepsNaN = MapOf<D, V>::keepsNaN;
    if (row.maxIterations <= 0) {
        noIterations<smooth>(row);
        return 0;
    }
    Lanes l(row);
    SmoothPending<D, Lanes::N> pending;
    const Vec bailout = D::set1(row.bailout);
    const Vec one = D::set1(1.0);
    const Vec nan = D::set1(smooth::nanValue);
    const Vec ci = l.ci;
    int64_t t = 0;
    // A long formula is looked at as often, in work, as a short map.
    const int64_t interval = lookInterval / (1 + static_cast<int64_t>(row.operationCount)) + 1;
    int64_t look = interval;

    while (l.busy > 0 || l.pixelsLeft()) {
        l.finishAtLimit(t);
        if (l.worthRefill()) {
            if (lockstep) {
                while (l.next < row.width && l.queued < l.freeLanes() && l.queued <= Lanes::N) {
                    lockstepStart<D, V, MapOf, smooth, periodic>(l, map, pending);
                    if (smooth) pending.flush(row.cells, false);
                }
            }
            l.refill(t);
        }
        if (smooth) pending.flush(row.cells, false);
        if (l.busy == 0) break;
        if (t >= look) {
            if (laneCancelled(row.cancel)) return 1;
            look = t + interval;
        }
        const int64_t stop = smaller(l.limit, look);
        Vec tv = D::set1(static_cast<double>(t));
        // The lanes in registers until the next refill.
        Vec x[V], y[V], cr[V], due[V], alive[V];
        each<V>([&](auto v) {
            x[v] = l.x[v];
            y[v] = l.y[v];
            cr[v] = l.cr[v];
            if (periodic) due[v] = l.due[v];
            if (!keepsNaN) alive[v] = l.alive[v];
        });
        bool cut = false;
        while (t < stop) {
            Mask out[V], event[V];
            Mask any = D::noMask();
            each<V>([&](auto v) {
                out[v] = escapeTest<D>(x[v], y[v], bailout);
                event[v] = out[v];
                if (periodic) event[v] = D::either(event[v], D::equal(due[v], tv));
                if (!keepsNaN) event[v] = D::both(event[v], D::equal(alive[v], alive[v]));
                any = D::either(any, event[v]);
            });
            if (D::any(any)) {
                // Escapes, and cycle tests that are due, at step t: the tests
                // of every vector without a branch; only pixels that are done
                // take the slow way.
                Mask escaped[V], ended[V];
                Mask anyDone = D::noMask();
                each<V>([&](auto v) {
                    escaped[v] = out[v];
                    if (!keepsNaN) escaped[v] = D::both(escaped[v], D::equal(alive[v], alive[v]));
                    ended[v] = escaped[v];
                    if (periodic) {
                        const Mask test = D::butNot(D::equal(due[v], tv), escaped[v]);
                        ended[v] = D::either(
                            escaped[v], cycleFound<D>(test, x[v], y[v], tv, l.refX[v], l.refY[v], l.period[v], due[v]));
                    }
                    anyDone = D::either(anyDone, ended[v]);
                });
                if (D::any(anyDone)) {
                    each<V>([&](auto v) {
                        const int done = D::bits(ended[v]);
                        if (done == 0) return;
                        const int escapes = D::bits(escaped[v]);
                        alignas(64) double zx[W], zy[W];
                        D::store(zx, x[v]);
                        D::store(zy, y[v]);
                        for (unsigned left = static_cast<unsigned>(done); left != 0; left &= left - 1) {
                            const int j = lowestLane(left);
                            const int lane = v * W + j;
                            const int32_t p = l.pixel[lane];
                            if ((escapes & (1 << j)) == 0)
                                row.cells[p] = 0;
                            else if (smooth)
                                pending.add(p, l.steps(lane, t), zx[j], zy[j]);
                            else
                                row.cells[p] = countCell(l.steps(lane, t));
                        }
                        l.release(v, done);
                        const Mask gone = ended[v];
                        x[v] = D::select(gone, nan, x[v]);
                        y[v] = D::select(gone, nan, y[v]);
                        if (periodic) due[v] = D::select(gone, nan, due[v]);
                        if (!keepsNaN) alive[v] = D::select(gone, nan, alive[v]);
                    });
                }
                if (l.worthRefill() || l.busy == 0) break;
            }
            map.advance(x, y, cr, ci);
            if (map.cut) {
                cut = true;
                break;
            }
            ++t;
            tv = D::add(tv, one);
        }
        if (cut) return 1;
        each<V>([&](auto v) {
            l.x[v] = x[v];
            l.y[v] = y[v];
            if (periodic) l.due[v] = due[v];
            if (!keepsNaN) l.alive[v] = alive[v];
        });
    }
    if (smooth) pending.flush(row.cells, true);
    return 0;
}

// Newton's method for z^3 - 1: step, then the test whether z stood still.
template <class D, int V>
int32_t newtonRow(const LaneRow& row)
{
    using Vec = typename D::Vec;
    using Mask = typename D::Mask;
    using Lanes = RowLanes<D, V, false>;
    constexpr int W = D::lanes;
    if (row.maxIterations <= 0) {
        noIterations<false>(row);
        return 0;
    }
    // Newton starts at the pixel.
    LaneRow atPixel = row;
    atPixel.julia = true;
    Lanes l(atPixel);
    const Vec nan = D::set1(smooth::nanValue);
    int64_t t = 0;
    int64_t look = lookInterval;

    while (l.busy > 0 || l.pixelsLeft()) {
        l.finishAtLimit(t);
        if (l.worthRefill()) l.refill(t);
        if (l.busy == 0) break;
        if (t >= look) {
            if (laneCancelled(row.cancel)) return 1;
            look = t + lookInterval;
        }
        const int64_t stop = smaller(l.limit, look);
        Vec zx[V], zy[V];
        each<V>([&](auto v) {
            zx[v] = l.x[v];
            zy[v] = l.y[v];
        });
        while (t < stop) {
            Mask converged[V];
            Mask any = D::noMask();
            each<V>([&](auto v) {
                Vec nx, ny;
                newtonStep<D>(zx[v], zy[v], nx, ny);
                converged[v] = stoodStill<D>(zx[v], zy[v], nx, ny);
                any = D::either(any, converged[v]);
                zx[v] = nx;
                zy[v] = ny;
            });
            if (D::any(any)) {
                // The lanes whose step t stood still are done.
                each<V>([&](auto v) {
                    const int done = D::bits(converged[v]);
                    if (done == 0) return;
                    for (int j = 0; j < W; ++j)
                        if ((done & (1 << j)) != 0) row.cells[l.pixel[v * W + j]] = countCell(l.steps(v * W + j, t));
                    l.release(v, done);
                    const Mask gone = converged[v];
                    zx[v] = D::select(gone, nan, zx[v]);
                    zy[v] = D::select(gone, nan, zy[v]);
                });
                ++t;
                if (l.worthRefill() || l.busy == 0) break;
                continue;
            }
            ++t;
        }
        each<V>([&](auto v) {
            l.x[v] = zx[v];
            l.y[v] = zy[v];
        });
    }
    return 0;
}

template <class D, int V, bool smooth, bool periodic>
int32_t quadraticRow(const LaneRow& row)
{
    QuadraticMap<D, V> map;
    return escapeRow<D, V, QuadraticMap, smooth, periodic, true>(row, map);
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
    // z^k + c and z^k + constant run as the power map (the quadratic map for
    // k = 2), which does their operations without interpreting the program.
    int32_t exponent = 0;
    const int32_t addend = powerPlusAddend(row.operations, row.operationCount, row.constantCount, row.result, exponent);
    if ((addend == programC && !row.julia) || (addend >= programConstants && row.julia)) {
        LaneRow seeded = row;
        if (row.julia) {
            seeded.seedX = row.constants[addend - programConstants].re;
            seeded.seedY = row.constants[addend - programConstants].im;
        }
        if (exponent == 2) {
            QuadraticMap<D, V> quadratic;
            return escapeRow<D, V, QuadraticMap, false, periodic>(seeded, quadratic);
        }
        PowerMap<D, V> power{exponent, row.cancel};
        return escapeRow<D, V, PowerMap, false, periodic>(seeded, power);
    }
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
        &deepLaneRow<D>,
    };
}

}  // namespace
}  // namespace lanes
