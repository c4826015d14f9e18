#pragma once
// Installing a typed formula as the fractal to draw.

#include <string>

#include "formula/evaluate.h"

struct FractalState;

// The box text for a formula that does not fit in memory.
inline constexpr const char* formulaMemoryRefusal = "Für diese Formel reicht der Speicher nicht.";

// Checks text; when it is refused, reports to sink and changes nothing.
// Otherwise cancels a waiting seed pick, installs the formula, chooses
// FormulaWithC or FormulaOfZ, resets the view and starts the render; the
// caller then marks the menu. True when the formula was installed; false
// also when there is too little memory for it, which the sink is told and
// which changes nothing either.
bool compileFormula(FractalState& state, const std::string& text, const MessageSink& sink);
