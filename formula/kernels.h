#pragma once
// Escape-time kernels that iterate z <- f(z) for a typed formula.

#include <cstdint>

#include "base/complex.h"
#include "formula/program.h"
#include "formula/token.h"

// formula is only read; every 'z' in it takes the current iterate. scratch is
// the working copy, refilled at every step (its storage is reused).
int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout, TokenList& scratch,
                      const CancelFlag* cancel = nullptr);
int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout,
                              TokenList& scratch, const CancelFlag* cancel = nullptr);

// With a scratch list of their own, for single calls.
int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout);
int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout);

// The same kernels running the compiled program: z0 and c as for the token
// list with c substituted; slots as prepareSlots made them. Bit for bit the
// results of the token kernels.
int32_t escapeProgram(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c, double bailout,
                      Complex* slots, const CancelFlag* cancel = nullptr);
int32_t escapeProgramPeriodic(const FormulaProgram& program, int32_t maxIterations, Complex z0, Complex c,
                              double bailout, Complex* slots, const CancelFlag* cancel = nullptr);
