#pragma once
// Escape-time kernels that iterate z <- f(z) for a typed formula.

#include <cstdint>

#include "formula/token.h"
#include "render/complex.h"

// formula is only read; every 'z' in it takes the current iterate. scratch is
// the working copy, refilled at every step (its storage is reused).
int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout,
                      TokenList& scratch, const CancelFlag* cancel = nullptr);
int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0,
                              double bailout, TokenList& scratch, const CancelFlag* cancel = nullptr);

// With a scratch list of their own, for single calls.
int32_t escapeFormula(const TokenList& formula, int32_t maxIterations, Complex z0, double bailout);
int32_t escapeFormulaPeriodic(const TokenList& formula, int32_t maxIterations, Complex z0,
                              double bailout);
