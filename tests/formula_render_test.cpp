/*
 * Types formula texts into a running engine and checks what it draws. compile() hands a text to
 * compileFormula, which starts a render when it accepts the text and otherwise passes a warning on
 * to messages. The tests then wait for the cells and compare them with a reference picture of the
 * built-in kind that computes the same thing. One test calls the escape kernels directly, without
 * an engine, and the last two measure how soon a new startRender gets through while a costly
 * formula is being drawn.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/compile_formula.h"
#include "engine_fixture.h"
#include "formula/kernels.h"
#include "formula/tokenizer.h"
#include "reference.h"
#include "render/simd.h"
#include "render/workers.h"

namespace {

using Clock = std::chrono::steady_clock;

class FormulaRender : public EngineTest {
protected:
    // Grows over the whole test in the order of the warnings, so one comparison at the end also
    // catches a warning too many.
    std::vector<std::string> messages;

    bool compile(const std::string& text)
    {
        return compileFormula(*state, text,
                              [&](const std::string&, const std::string& message) { messages.push_back(message); });
    }
};

TEST_F(FormulaRender, ZSquaredPlusCIsTheMandelbrotKind)
{
    for (int32_t periodic : {0, 1}) {
        SCOPED_TRACE(periodic);
        start(48, 36);
        state->params.maxIterations = 300;
        state->params.periodicityCheck = periodic;
        ASSERT_TRUE(compile("z^2+c"));
        EXPECT_EQ(state->params.type, FormulaWithC);
        EXPECT_EQ(state->centreX, 0.0);
        EXPECT_EQ(state->centreY, 0.0);
        EXPECT_EQ(state->radius, 1.5);
        ASSERT_TRUE(waitComplete());
        // Copied after compile(), so the iteration limit, bailout and cycle flag are those of the
        // formula's own render; only the type differs.
        FractalParams mandelbrot = state->params;
        mandelbrot.type = Mandelbrot;
        std::vector<int32_t> expected;
        referencePicture(mandelbrot, 48, 36, 0.0, 0.0, 1.5, expected);
        EXPECT_EQ(cells(*state->currentJob), expected);
        // The job's own formula keeps its c tokens.
        const TokenList& formula = state->currentJob->params.formula;
        // The five are z ^ 2 + c. If the render wrote the pixel's value into this list, index 4
        // would hold a value token instead of the letter.
        ASSERT_EQ(formula.size(), 5u);
        EXPECT_EQ(formula[4].kind, 'c');
        TearDown();
    }
}

TEST_F(FormulaRender, FormulasWithoutCStartAtThePixel)
{
    start(40, 30);
    state->params.maxIterations = 200;
    // A leading minus is refused, hence 0-0.8, and 0.156i reads as 0.156 * i. The constant is -0.8
    // + 0.156i, the seed of the Julia reference below.
    ASSERT_TRUE(compile("z^2+(0-0.8)+0.156i"));
    EXPECT_EQ(state->params.type, FormulaOfZ);
    ASSERT_TRUE(waitComplete());
    FractalParams julia = state->params;
    julia.type = Julia;
    julia.seedX = -0.8;
    julia.seedY = 0.156;
    std::vector<int32_t> expected;
    referencePicture(julia, 40, 30, 0.0, 0.0, 1.5, expected);
    EXPECT_EQ(cells(*state->currentJob), expected);

    // |2|^2 = 4 does not exceed the limit, and points beyond it start escaped.
    ASSERT_TRUE(compile("2"));
    ASSERT_TRUE(waitComplete());
    EXPECT_EQ(cells(*state->currentJob), std::vector<int32_t>(1200, 0));
}

TEST_F(FormulaRender, CompileRefusesWithoutChangingAnything)
{
    start(20, 15);
    // An accepted text sets the type and resets the centre to 0, so these values reveal a refusal
    // that did part of that work first.
    state->params.type = Julia;
    view(0.1, 0.2, 0.3);
    startRender(*state);
    ASSERT_TRUE(waitComplete());
    RenderJob* job = state->currentJob.get();
    for (const char* text : {"(z+1", "x+1", "", "()"}) {
        EXPECT_FALSE(compile(text));
        EXPECT_EQ(state->params.type, Julia);
        EXPECT_TRUE(state->params.formula.empty());
        EXPECT_EQ(state->centreX, 0.1);
        EXPECT_EQ(state->currentJob.get(), job);  // no new render
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Unvollständige Klammersetzung", "Ungültiger Token: x",
                                                  "Ungültiger Funktionsterm", "Ungültiger Funktionsterm"}));
    // Set by hand after the refusals, so that the accepted text is seen to clear it.
    state->history[255].valid = 1;
    ASSERT_TRUE(compile("z^3+c"));
    EXPECT_EQ(state->history[255].valid, 0);
    EXPECT_NE(state->currentJob.get(), job);
}

TEST(FormulaKernels, EscapeAndCycleRules)
{
    TokenList formula;
    tokenizeFormula("1/z", formula);
    EXPECT_EQ(escapeFormula(formula, 256, {0, 0}, 4.0), 0);  // NaN never escapes
    EXPECT_EQ(escapeFormulaPeriodic(formula, 256, {0, 0}, 4.0), 0);
    tokenizeFormula("z*z", formula);
    // z becomes 2.25, whose square 5.0625 exceeds 4 after one step, so the count is 1.
    EXPECT_EQ(escapeFormula(formula, 256, {1.5, 0}, 4.0), 1);
    EXPECT_EQ(escapeFormula(formula, 256, {3, 0}, 4.0), 0);  // already beyond the limit
    EXPECT_EQ(escapeFormula(formula, 0, {1.5, 0}, 4.0), 0);
    EXPECT_EQ(escapeFormula(formula, -5, {1.5, 0}, 4.0), 0);
    tokenizeFormula("z^(0-2)", formula);
    // The z^-2 orbit of the periodic kernels' test: cut short by the cycle test.
    EXPECT_EQ(escapeFormula(formula, 256, {1e10, 0}, 1e200), 4);
    EXPECT_EQ(escapeFormulaPeriodic(formula, 256, {1e10, 0}, 1e200), 0);
    tokenizeFormula("z*z*z+c", formula);
    substituteVariable('c', formula, {0.3, 0.5});
    // Both sides get the same x, so the rounding in the repeated 0.05 does not matter; the counts
    // have to match exactly.
    for (double x = -1.2; x < 1.2; x += 0.05) {
        EXPECT_EQ(escapeFormula(formula, 100, {x, 0.1}, 4.0), escapePower(100, 3, {x, 0.1}, {0.3, 0.5}, 4.0));
        EXPECT_EQ(escapeFormulaPeriodic(formula, 100, {x, 0.1}, 4.0),
                  escapePowerPeriodic(100, 3, {x, 0.1}, {0.3, 0.5}, 4.0));
    }
}

TEST_F(FormulaRender, HugeExponentsDoNotHoldUpARestart)
{
    for (const char* text : {"z^999999999+c", "z^z+c"}) {
        SCOPED_TRACE(text);
        start(32, 24);
        state->params.bailout = 1e300;
        state->params.maxIterations = 1 << 30;
        ASSERT_TRUE(compile(text));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The sleep lets the workers get into the formula first; the time taken from here is that
        // of startRender alone, with the old render still under way.
        const auto before = Clock::now();
        state->params.type = Blank;
        startRender(*state);
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
        ASSERT_TRUE(waitComplete());
        TearDown();
    }
}

TEST_F(FormulaRender, LongFormulasDoNotHoldUpARestart)
{
    // 10,000 characters whose every pixel stays inside for 2^30 iterations:
    // the cancellation is looked at by the work done, not by iterations.
    std::string text = "z^2+c";
    while (text.size() + 2 <= 10000) text += "+0";
    for (const RowKernels kernels : {RowKernels::Compiled, bestRowKernels()}) {
        SCOPED_TRACE(rowKernelsName(kernels));
        useRowKernels(kernels);
        start(8, 6, 1);
        state->params.maxIterations = 1 << 30;
        // The cycle test could cut settling orbits short, and there would be no long work left to
        // cancel.
        state->params.periodicityCheck = 0;
        ASSERT_TRUE(compile(text));
        // compile() has already begun a render at radius 1.5, which this view replaces. Its c lie
        // within about 0.17 of 0, and |c| < 0.25 is inside the set, so no pixel ends by escaping.
        view(0.0, 0.0, 0.1);
        startRender(*state);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto before = Clock::now();
        state->params.type = Blank;
        startRender(*state);
        EXPECT_LT(Clock::now() - before, std::chrono::seconds(1));
        TearDown();
    }
    // The choice of kernels outlives the test, so the best ones are put back for whatever runs
    // next.
    useRowKernels(bestRowKernels());
}

}  // namespace
