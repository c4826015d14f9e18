#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/one_lane.h"
#include "base/power.h"
#include "formula/evaluate.h"
#include "formula/kernels.h"
#include "formula/program.h"
#include "formula/tokenizer.h"
#include "formula_cases.h"
#include "reference.h"
#include "render/escape.h"
#include "render/job.h"
#include "render/newton.h"
#include "render/simd.h"
#include "render/simd_lanes.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every lane set this processor runs.
std::vector<RowKernels> laneSets()
{
    std::vector<RowKernels> sets;
    for (RowKernels k : {RowKernels::Portable, RowKernels::Sse2, RowKernels::Avx2})
        if (laneKernels(k) != nullptr) sets.push_back(k);
    return sets;
}

enum Kernel { Quadratic, Smooth, Power, NewtonKind, Formula };

struct RowCase {
    Kernel kernel = Quadratic;
    bool periodic = false;
    LaneRow row;
    std::vector<double> xs;
    TokenList formula;  // Formula: with c (Mandelbrot-like) or without
};

// The cell of one pixel by the scalar kernels, which the lanes must equal.
int32_t scalarCell(const RowCase& c, int32_t i)
{
    const LaneRow& r = c.row;
    const Complex pixel{c.xs[static_cast<std::size_t>(i)], r.y};
    const Complex z0 = r.julia ? pixel : Complex{0, 0};
    const Complex k = r.julia ? Complex{r.seedX, r.seedY} : pixel;
    const int32_t limit = r.maxIterations;
    switch (c.kernel) {
    case Quadratic:
        return encodeCount(c.periodic ? escapeQuadraticPeriodic(limit, z0, k, r.bailout)
                                      : escapeQuadraticPlain(limit, z0, k, r.bailout));
    case Smooth:
        return encodeSmooth(c.periodic ? escapeSmoothPeriodic(limit, z0, k, r.bailout)
                                       : escapeSmoothPlain(limit, z0, k, r.bailout));
    case Power:
        return encodeCount(c.periodic ? escapePowerPeriodic(limit, r.exponent, z0, k, r.bailout)
                                      : escapePower(limit, r.exponent, z0, k, r.bailout));
    case NewtonKind: return encodeCount(newtonCubicPlain(limit, pixel));
    case Formula: {
        TokenList list = c.formula;
        if (!r.julia) substituteVariable('c', list, pixel);
        return encodeCount(c.periodic ? escapeFormulaPeriodic(list, limit, z0, r.bailout)
                                      : escapeFormula(list, limit, z0, r.bailout));
    }
    }
    return 0;
}

LaneRowKernel kernelOf(const LaneKernels& k, const RowCase& c)
{
    switch (c.kernel) {
    case Quadratic: return c.periodic ? k.quadraticPeriodic : k.quadratic;
    case Smooth: return c.periodic ? k.smoothPeriodic : k.smooth;
    case Power: return c.periodic ? k.powerPeriodic : k.power;
    case NewtonKind: return k.newton;
    case Formula: return c.periodic ? k.formulaPeriodic : k.formula;
    }
    return nullptr;
}

std::vector<int32_t> laneCells(const LaneKernels& kernels, RowCase& c)
{
    std::vector<int32_t> cells(static_cast<std::size_t>(c.row.width), 0x5A5A5A5A);
    FormulaProgram program;
    std::vector<double> scratch;
    LaneRow row = c.row;
    row.xs = c.xs.data();
    row.cells = cells.data();
    if (c.kernel == Formula) {
        compileProgram(c.formula, !row.julia, program);
        row.operations = program.operations.data();
        row.operationCount = static_cast<int32_t>(program.operations.size());
        row.constants = program.constants.data();
        row.constantCount = static_cast<int32_t>(program.constants.size());
        row.result = program.result;
        scratch.resize(static_cast<std::size_t>(laneScratchDoubles(kernels, program)) + 8);
        const auto at = reinterpret_cast<std::uintptr_t>(scratch.data());
        row.scratch = scratch.data() + (64 - at % 64) % 64 / sizeof(double);
    }
    EXPECT_EQ(kernelOf(kernels, c)(row), 0);
    return cells;
}

// (No z^z here: an orbit that never escapes would raise z to powers of 2^31.)
const char* const rowFormulas[] = {"z^(0-2)+c", "(z+1)/(z-1)", "z^2+(0-0.8)+0.156i", "2^3^2", "z*z*c+c", "1/z",
                                   "z(z-c)+0.3", "z*z*z+c",
                                   // run as the power map, or for z^2 the quadratic map
                                   "z^2+c", "zz+c", "c+z^2", "z^2+0.25", "i+z*z", "z^3+c", "c+z^5", "z^4+0.3", "z^0+c"};

RowCase randomRow(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
    const int32_t widths[] = {1, 2, 3, 5, 8, 9, 13, 17, 31, 40, 40, 64};
    const int32_t limits[] = {-7, -1, 0, 1, 2, 3, 7, 8, 9, 16, 17, 60, 200, 200, 300};
    const double bailouts[] = {4.0, 4.0, 4.0, 4.0, 16.0, 1.0, 0.5, 0.0, -1.0, 1e6, inf, nan};
    const int32_t exponents[] = {-3, -2, -1, 0, 1, 2, 3, 5};
    RowCase c;
    c.kernel = static_cast<Kernel>(random() % 5);
    c.periodic = random() % 2 == 0;
    LaneRow& r = c.row;
    r.width = pick(widths);
    r.julia = random() % 2 == 0;
    r.maxIterations = pick(limits);
    r.bailout = pick(bailouts);
    r.exponent = pick(exponents);
    r.seedX = -1.0 + 1.6 * unit(random);
    r.seedY = -0.8 + 1.6 * unit(random);
    // Views from the whole picture down to a deep zoom, so that neighbouring
    // lanes escape at different steps.
    const double step = std::pow(10.0, -1.0 - 3.0 * unit(random));
    r.y = -1.2 + 2.4 * unit(random);
    double x = -2.2 + 2.8 * unit(random);
    for (int32_t i = 0; i < r.width; ++i, x += step) c.xs.push_back(x);
    // Now and then an orbit of NaN or infinity.
    const double odd[] = {nan, inf, -inf, 1e300, 0.0};
    if (random() % 6 == 0) c.xs[random() % c.xs.size()] = pick(odd);
    if (random() % 12 == 0) r.y = pick(odd);
    if (random() % 12 == 0) r.seedX = pick(odd);
    if (c.kernel == Formula) {
        tokenizeFormula(pick(rowFormulas), c.formula);
        r.julia = std::none_of(c.formula.begin(), c.formula.end(), [](const FormulaToken& t) { return t.kind == 'c'; });
    }
    return c;
}

TEST(LaneKernels, EqualTheScalarKernelsOnRandomRows)
{
    const std::vector<RowKernels> sets = laneSets();
    ASSERT_FALSE(sets.empty());
    std::mt19937_64 random(20261222);
    int mixedRows = 0;  // rows whose lanes finished at different steps
    int nanRows = 0;
    int kernelsSeen[5] = {};
    for (int k = 0; k < 12000; ++k) {
        RowCase c = randomRow(random);
        std::vector<int32_t> expected(static_cast<std::size_t>(c.row.width));
        for (int32_t i = 0; i < c.row.width; ++i) expected[static_cast<std::size_t>(i)] = scalarCell(c, i);
        std::set<int32_t> distinct(expected.begin(), expected.end());
        if (distinct.size() >= 3) ++mixedRows;
        if (std::isnan(c.xs[0] + c.row.y + c.row.seedX)) ++nanRows;
        ++kernelsSeen[c.kernel];
        for (RowKernels set : sets) {
            ASSERT_EQ(laneCells(*laneKernels(set), c), expected)
                << rowKernelsName(set) << " case " << k << " kernel " << c.kernel << " periodic " << c.periodic
                << " julia " << c.row.julia << " limit " << c.row.maxIterations << " bailout " << c.row.bailout
                << " exponent " << c.row.exponent;
        }
    }
    EXPECT_GT(mixedRows, 1000);
    EXPECT_GT(nanRows, 100);
    for (int seen : kernelsSeen) EXPECT_GT(seen, 2000);
}

// z <- z^-2 from 1e10 alternates between huge and tiny values; the tiny ones
// lie within the tolerance of each other, so the cycle test ends orbits that
// would escape without it, each lane at its own step.
TEST(LaneKernels, TheCycleTestEndsOrbitsAsTheScalarOneDoes)
{
    RowCase c;
    c.kernel = Power;
    c.row.width = 23;
    c.row.julia = true;
    c.row.maxIterations = 256;
    c.row.exponent = -2;
    c.row.bailout = 1e200;
    c.row.y = 0.0;
    for (int32_t i = 0; i < c.row.width; ++i) c.xs.push_back(i % 3 == 0 ? 0.5 + 0.01 * i : 1e10 * (1 + i));
    const RowCase plain = c;  // without the cycle test
    int ended = 0;
    for (const bool periodic : {false, true}) {
        c.periodic = periodic;
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < c.row.width; ++i) expected.push_back(scalarCell(c, i));
        for (RowKernels set : laneSets()) EXPECT_EQ(laneCells(*laneKernels(set), c), expected) << rowKernelsName(set);
        if (periodic)
            for (int32_t i = 0; i < c.row.width; ++i)
                ended += expected[static_cast<std::size_t>(i)] == 0 && scalarCell(plain, i) != 0;
    }
    EXPECT_GT(ended, 10);
}

// Whole rows of the start-up view and of a Julia set: runs of pixels that
// escape at once, and runs at the edge of the set and inside it, whose
// orbits go on long after the first iterations that a group of pixels makes
// in lockstep.
TEST(LaneKernels, WideRowsOfShortAndLongOrbitsEqualTheScalarKernels)
{
    struct Wide {
        Kernel kernel;
        bool julia;
        int32_t maxIterations;
        double y;
    };
    const Wide wides[] = {
        {Smooth, false, 256, 0.0},    {Smooth, false, 256, 0.3},    {Smooth, false, 1000, 0.62},
        {Quadratic, false, 256, 0.0}, {Quadratic, false, 40, 0.1},  {Quadratic, false, 256, -0.05},
        {Smooth, true, 300, 0.1},     {Quadratic, true, 500, -0.2}, {Smooth, false, 20, 0.0},
    };
    int compared = 0;
    for (const Wide& w : wides) {
        for (const bool periodic : {false, true}) {
            RowCase c;
            c.kernel = w.kernel;
            c.periodic = periodic;
            c.row.width = 640;
            c.row.julia = w.julia;
            c.row.maxIterations = w.maxIterations;
            c.row.bailout = 4.0;
            c.row.y = w.y;
            c.row.seedX = -0.8;
            c.row.seedY = 0.156;
            for (int32_t i = 0; i < c.row.width; ++i) c.xs.push_back(-2.7 + 0.00625 * i);
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < c.row.width; ++i) expected.push_back(scalarCell(c, i));
            for (RowKernels set : laneSets()) {
                EXPECT_EQ(laneCells(*laneKernels(set), c), expected)
                    << rowKernelsName(set) << " kernel " << w.kernel << " julia " << w.julia << " y " << w.y
                    << " periodic " << periodic;
                ++compared;
            }
        }
    }
    EXPECT_GE(compared, 18);
}

// Powers of more than 64 steps look for repeats of their products, in
// blocks of steps across the lanes. Rows whose lanes end in 0, a cycle,
// infinity or NaN after different numbers of blocks (1, -1, 0.5i and 0
// cycle at once), and for the exponents a test can run to the end, lanes
// next to the unit circle whose products never repeat.
TEST(LaneKernels, LongPowersEqualTheScalarKernels)
{
    const std::vector<double> far = {nan, 0.0, -0.0, 0.3,  -0.5, 1.0, -1.0,  1.5,  -1.7,
                                     2.5, inf, 0.05, -2.2, 0.45, 3.1, 1e300, -0.25};
    std::vector<double> near = far;
    near.insert(near.end(), {0.6, -0.6, 0.6000000000000001, 0.2});
    struct Long {
        int32_t exponent;
        bool nearCircle;
    };
    const Long longs[] = {{66, true},
                          {67, true},
                          {129, true},
                          {-130, true},
                          {1000, true},
                          {-1000, true},
                          {4097, true},
                          {-4159, true},
                          {65600, false},
                          {-(1 << 20), false},
                          {INT32_MAX, false},
                          {INT32_MIN, false},
                          {INT32_MAX - 1, false},
                          {INT32_MIN + 1, false}};
    int compared = 0;
    for (const Long& l : longs) {
        for (const double y : {0.0, 0.5, 0.8}) {
            if (y == 0.8 && !l.nearCircle) continue;  // 0.6 + 0.8i: 2^31 steps
            for (const bool julia : {false, true}) {
                for (const bool periodic : {false, true}) {
                    RowCase c;
                    c.kernel = Power;
                    c.periodic = periodic;
                    c.xs = l.nearCircle ? near : far;
                    c.row.width = static_cast<int32_t>(c.xs.size());
                    c.row.julia = julia;
                    c.row.maxIterations = 8;
                    c.row.bailout = 1e10;
                    c.row.exponent = l.exponent;
                    c.row.y = y;
                    c.row.seedX = 0.2;
                    c.row.seedY = -0.1;
                    std::vector<int32_t> expected;
                    for (int32_t i = 0; i < c.row.width; ++i) expected.push_back(scalarCell(c, i));
                    for (RowKernels set : laneSets()) {
                        EXPECT_EQ(laneCells(*laneKernels(set), c), expected)
                            << rowKernelsName(set) << " exponent " << l.exponent << " y " << y << " julia " << julia
                            << " periodic " << periodic;
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_GE(compared, 100);
}

// Two doubles as a vector, for the lane power alone: lanes in one vector
// whose products repeat at different blocks, or not at all.
struct PairLanes {
    struct Vec {
        double v[2];
    };
    static constexpr int lanes = 2;
    static Vec load(const double* p) { return {{p[0], p[1]}}; }
    static void store(double* p, Vec a)
    {
        p[0] = a.v[0];
        p[1] = a.v[1];
    }
    static Vec add(Vec a, Vec b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
    static Vec sub(Vec a, Vec b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
    static Vec mul(Vec a, Vec b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
    static Vec div(Vec a, Vec b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
    static Vec neg(Vec a) { return {{-a.v[0], -a.v[1]}}; }
};

// The vector power on V vectors of D, lane by lane against complexPowInt
// (NaN for NaN; zeros by their sign, subnormals by their bits).
template <class D, int V>
void expectLanePowers(const std::vector<Complex>& values, int32_t n)
{
    constexpr int L = V * D::lanes;
    for (std::size_t first = 0; first < values.size(); first += 3) {
        alignas(64) double re[L], im[L];
        for (int j = 0; j < L; ++j) {
            const Complex z = values[(first + static_cast<std::size_t>(j)) % values.size()];
            re[j] = z.re;
            im[j] = z.im;
        }
        typename D::Vec zr[V], zi[V], wr[V], wi[V];
        for (int v = 0; v < V; ++v) {
            zr[v] = D::load(re + v * D::lanes);
            zi[v] = D::load(im + v * D::lanes);
        }
        bool cut = false;
        lanes::power<D, V>(zr, zi, n, wr, wi, nullptr, cut);
        ASSERT_FALSE(cut);
        alignas(64) double outRe[L], outIm[L];
        for (int v = 0; v < V; ++v) {
            D::store(outRe + v * D::lanes, wr[v]);
            D::store(outIm + v * D::lanes, wi[v]);
        }
        const auto same = [](double a, double b) {
            return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
        };
        for (int j = 0; j < L; ++j) {
            const Complex expected = complexPowInt({re[j], im[j]}, n);
            ASSERT_TRUE(same(outRe[j], expected.re) && same(outIm[j], expected.im))
                << n << " lane " << j << " of " << L << " (" << re[j] << ", " << im[j] << "): " << outRe[j] << " "
                << outIm[j] << " against " << expected.re << " " << expected.im;
        }
    }
}

// Products that end in cycles of 1 to 24 steps (3 for -0 and for 1/-2, 24
// for the subnormals of 0.9 + 0.3i: 1 or 3 blocks), some after thousands of
// steps, and for the exponents a test can run to the end, products next to
// the unit circle that never repeat.
TEST(LanePower, EqualsComplexPowIntLaneByLane)
{
    const std::vector<Complex> repeating = {
        {nan, 0}, {0, 0},           {-0.0, 0}, {0, -0.0},   {1, 0},      {-1, 0},     {0, 1},
        {0, 0.5}, {0.9, 0.3},       {-2, 0},   {2, 0},      {0.5, 0.5},  {-0.3, 0.7}, {1.1, -0.2},
        {inf, 0}, {1e-300, 1e-300}, {0.5, 0},  {-0.9, 0.3}, {1e300, -1}, {0.3, -0.8}, {-1.5, 0.2}};
    std::vector<Complex> all = repeating;
    all.insert(all.end(), {{0.6, 0.8}, {std::nextafter(1.0, 2.0), 0}, {std::cos(1.0), std::sin(1.0)}, {-0.6, 0.8}});
    for (const int32_t n : {66, 67, 127, 129, -130, 1000, -1000, 4097, -4159, 14200, -13600}) {
        SCOPED_TRACE(n);
        expectLanePowers<PairLanes, 4>(all, n);
        expectLanePowers<OneLane, 3>(all, n);
    }
    for (const int32_t n : {65600, -(1 << 20), INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, INT32_MAX - 2}) {
        SCOPED_TRACE(n);
        expectLanePowers<PairLanes, 4>(repeating, n);
        expectLanePowers<OneLane, 3>(repeating, n);
    }
}

TEST(LaneKernels, AbandonedRowsStop)
{
    CancelFlag cancel{true};
    for (RowKernels set : laneSets()) {
        SCOPED_TRACE(rowKernelsName(set));
        const LaneKernels& k = *laneKernels(set);
        // Orbits that never end (c = 0.25 creeps toward 0.5 and never
        // repeats), and a power that takes 2^31 steps.
        std::vector<double> xs(9, 0.25);
        std::vector<int32_t> cells(9);
        LaneRow row;
        row.xs = xs.data();
        row.width = 9;
        row.maxIterations = 1 << 30;
        row.bailout = 4.0;
        row.cancel = &cancel;
        row.cells = cells.data();
        EXPECT_EQ(k.quadratic(row), 1);
        EXPECT_EQ(k.smoothPeriodic(row), 1);
        row.exponent = INT32_MAX;
        EXPECT_EQ(k.power(row), 1);
        std::fill(xs.begin(), xs.end(), 0.0);
        EXPECT_EQ(k.newton(row), 1);  // z0 = 0: NaN, never converges
        CancelFlag clear{false};
        row.cancel = &clear;
        row.maxIterations = 5;
        EXPECT_EQ(k.newton(row), 0);
    }
}

// Formulas of the language's own tables and a few more, each with its value
// at z = 3 (and c = 2 where there is a c) where the table gives one.
const char* const tableFormulas[] = {
    "z^2+c",
    "(z+1)/(z-1)",
    "2z(z+1)",
    "(0-1)z+c",
    "z^(0-2)+c",
    "z^2+0.25",
    "2^3^2",
    "z)+(c",
    "((z))",
    "1+2*3-4",
    "1-2+3",
    "8/2*2",
    "(1+2)*(3+4)",
    "z/0",
    "0/0",
    "z^2.5",
    "z^(1+i)",
    "z^2+(0-0.8)+0.156i",
    "2",
    "1/z",
    "z",
    "c",
    "zc",
    "z^z",
    "z^(c-z)",
    "3i(z-i)^3/(c+2)",
    "(z*z+c)/(z-c)^2",
    "z^0",
    "z^(0-1)",
    "z^99",
    "i^i",
    "1.5.2z",
    "z^2^2^2+c",
};

// Bit for bit, NaN for NaN: which NaN an operation on two of them passes on
// is the compiler's choice of operand order, and no cell depends on it.
bool sameValue(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

bool sameBits(Complex a, Complex b)
{
    return sameValue(a.re, b.re) && sameValue(a.im, b.im);
}

// The compiled program against evaluateTokens of the same list with the same
// values substituted, bit for bit.
void expectSameAsTokens(const TokenList& formula, const std::vector<Complex>& points, const std::string& text)
{
    for (const bool cIsVariable : {true, false}) {
        FormulaProgram program;
        compileProgram(formula, cIsVariable, program);
        std::vector<Complex> slots;
        prepareSlots(program, slots);
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const Complex z = points[i];
            const Complex c = points[i + 1];
            TokenList list = formula;
            if (cIsVariable) substituteVariable('c', list, c);
            substituteVariable('z', list, z);
            const Complex expected = evaluateTokens(list);
            const Complex got = runProgram(program, z, c, slots.data());
            ASSERT_TRUE(sameBits(got, expected))
                << text << " z " << z.re << " " << z.im << " c " << c.re << " " << c.im << ": " << got.re << " "
                << got.im << " against " << expected.re << " " << expected.im;
        }
    }
}

std::vector<Complex> samplePoints(std::mt19937_64& random, int count)
{
    std::uniform_real_distribution<double> part(-2.0, 2.0);
    // Small values only: a variable exponent of 1e200 would mean 2^31
    // multiplications. Infinite orbits are the kernels' tests.
    std::vector<Complex> points = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {nan, 0}, {0, nan}, {0.5, -0.25}};
    for (int i = 0; i < count; ++i) points.push_back({part(random), part(random)});
    return points;
}

TEST(CompiledFormulas, EqualTokenPassesOnTheTables)
{
    std::mt19937_64 random(5);
    const std::vector<Complex> points = samplePoints(random, 200);
    for (const char* text : tableFormulas) {
        TokenList formula;
        tokenizeFormula(text, formula);
        TokenList check = formula;
        substituteVariable('c', check, {1, 1});
        substituteVariable('z', check, {1, 1});
        ASSERT_TRUE(validateTokens(check, nullptr)) << text;
        expectSameAsTokens(formula, points, text);
    }
    // Known values: «2^3^2» is (2^3)^2, «z^2.5» is z^3.
    FormulaProgram program;
    TokenList formula;
    tokenizeFormula("2^3^2", formula);
    compileProgram(formula, true, program);
    std::vector<Complex> slots;
    prepareSlots(program, slots);
    EXPECT_EQ(runProgram(program, {0, 0}, {0, 0}, slots.data()).re, 64.0);
    tokenizeFormula("z^2.5", formula);
    compileProgram(formula, true, program);
    prepareSlots(program, slots);
    EXPECT_EQ(runProgram(program, {2, 0}, {0, 0}, slots.data()).re, 8.0);
}

TEST(CompiledFormulas, EqualTokenPassesOnRandomFormulas)
{
    std::mt19937_64 random(77);
    const char alphabet[] = "zzzcci0123456789..+-*/^^(())  ";
    const std::vector<Complex> points = samplePoints(random, 12);
    int valid = 0;
    for (int k = 0; k < 40000 && valid < 1500; ++k) {
        std::string text;
        const std::size_t length = 1 + random() % 14;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
        TokenList formula;
        tokenizeFormula(text, formula);
        TokenList check = formula;
        substituteVariable('c', check, {1, 1});
        substituteVariable('z', check, {1, 1});
        if (!validateTokens(check, nullptr)) continue;
        // Exponents of hundreds or computed in brackets (z^(9^9)) would take
        // too long for a test.
        bool hugePower = false;
        for (std::size_t i = 0; i + 1 < formula.size(); ++i) {
            const FormulaToken& after = formula[i + 1];
            if (formula[i].kind == '^' && (after.kind == '(' || (after.kind == ValueKind && std::fabs(after.re) > 60)))
                hugePower = true;
        }
        if (hugePower) continue;
        ++valid;
        expectSameAsTokens(formula, points, text);
    }
    EXPECT_GE(valid, 1500);
}

// Evaluation and the compiler play the same passes on any list, refused ones
// too: an operator without a neighbour gives NaN either way.
TEST(CompiledFormulas, EqualTokenPassesOnRefusedLists)
{
    std::mt19937_64 random(3);
    const std::vector<Complex> points = samplePoints(random, 4);
    int refused = 0;
    for (const auto& [text, message] : formulaOutcomes) {
        TokenList formula;
        tokenizeFormula(text, formula);
        expectSameAsTokens(formula, points, text);
        refused += *message != '\0';
    }
    EXPECT_GE(refused, 15);
    for (const char* text : {"z+", "-z", "z()", "z^"}) {
        TokenList list;
        tokenizeFormula(text, list);
        substituteVariable('z', list, {1, 0});
        const Complex v = evaluateTokens(list);
        EXPECT_TRUE(std::isnan(v.re) && std::isnan(v.im)) << text;
    }
}

// Slots are taken again once their value has been read, operands that need
// more slots are worked out first, and equal constants share a slot, so a
// long formula needs few: as many as values wait at once, not one per token.
std::string repeated(const std::string& piece, std::size_t length)
{
    std::string text;
    while (text.size() + piece.size() <= length) text += piece;
    return text;
}

// (z+1) in products of products, 2^depth factors.
std::string balanced(int depth)
{
    return depth == 0 ? "(z+1)" : "(" + balanced(depth - 1) + ")*(" + balanced(depth - 1) + ")";
}

TEST(CompiledFormulas, LongFormulasNeedFewSlots)
{
    std::string chain = "z^2+c" + repeated("+0", 9995);
    chain.resize(10000, ' ');
    const std::string nested = std::string(10000, '(') + "z^2+c" + std::string(10000, ')');
    struct Long {
        std::string text;
        bool withC;
        int32_t slots;
    };
    const Long cases[] = {
        {chain, true, programConstants + 2 + 1},  // the constants 2 and 0, one result
        {nested, true, programConstants + 1 + 1},
        {repeated("(z+1)", 10000), false, programConstants + 1 + 2},  // a product waits for one bracket
        {repeated("z*(", 5000) + "z" + std::string(1666, ')'), false, programConstants + 0 + 1},  // no constant
        {balanced(10), false, programConstants + 1 + 11},                                         // 10,235 characters
    };
    for (const Long& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        TokenList formula;
        tokenizeFormula(c.text, formula);
        FormulaProgram program;
        compileProgram(formula, c.withC, program);
        EXPECT_EQ(program.slotCount(), c.slots) << c.text.size();
    }

    // Bit for bit the token passes, and the lanes their cells, on shorter
    // ones of the same shapes.
    std::mt19937_64 random(9);
    const std::vector<Complex> points = samplePoints(random, 3);
    for (const std::string& text :
         {"z^2+c" + repeated("+0", 995), std::string(300, '(') + "z^2+c" + std::string(300, ')'),
          repeated("(z+1)", 1000), balanced(7), std::string("(z+1)(z-c)/(c+2)^2-z(z+c)")}) {
        SCOPED_TRACE(text.substr(0, 40));
        TokenList formula;
        tokenizeFormula(text, formula);
        expectSameAsTokens(formula, points, text.substr(0, 40));
        RowCase c;
        c.kernel = Formula;
        c.formula = formula;
        c.row.width = 7;
        c.row.julia = text.find('c') == std::string::npos;
        c.row.maxIterations = 12;
        c.row.bailout = 4.0;
        c.row.y = 0.1;
        for (int32_t i = 0; i < c.row.width; ++i) c.xs.push_back(-1.5 + 0.4 * i);
        std::vector<int32_t> expected;
        for (int32_t i = 0; i < c.row.width; ++i) expected.push_back(scalarCell(c, i));
        for (RowKernels set : laneSets()) EXPECT_EQ(laneCells(*laneKernels(set), c), expected) << rowKernelsName(set);
    }
}

TEST(CompiledFormulas, KernelsEqualTheTokenKernels)
{
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> part(-1.6, 1.6);
    for (const char* text : tableFormulas) {
        TokenList formula;
        tokenizeFormula(text, formula);
        const bool withC =
            std::any_of(formula.begin(), formula.end(), [](const FormulaToken& t) { return t.kind == 'c'; });
        FormulaProgram program;
        compileProgram(formula, withC, program);
        std::vector<Complex> slots;
        prepareSlots(program, slots);
        for (int i = 0; i < 60; ++i) {
            const Complex pixel{part(random), part(random)};
            const Complex z0 = withC ? Complex{0, 0} : pixel;
            TokenList list = formula;
            if (withC) substituteVariable('c', list, pixel);
            for (const int32_t limit : {-1, 0, 1, 2, 50, 200}) {
                ASSERT_EQ(escapeProgram(program, limit, z0, pixel, 4.0, slots.data()),
                          escapeFormula(list, limit, z0, 4.0))
                    << text;
                ASSERT_EQ(escapeProgramPeriodic(program, limit, z0, pixel, 4.0, slots.data()),
                          escapeFormulaPeriodic(list, limit, z0, 4.0))
                    << text;
            }
        }
    }
}

// Programs that run as the power map (the quadratic map for z^2), and near
// misses that do not.
TEST(CompiledFormulas, ThePowerMapInDisguise)
{
    const auto addend = [](const char* text, bool withC, int32_t& exponent) {
        TokenList formula;
        tokenizeFormula(text, formula);
        FormulaProgram program;
        compileProgram(formula, withC, program);
        exponent = -99;
        return powerPlusAddend(program, exponent);
    };
    struct Power {
        const char* text;
        int32_t exponent;
    };
    int32_t exponent = 0;
    for (const Power& p : {Power{"z^2+c", 2},
                           {"zz+c", 2},
                           {"z*z+c", 2},
                           {"c+z^2", 2},
                           {"(z^2)+c", 2},
                           {"z^2.4+c", 2},
                           {"z^(2)+c", 2},
                           {"z^3+c", 3},
                           {"c+z^5", 5},
                           {"z^2.5+c", 3},
                           {"z^0+c", 0},
                           {"z^99+c", 99}}) {
        EXPECT_EQ(addend(p.text, true, exponent), programC) << p.text;
        EXPECT_EQ(exponent, p.exponent) << p.text;
    }
    for (const char* text : {"z^2+0.25", "i+z*z", "z^2+i", "z^4+0.3"})
        EXPECT_GE(addend(text, false, exponent), programConstants) << text;
    for (const char* text : {"z^2-c", "z*z*z+c", "z^2+z", "zc+c", "cz+c", "z^2*c", "z^2+c+0", "z^2", "c+z", "z^2+2c",
                             "z^(1+1)+c", "z^(0-2)+c", "z^z+c", "c^2+c", "z^2+c^1", "c^3+c"})
        EXPECT_LT(addend(text, true, exponent), 0) << text;

    // Their kernels against the token passes, with odd points and limits.
    std::mt19937_64 random(6);
    std::uniform_real_distribution<double> part(-2.0, 2.0);
    std::vector<Complex> points = {{nan, 0}, {0, inf}, {-inf, 1}, {1e300, 1e300}, {0.25, 0}, {-1, 0}, {-2, 0}, {0, 0}};
    for (int i = 0; i < 200; ++i) points.push_back({part(random), part(random)});
    for (const char* text : {"z^2+c", "zz+c", "c+z^2", "z^2+0.25", "i+z*z", "z^2+(0-0.8)", "z^3+c", "c+z^5", "z^0+c",
                             "z^4+0.3", "z^2.6+c"}) {
        TokenList formula;
        tokenizeFormula(text, formula);
        const bool withC =
            std::any_of(formula.begin(), formula.end(), [](const FormulaToken& t) { return t.kind == 'c'; });
        FormulaProgram program;
        compileProgram(formula, withC, program);
        std::vector<Complex> slots;
        prepareSlots(program, slots);
        for (const Complex pixel : points) {
            const Complex z0 = withC ? Complex{0, 0} : pixel;
            TokenList list = formula;
            if (withC) substituteVariable('c', list, pixel);
            for (const double bailout : {4.0, 0.0, inf, nan}) {
                for (const int32_t limit : {-1, 0, 1, 9, 300}) {
                    ASSERT_EQ(escapeProgram(program, limit, z0, pixel, bailout, slots.data()),
                              escapeFormula(list, limit, z0, bailout))
                        << text;
                    ASSERT_EQ(escapeProgramPeriodic(program, limit, z0, pixel, bailout, slots.data()),
                              escapeFormulaPeriodic(list, limit, z0, bailout))
                        << text;
                }
            }
        }
    }
}

}  // namespace
