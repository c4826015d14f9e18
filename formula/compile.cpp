/*
 * Puts typed text into the state as its formula and starts a render, but only once a trial copy
 * has passed validation, so refused text leaves the state as it was.
 */
#include "formula/compile.h"

#include <algorithm>

#include "app/state.h"
#include "formula/tokenizer.h"
#include "render/workers.h"

bool compileFormula(FractalState& state, const std::string& text, const MessageSink& sink)
{
    TokenList scratch;
    tokenizeFormula(text, scratch);
    substituteVariable('c', scratch, {1.0, 1.0});
    substituteVariable('z', scratch, {1.0, 1.0});
    if (!validateTokens(scratch, sink)) return false;

    seedPickType = 0;
    // Tokenized afresh, since scratch lost its variables and was consumed by validation.
    tokenizeFormula(text, state.params.formula);
    const bool withC = std::any_of(state.params.formula.begin(), state.params.formula.end(),
                                   [](const FormulaToken& token) { return token.kind == 'c'; });
    state.params.type = withC ? FormulaWithC : FormulaOfZ;
    resetView(state);
    startRender(state);
    return true;
}
