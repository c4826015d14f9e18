/*
 * Checks a formula given as text and, if it is valid, makes it the fractal on show. A scratch
 * token list with numbers in place of c and z is validated first; the real list then enters the
 * state, the view is reset and a render started. If that render is refused, the earlier formula,
 * kind and view are put back.
 */
#include "app/compile_formula.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "formula/tokenizer.h"
#include "render/deep_view.h"
#include "render/state.h"
#include "render/workers.h"

bool compileFormula(FractalState& state, const std::string& text, const MessageSink& sink)
{
    const auto outOfMemory = [&] {
        if (sink) sink(formulaErrorCaption, formulaMemoryRefusal);
        return false;
    };
    TokenList formula;
    try {
        TokenList scratch;
        tokenizeFormula(text, scratch);
        substituteVariable('c', scratch, {1.0, 1.0});
        substituteVariable('z', scratch, {1.0, 1.0});
        if (!validateTokens(scratch, sink)) return false;
        // Tokenized again because the substitution has replaced the variables in scratch.
        tokenizeFormula(text, formula);
    } catch (const std::bad_alloc&) {
        return outOfMemory();
    }

    const bool withC =
        std::any_of(formula.begin(), formula.end(), [](const FormulaToken& token) { return token.kind == 'c'; });
    // What the render would replace, kept until it has started.
    const double centreX = state.centreX;
    const double centreY = state.centreY;
    const double radius = state.radius;
    const std::shared_ptr<const DeepView> deepView = state.deepView;
    const uint8_t historyValid = state.history[historySize - 1].valid;
    const FractalType type = state.params.type;
    // The swap leaves the old tokens in formula, so undoing it below needs no new memory.
    std::swap(state.params.formula, formula);
    state.params.type = withC ? FormulaWithC : FormulaOfZ;
    resetView(state);
    if (startRender(state) != 0) {
        // Too little memory to draw it: the picture in progress stays.
        std::swap(state.params.formula, formula);
        state.params.type = type;
        state.centreX = centreX;
        state.centreY = centreY;
        state.radius = radius;
        state.deepView = deepView;
        state.history[historySize - 1].valid = historyValid;
        state.renderRefused = false;
        return outOfMemory();
    }
    return true;
}
