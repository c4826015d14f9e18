// The formula pipeline on any byte string: the code page conversion of the
// tools (against a strict UTF-8 check of its own), tokenizing, validation,
// and for accepted texts evaluation at a few points by token passes and by
// the compiled programs, and a row of pixels by every set of row kernels; all
// must agree bit for bit. Any crash, sanitizer report or broken rule below is
// a finding. The work of an input is kept small (at most four points, a row
// of five pixels, eight iterations) so that thousands run each second.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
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

// Ordinary values, the non-finite values an orbit reaches after an overflow
// or a division by zero, large and tiny ones, and zero.
const Point points[] = {
    {{0.5, -0.25}, {-0.75, 0.1}},
    {{infinity, -0.0}, {notANumber, 1.0}},
    {{-1.5, 2.0}, {1e10, -3e-10}},
    {{0.0, 0.0}, {0.0, 0.0}},
};

// Evaluating and compiling take a pass over the text for each level of
// brackets, and the fuzzer's texts grow to thousands of characters: short
// texts are evaluated at every point, longer ones at one, chosen by the text.
constexpr std::size_t everyPointLimit = 64;

// A power of an exponent near 2^31 whose products never repeat (on the unit
// circle) takes seconds, as designed. A watchdog, looking four times a
// millisecond, cuts an evaluation or a row that runs longer than this; a cut
// result is not used.
constexpr int64_t evaluationLimitNs = 1'000'000;

CancelFlag cut{false};
std::atomic<int64_t> armedAt{0};  // start of the evaluation under way; 0 for none
RenderJob rowJob;                 // its flag is cut like the evaluations

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void watch()
{
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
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

// Well-formed UTF-8 after Table 3-7 of the Unicode standard: the leads of
// each length, and the range of the byte after the lead (which rules out
// overlong forms, surrogates and codes beyond U+10FFFF); later bytes are
// 80 to BF.
struct Utf8Form {
    uint8_t leadLow, leadHigh, secondLow, secondHigh;
    int length;
};
constexpr Utf8Form utf8Forms[] = {
    {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
    {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// Code page 1252 as Windows converts it: bytes 80 to 9F are these characters
// (its five unused places the C1 controls), every other byte the character of
// its own number.
constexpr char32_t codePageHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool inCodePage(char32_t code)
{
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return true;
    return std::find(std::begin(codePageHigh), std::end(codePageHigh), code) != std::end(codePageHigh);
}

// True when s is well-formed and each of its characters is in the code page.
bool codePageUtf8(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<uint8_t>(s[i]);
        const Utf8Form* form = nullptr;
        for (const Utf8Form& f : utf8Forms)
            if (lead >= f.leadLow && lead <= f.leadHigh) form = &f;
        if (form == nullptr || s.size() - i < static_cast<std::size_t>(form->length)) return false;
        char32_t code = form->length == 1 ? lead : lead & (0xFFu >> (form->length + 1));
        for (int k = 1; k < form->length; ++k) {
            const auto next = static_cast<uint8_t>(s[i + static_cast<std::size_t>(k)]);
            const uint8_t low = k == 1 ? form->secondLow : 0x80;
            const uint8_t high = k == 1 ? form->secondHigh : 0xBF;
            if (next < low || next > high) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (!inCodePage(code)) return false;
        i += static_cast<std::size_t>(form->length);
    }
    return true;
}

// UTF-8 s to the code page: back to s exactly when s is well-formed and
// every character is in the code page; otherwise with more '?' than s has.
void checkFromUtf8(const std::string& s, const std::string& t)
{
    if (codePageUtf8(s))
        require(utf8FromFormulaText(t) == s);
    else
        require(std::count(t.begin(), t.end(), '?') > std::count(s.begin(), s.end(), '?'));
}

// A NUL stays a NUL and nothing else becomes one: the texts between the NULs
// convert on their own.
void checkNulsOfUtf8(const std::string& s, const std::string& t)
{
    if (s.find('\0') == std::string::npos) {
        require(t.find('\0') == std::string::npos);
        return;
    }
    std::size_t from = 0;
    std::size_t to = 0;
    for (;;) {
        const std::size_t fromEnd = std::min(s.find('\0', from), s.size());
        const std::size_t toEnd = std::min(t.find('\0', to), t.size());
        const std::string piece = s.substr(from, fromEnd - from);
        const std::string converted = formulaTextFromUtf8(piece);
        require(t.compare(to, toEnd - to, converted) == 0);
        if (fromEnd == s.size() || toEnd == t.size()) {
            require(fromEnd == s.size() && toEnd == t.size());
            return;
        }
        from = fromEnd + 1;
        to = toEnd + 1;
    }
}

// The token passes of the reference row are slow for long texts; the lanes
// gain nothing from more than a few dozen operations.
constexpr std::size_t rowTextLimit = 64;

const RowKernels rowKernels[] = {RowKernels::Reference, RowKernels::Compiled, RowKernels::Portable, RowKernels::Sse2,
                                 RowKernels::Avx2};

// The picture of the rows: five pixels leave lanes idle (the vector kernels
// keep 6 to 16 in flight) and give the four lanes of the portable kernels a
// refill; eight iterations reach the cycle test's comparisons at 1, 3 and 6.
constexpr int32_t rowWidth = 5;
constexpr int32_t rowHeight = 8;
constexpr int32_t rowShown = 3;
constexpr int32_t rowIterations = 8;

// Row 3 of the picture of the formula by every set of row kernels must be
// that of the token passes, with the cycle test (periodic 1) or without.
void compareRows(int32_t periodic)
{
    rowJob.params.periodicityCheck = periodic;
    int32_t reference[rowWidth];
    bool first = true;
    for (const RowKernels kernels : rowKernels) {
        if (!rowKernelsSupported(kernels)) continue;
        useRowKernels(kernels);
        rowJob.cancelled.store(false);
        armedAt.store(nowNs());
        const int32_t wasCut = renderRow(rowJob, rowShown);
        armedAt.store(0);
        if (wasCut != 0 || rowJob.cancelled.load()) return;  // too slow to compare
        const int32_t* cells = rowJob.cells + rowShown * rowWidth;
        if (first) {
            std::copy(cells, cells + rowWidth, reference);
            first = false;
        } else if (!std::equal(cells, cells + rowWidth, reference)) {
            std::fprintf(stderr, "row kernels %s differ from the token passes (periodic %d)\n", rowKernelsName(kernels),
                         periodic);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    allocateCells(rowJob, rowWidth, rowHeight);
    std::thread(watch).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    // Every byte of the code page has a character, and back.
    require(formulaTextFromUtf8(utf8FromFormulaText(text)) == text);
    const std::string fromUtf8 = formulaTextFromUtf8(text);
    require(fromUtf8.size() <= text.size());
    checkFromUtf8(text, fromUtf8);
    checkNulsOfUtf8(text, fromUtf8);

    TokenList tokens;
    tokenizeFormula(text, tokens);
    for (const FormulaToken& token : tokens) require(token.kind != 'i' && token.kind != ErasedKind);

    TokenList check = tokens;
    substituteVariable('c', check, {1.0, 1.0});
    substituteVariable('z', check, {1.0, 1.0});
    int messages = 0;
    const bool accepted = validateTokens(check, [&](const std::string&, const std::string&) { ++messages; });
    require(messages == (accepted ? 0 : 1));
    if (!accepted) return 0;

    // The program of FormulaWithC reads c from its slot; that of FormulaOfZ
    // (and of the pixel's copy in the token kernels) has c in the list. The
    // buffers live from input to input: allocations are most of the cost of
    // a short formula under the sanitizers.
    static FormulaProgram withC;
    static FormulaProgram ofZ;
    static std::vector<Complex> slots;
    static std::vector<Complex> slotsOfZ;
    static TokenList list;
    compileProgram(tokens, true, withC);
    prepareSlots(withC, slots);

    // Which point a long text is evaluated at, and whether its rows have the
    // cycle test: a function of the text, so that a finding reproduces, and
    // over the inputs every point and both ways.
    const unsigned choice = std::accumulate(data, data + size, 0u);
    const bool everyPoint = text.size() <= everyPointLimit;
    for (std::size_t k = 0; k < std::size(points); ++k) {
        if (!everyPoint && k != (choice >> 1) % std::size(points)) continue;
        const Point& point = points[k];
        list = tokens;
        substituteVariable('c', list, point.c);
        compileProgram(list, false, ofZ);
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
        FractalParams params;
        const bool hasC =
            std::any_of(tokens.begin(), tokens.end(), [](const FormulaToken& token) { return token.kind == 'c'; });
        params.type = hasC ? FormulaWithC : FormulaOfZ;
        params.formula = tokens;
        params.maxIterations = rowIterations;
        params.bailout = 4.0;
        setupJob(rowJob, params, -0.4, 0.3, 1.3);
        compareRows(static_cast<int32_t>(choice & 1u));
    }
    return 0;
}
