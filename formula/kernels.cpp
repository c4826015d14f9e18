/*
 * Iterates a typed formula from z0 and returns the count that countOf makes of the orbit. There
 * are two routes: token lists are copied, substituted and evaluated anew at every step, while
 * compiled programs run their operations on prepared slots. Both pass through formulaOrbit into
 * escapeOrbit, except that a program which is a power plus an addend goes straight to the
 * quadratic or power orbit. Working storage comes from the caller, so calls running at the same
 * time need their own.
 */
#include "formula/kernels.h"

#include "base/orbit.h"
#include "formula/evaluate.h"
#include "formula/tokenizer.h"

namespace {

// Only 'z' is replaced here, so any 'c' in formula must already carry its value.
inline Complex formulaStep(const TokenList& formula, Complex z, TokenList& scratch, const CancelFlag* cancel)
{
    scratch = formula;  // evaluation consumes the list
    substituteVariable('z', scratch, z);
    return evaluateTokens(scratch, cancel);
}

// Steps between two looks at the cancellation flag: about as much work as
// cancelInterval iterations of a short formula, so a long one is cut as
// quickly.
inline int32_t lookEvery(std::size_t workPerStep)
{
    // The added 1 keeps the divisor above zero for a program without operations, such as plain z.
    const std::size_t every = static_cast<std::size_t>(cancelInterval) / (workPerStep + 1);
    return every > 0 ? static_cast<int32_t>(every) : 1;
}

// The escape loop around one formula step, z <- step(z).
template <bool periodic, class Step>
int32_t formulaOrbit(int32_t maxIterations, Complex z0, double bailout, const CancelFlag* cancel, int32_t every,
                     Step step)
{
    const auto advance = [&](double& x, double& y) {
        const Complex z = step(Complex{x, y});
        x = z.re;
        y = z.im;
    };
    return countOf(escapeOrbit<periodic>(maxIterations, z0, bailout, cancel, every, advance), maxIterations);
}

template <bool periodic>
int32_t tokenOrbit(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout, TokenList& scratch,
                   const CancelFlag* cancel)
{
    // Work is taken as the square of the length, because each priority pass walks the whole list
    // and longer formulas can need more passes: z*z+c has 5 tokens and counts as 25.
    return formulaOrbit<periodic>(maxIterations, z0, bailout, cancel, lookEvery(formula.size() * formula.size()),
                                  [&](Complex z) { return formulaStep(formula, z, scratch, cancel); });
}

}  // namespace

// scratch must be a different list from formula, or the first step would consume the formula
// itself.
int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout, TokenList& scratch,
                      const CancelFlag* cancel)
{
    return tokenOrbit<false>(formula, maxIterations, z0, bailout, scratch, cancel);
}

int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout,
                              TokenList& scratch, const CancelFlag* cancel)
{
    return tokenOrbit<true>(formula, maxIterations, z0, bailout, scratch, cancel);
}

int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout)
{
    // Lives for the whole orbit, so its storage is reused from step to step.
    TokenList scratch;
    return escapeFormula(formula, maxIterations, z0, bailout, scratch);
}

int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout)
{
    TokenList scratch;
    return escapeFormulaPeriodic(formula, maxIterations, z0, bailout, scratch);
}

namespace {

// The addend of a program that is the power map (powerPlusAddend).
Complex addendOf(const FormulaProgram& program, int32_t addend, Complex c)
{
    // Constants are numbered from programConstants on, so subtracting it gives the index.
    // powerPlusAddend returns either programC or a constant's slot, which keeps the index in
    // range.
    return addend == programC ? c : program.constants[static_cast<std::size_t>(addend - programConstants)];
}

// A program that is the power map runs as that map (the quadratic map for
// z^2), any other one step by step from its operations.
template <bool periodic>
int32_t programOrbit(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c, double bailout,
                     Complex* slots, const CancelFlag* cancel)
{
    int32_t exponent = 0;
    // z^2+c and z*z+c both give exponent 2 with addend c and take the quadratic orbit; z^3+0.5
    // takes the power orbit with k = 0.5. z^2-c gives -1, as only '+' is matched, and runs step by
    // step below.
    if (const int32_t addend = powerPlusAddend(program, exponent); addend >= 0) {
        const Complex k = addendOf(program, addend, c);
        const Orbit orbit = exponent == 2 ? quadraticOrbit<periodic>(maxIterations, z0, k, bailout, cancel)
                                          : powerOrbit<periodic>(maxIterations, exponent, z0, k, bailout, cancel);
        return countOf(orbit, maxIterations);
    }
    // Each operation runs once per step, so the work grows with their number, not its square.
    return formulaOrbit<periodic>(maxIterations, z0, bailout, cancel, lookEvery(program.operations.size()),
                                  [&](Complex z) { return runProgram(program, z, c, slots, cancel); });
}

}  // namespace

// slots needs preparing once per program, not per orbit: runProgram writes only to result slots
// and leaves the constants in place.
int32_t escapeProgram(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c, double bailout,
                      Complex* slots, const CancelFlag* cancel)
{
    return programOrbit<false>(program, maxIterations, z0, c, bailout, slots, cancel);
}

int32_t escapeProgramPeriodic(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c,
                              double bailout, Complex* slots, const CancelFlag* cancel)
{
    return programOrbit<true>(program, maxIterations, z0, c, bailout, slots, cancel);
}
