#include "formula/evaluate.h"

#include <cmath>
#include <cstddef>

#include "formula/operators.h"
#include "formula/text_encoding.h"
#include "formula/tokenizer.h"
#include "render/escape.h"

const char* const formulaErrorCaption = "Fehler beim Auflösen des Funktionsterms";

namespace {

constexpr int bracketDepth = 8;

bool isOperator(uint8_t kind)
{
    return kind == '+' || kind == '-' || kind == '*' || kind == '/' || kind == '^';
}

// The live neighbours of token i, or npos.
std::size_t liveBefore(const TokenList& list, std::size_t i)
{
    while (i > 0) {
        --i;
        if (list[i].kind != ErasedKind) return i;
    }
    return std::string::npos;
}

std::size_t liveAfter(const TokenList& list, std::size_t i)
{
    for (++i; i < list.size(); ++i)
        if (list[i].kind != ErasedKind) return i;
    return std::string::npos;
}

// One priority scan: the highest effective priority (at least 0), and the
// depth at the end of the list.
int highestPriority(const TokenList& list, int& endDepth)
{
    int depth = 0;
    int highest = 0;
    for (const FormulaToken& token : list) {
        if (token.kind == ErasedKind) continue;
        if (token.kind == '(') depth += bracketDepth;
        const int priority = tokenPriority(token.kind) + depth;
        if (priority > highest) highest = priority;
        if (token.kind == ')') depth -= bracketDepth;
    }
    endDepth = depth;
    return highest;
}

Complex apply(uint8_t op, Complex l, Complex r, const CancelFlag* cancel)
{
    if (op == '^') return complexPowInt(l, powerExponent(r.re), cancel);
    return applyArithmetic(op, l, r);
}

// One execution scan at priority highest. Evaluating, each operator writes
// its result into its left operand; dry, it checks the operands instead and
// writes the placeholder (1, 1). False (dry only) when an operand is missing.
bool executeScan(TokenList& list, int highest, bool dry, const CancelFlag* cancel)
{
    int depth = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        FormulaToken& token = list[i];
        if (token.kind == ErasedKind) continue;
        if (token.kind == '(') depth += bracketDepth;
        const int priority = tokenPriority(token.kind) + depth;
        if (token.kind == ')') depth -= bracketDepth;
        if (priority != highest) continue;
        if (token.kind == '(' || token.kind == ')') {
            token.kind = ErasedKind;
            continue;
        }
        if (!isOperator(token.kind)) continue;
        const std::size_t left = liveBefore(list, i);
        const std::size_t right = liveAfter(list, i);
        if (dry) {
            if (left == std::string::npos || right == std::string::npos ||
                list[left].kind != ValueKind || list[right].kind != ValueKind)
                return false;
            list[left].re = 1.0;
            list[left].im = 1.0;
        } else {
            const Complex result = apply(token.kind, {list[left].re, list[left].im},
                                         {list[right].re, list[right].im}, cancel);
            list[left].re = result.re;
            list[left].im = result.im;
        }
        list[right].kind = ErasedKind;
        token.kind = ErasedKind;
    }
    return true;
}

}  // namespace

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
    for (;;) {
        int endDepth = 0;
        const int highest = highestPriority(list, endDepth);
        if (highest == 0) break;
        executeScan(list, highest, false, cancel);
    }
    for (const FormulaToken& token : list)
        if (token.kind != ErasedKind) return {token.re, token.im};
    // Validation refuses a list without any value; should one get here,
    // it is taken as not escaping.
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
        if (kind == ErasedKind || kind == ValueKind || kind == '(' || kind == ')' || isOperator(kind))
            continue;
        return refuse("Ungültiger Token: " + utf8FromFormulaByte(kind));
    }
    for (;;) {
        int endDepth = 0;
        const int highest = highestPriority(list, endDepth);
        if (endDepth != 0) return refuse("Unvollständige Klammersetzung");
        if (highest == 0) break;
        if (!executeScan(list, highest, true, nullptr)) return refuse("Ungültiger Funktionsterm");
    }
    // Brackets alone, or nothing at all, have no value to evaluate to.
    for (const FormulaToken& token : list)
        if (token.kind == ValueKind) return true;
    return refuse("Ungültiger Funktionsterm");
}
