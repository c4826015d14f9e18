#include "formula/kernels.h"

#include "formula/evaluate.h"
#include "formula/tokenizer.h"
#include "render/cycle.h"
#include "render/escape.h"

namespace {

inline Complex formulaStep(const TokenList& formula, Complex z, TokenList& scratch,
                           const CancelFlag* cancel)
{
    scratch = formula;  // evaluation consumes the list
    substituteVariable('z', scratch, z);
    return evaluateTokens(scratch, cancel);
}

// Steps between two looks at the cancellation flag: about as much work as
// 65,536 iterations of a short formula, so a long one is cut as quickly.
inline int32_t lookEvery(std::size_t workPerStep)
{
    const std::size_t every = (static_cast<std::size_t>(cancelCheckMask) + 1) / (workPerStep + 1);
    return every > 0 ? static_cast<int32_t>(every) : 1;
}

inline bool timeToLook(int32_t i, int32_t every, const CancelFlag* cancel)
{
    return i % every == 0 && cancelRequested(cancel);
}

// The escape loop of the formula kernels around one formula step, z <- step(z).
template <class Step>
int32_t escapeLoop(int32_t maxIterations, Complex z0, double bailout, const CancelFlag* cancel, int32_t every,
                   Step step)
{
    Complex z = z0;
    for (int32_t i = 0; i < maxIterations; ++i) {
        if (z.re * z.re + z.im * z.im > bailout) return i;
        if (timeToLook(i, every, cancel)) return 0;
        z = step(z);
    }
    return 0;
}

template <class Step>
int32_t escapeLoopPeriodic(int32_t maxIterations, Complex z0, double bailout, const CancelFlag* cancel,
                           int32_t every, Step step)
{
    Complex z = z0;
    CycleTest cycle{z0.re, z0.im};
    for (int32_t i = 0; i < maxIterations; ++i) {
        if (z.re * z.re + z.im * z.im > bailout) return i;
        if (cycle.found(z.re, z.im)) return 0;
        if (timeToLook(i, every, cancel)) return 0;
        z = step(z);
        cycle.stepped();
    }
    return 0;
}

}  // namespace

int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout,
                      TokenList& scratch, const CancelFlag* cancel)
{
    return escapeLoop(maxIterations, z0, bailout, cancel, lookEvery(formula.size() * formula.size()),
                      [&](Complex z) { return formulaStep(formula, z, scratch, cancel); });
}

int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0,
                              double bailout, TokenList& scratch, const CancelFlag* cancel)
{
    return escapeLoopPeriodic(maxIterations, z0, bailout, cancel, lookEvery(formula.size() * formula.size()),
                              [&](Complex z) { return formulaStep(formula, z, scratch, cancel); });
}

int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout)
{
    TokenList scratch;
    return escapeFormula(formula, maxIterations, z0, bailout, scratch);
}

int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0,
                              double bailout)
{
    TokenList scratch;
    return escapeFormulaPeriodic(formula, maxIterations, z0, bailout, scratch);
}

namespace {

// The addend of a program that is the power map (powerPlusAddend).
Complex addendOf(const FormulaProgram& program, int32_t addend, Complex c)
{
    return addend == programC ? c : program.constants[static_cast<std::size_t>(addend - programConstants)];
}

}  // namespace

namespace {

// A program that is the power map runs as that map, any other one step by
// step from its operations.
template <bool periodic>
int32_t programOrbit(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c, double bailout,
                     Complex* slots, const CancelFlag* cancel)
{
    int32_t exponent = 0;
    if (const int32_t addend = powerPlusAddend(program, exponent); addend >= 0) {
        const Complex k = addendOf(program, addend, c);
        if (exponent == 2)
            return periodic ? escapeQuadraticPeriodic(maxIterations, z0, k, bailout, cancel)
                            : escapeQuadratic(maxIterations, z0, k, bailout, cancel);
        return periodic ? escapePowerPeriodic(maxIterations, exponent, z0, k, bailout, cancel)
                        : escapePower(maxIterations, exponent, z0, k, bailout, cancel);
    }
    const auto step = [&](Complex z) { return runProgram(program, z, c, slots, cancel); };
    const int32_t every = lookEvery(program.operations.size());
    return periodic ? escapeLoopPeriodic(maxIterations, z0, bailout, cancel, every, step)
                    : escapeLoop(maxIterations, z0, bailout, cancel, every, step);
}

}  // namespace

int32_t escapeProgram(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c,
                      double bailout, Complex* slots, const CancelFlag* cancel)
{
    return programOrbit<false>(program, maxIterations, z0, c, bailout, slots, cancel);
}

int32_t escapeProgramPeriodic(const FormulaProgram& program, int32_t maxIterations, Complex z0,
                              Complex c, double bailout, Complex* slots, const CancelFlag* cancel)
{
    return programOrbit<true>(program, maxIterations, z0, c, bailout, slots, cancel);
}
