#pragma once
// Evaluation of a token list by priority passes, and the same passes run dry
// to validate a list.

#include <functional>
#include <string>

#include "base/complex.h"
#include "formula/token.h"

// The caption of every formula error box.
extern const char* const formulaErrorCaption;  // "Fehler beim Auflösen des Funktionsterms"

// Receives an error message (UTF-8) for the warning box; the viewers show it,
// tests and tools read it.
using MessageSink = std::function<void(const std::string& caption, const std::string& text)>;

int tokenPriority(uint8_t kind);

// The exponent of '^': the real part rounded to the nearest integer, an exact
// half upward; beyond the 32-bit range it saturates, NaN gives 0.
int32_t powerExponent(double re);

// Reduces a validated list, every variable substituted, to its value. The
// list is consumed. cancel, when set, cuts long powers short.
Complex evaluateTokens(TokenList& list, const CancelFlag* cancel = nullptr);

// True when the list can be evaluated; otherwise reports the first problem
// to sink and returns false. The list is consumed.
bool validateTokens(TokenList& list, const MessageSink& sink);
