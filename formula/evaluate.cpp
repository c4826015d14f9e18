#include "formula/evaluate.h"

#include <cmath>
#include <cstddef>

#include "base/power.h"
#include "formula/operators.h"
#include "formula/passes.h"
#include "formula/text_encoding.h"
#include "formula/tokenizer.h"

const char* const formulaErrorCaption = "Fehler beim Auflösen des Funktionsterms";

int tokenPriority(uint8_t kind)
{
    switch (kind) {
    case '(':
    case ')': return 1;
    case '+':
    case '-': return 2;
    case '*':
    case '/': return 3;
    case '^': return 4;
    default: return 0;
    }
}

int32_t powerExponent(double re)
{
    if (std::isnan(re)) return 0;
    if (re >= 2147483647.0) return INT32_MAX;
    if (re <= -2147483648.0) return INT32_MIN;
    const double below = std::floor(re);
    // re - below is exact here, so an exact half goes up and nothing less does.
    const double rounded = re - below >= 0.5 ? below + 1.0 : below;
    return static_cast<int32_t>(rounded);
}

Complex evaluateTokens(TokenList& list, const CancelFlag* cancel)
{
    const auto kindOf = [&](std::size_t i) -> uint8_t& { return list[i].kind; };
    // Each operator writes its result into its left operand.
    const PassesEnd end = runPasses(list.size(), kindOf, false, [&](uint8_t op, std::size_t left, std::size_t right) {
        const Complex l{list[left].re, list[left].im};
        const Complex r{list[right].re, list[right].im};
        const Complex result = op == '^' ? complexPowInt(l, powerExponent(r.re), cancel) : applyArithmetic(op, l, r);
        list[left].re = result.re;
        list[left].im = result.im;
        return true;
    });
    if (end == PassesEnd::Done) {
        for (const FormulaToken& token : list)
            if (token.kind != ErasedKind) return {token.re, token.im};
    }
    // Validation refuses a list without any value, or with an operator
    // lacking an operand; should one get here, it is taken as not escaping.
    return {std::nan(""), std::nan("")};
}

bool validateTokens(TokenList& list, const MessageSink& sink)
{
    const auto refuse = [&](const std::string& text) {
        if (sink) sink(formulaErrorCaption, text);
        return false;
    };
    for (const FormulaToken& token : list) {
        const uint8_t kind = token.kind;
        if (isDeleteToken(token)) return refuse("Ungültiger Token: " + utf8FromFormulaByte(ValueKind));
        if (kind == ErasedKind || kind == ValueKind || kind == '(' || kind == ')' || isFormulaOperator(kind)) continue;
        return refuse("Ungültiger Token: " + utf8FromFormulaByte(kind));
    }
    // The passes run dry: each operator checks that its operands are values
    // and leaves the placeholder (1, 1).
    const auto kindOf = [&](std::size_t i) -> uint8_t& { return list[i].kind; };
    const PassesEnd end = runPasses(list.size(), kindOf, true, [&](uint8_t, std::size_t left, std::size_t right) {
        if (list[left].kind != ValueKind || list[right].kind != ValueKind) return false;
        list[left].re = 1.0;
        list[left].im = 1.0;
        return true;
    });
    if (end == PassesEnd::Unbalanced) return refuse("Unvollständige Klammersetzung");
    if (end == PassesEnd::Refused) return refuse("Ungültiger Funktionsterm");
    // Brackets alone, or nothing at all, have no value to evaluate to.
    for (const FormulaToken& token : list)
        if (token.kind == ValueKind) return true;
    return refuse("Ungültiger Funktionsterm");
}
