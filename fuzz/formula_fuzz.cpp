// The formula pipeline on any byte string: the code page conversion of the
// tools, tokenizing, validation, and for accepted texts evaluation at a few
// points by token passes and by the compiled programs, and a row of pixels by
// every set of row kernels; all must agree bit for bit. Any crash, sanitizer
// report or broken rule below is a finding.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "formula/evaluate.h"
#include "formula/program.h"
#include "formula/text_encoding.h"
#include "formula/tokenizer.h"
#include "render/job.h"
#include "render/simd.h"
#include "render/workers.h"
#include "require.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

struct Point {
    Complex z;
    Complex c;
};

// Zero, ordinary values, large and tiny ones, and the non-finite values an
// orbit reaches after an overflow or a division by zero.
const Point points[] = {
    {{0.0, 0.0}, {0.0, 0.0}},
    {{0.5, -0.25}, {-0.75, 0.1}},
    {{-1.5, 2.0}, {1e10, -3e-10}},
    {{infinity, -0.0}, {notANumber, 1.0}},
};

// A power of an exponent near 2^31 takes seconds, as designed. A watchdog
// cuts an evaluation that runs longer than this; a cut result is not used.
constexpr int64_t evaluationLimitNs = 20'000'000;

CancelFlag cut{false};
std::atomic<int64_t> armedAt{0};  // start of the evaluation under way; 0 for none
RenderJob rowJob;                 // its flag is cut like the evaluations

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watch()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int64_t start = armedAt.load();
        if (start != 0 && nowNs() - start > evaluationLimitNs) {
            cut.store(true);
            rowJob.cancelled.store(true);
        }
    }
}

// Bit for bit, except that any NaN matches any NaN.
bool agree(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool agree(Complex a, Complex b)
{
    return agree(a.re, b.re) && agree(a.im, b.im);
}


// The token passes of the reference row are slow for long texts; the lanes
// gain nothing from more than a few dozen operations.
constexpr std::size_t rowTextLimit = 160;

const RowKernels rowKernels[] = {RowKernels::Reference, RowKernels::Compiled, RowKernels::Portable,
                                 RowKernels::Sse2, RowKernels::Avx2};

// Row 3 of a 9 x 8 picture of the formula by every set of row kernels (an
// odd width leaves lanes idle at the end) must be that of the token passes.
void compareRows(const TokenList& tokens, int32_t periodic)
{
    FractalParams params;
    const bool withC = std::any_of(tokens.begin(), tokens.end(),
                                   [](const FormulaToken& token) { return token.kind == 'c'; });
    params.type = withC ? FormulaWithC : FormulaOfZ;
    params.formula = tokens;
    params.maxIterations = 40;
    params.bailout = 4.0;
    params.periodicityCheck = periodic;
    setupJob(rowJob, params, -0.4, 0.3, 1.3);
    std::vector<int32_t> reference;
    for (const RowKernels kernels : rowKernels) {
        if (!rowKernelsSupported(kernels)) continue;
        useRowKernels(kernels);
        rowJob.cancelled.store(false);
        armedAt.store(nowNs());
        const int32_t wasCut = renderRow(rowJob, 3);
        armedAt.store(0);
        if (wasCut != 0 || rowJob.cancelled.load()) return;  // too slow to compare
        const std::vector<int32_t> cells(rowJob.cells + 3 * 9, rowJob.cells + 4 * 9);
        if (reference.empty()) {
            reference = cells;
        } else if (cells != reference) {
            std::fprintf(stderr, "row kernels %s differ from the token passes (periodic %d)\n",
                         rowKernelsName(kernels), periodic);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    allocateCells(rowJob, 9, 8);
    std::thread(watch).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Every byte of the code page has a character, and back.
    require(formulaTextFromUtf8(utf8FromFormulaText(text)) == text);
    require(formulaTextFromUtf8(text).size() <= text.size());

    TokenList tokens;
    tokenizeFormula(text, tokens);
    for (const FormulaToken& token : tokens) require(token.kind != 'i' && token.kind != ErasedKind);

    TokenList check = tokens;
    substituteVariable('c', check, {1.0, 1.0});
    substituteVariable('z', check, {1.0, 1.0});
    int messages = 0;
    const bool accepted =
        validateTokens(check, [&](const std::string&, const std::string&) { ++messages; });
    require(messages == (accepted ? 0 : 1));
    if (!accepted) return 0;

    // The program of FormulaWithC reads c from its slot; that of FormulaOfZ
    // (and of the pixel's copy in the token kernels) has c in the list.
    FormulaProgram withC;
    compileProgram(tokens, true, withC);
    std::vector<Complex> slots;
    prepareSlots(withC, slots);

    for (const Point& point : points) {
        TokenList list = tokens;
        substituteVariable('c', list, point.c);
        FormulaProgram ofZ;
        compileProgram(list, false, ofZ);
        std::vector<Complex> slotsOfZ;
        prepareSlots(ofZ, slotsOfZ);
        substituteVariable('z', list, point.z);

        cut.store(false);
        armedAt.store(nowNs());
        const Complex value = evaluateTokens(list, &cut);
        const Complex programValue = runProgram(withC, point.z, point.c, slots.data(), &cut);
        const Complex ofZValue = runProgram(ofZ, point.z, {notANumber, notANumber}, slotsOfZ.data(), &cut);
        armedAt.store(0);
        if (!cut.load()) {
            require(agree(value, programValue));
            require(agree(value, ofZValue));
        }

        // A validated list reduces to exactly one value.
        int live = 0;
        for (const FormulaToken& token : list) {
            if (token.kind == ErasedKind) continue;
            require(token.kind == ValueKind);
            ++live;
        }
        require(live == 1);
    }

    if (text.size() <= rowTextLimit) {
        compareRows(tokens, 0);
        compareRows(tokens, 1);
    }
    return 0;
}
