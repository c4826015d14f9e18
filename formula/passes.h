#pragma once
// The priority passes of the formula language, written once for the three
// that play them: validation (on placeholders), evaluation (on values) and
// the compiler (on the operations that will give the values), so that what
// one accepts the others compute, in the same order on the same operands.
//
// A pass finds the highest effective priority of the live tokens (a token's
// own, plus bracketDepth for every bracket around it; a bracket counts
// itself), then goes through the list once: brackets at that priority are
// erased, and each operator at it is applied to its live neighbours, the
// result taking the left one's place while the operator and the right one
// are erased. The passes end when no live token has a priority above 0.

#include <cstddef>
#include <cstdint>
#include <string>

#include "formula/evaluate.h"
#include "formula/token.h"

inline bool isFormulaOperator(uint8_t kind)
{
    return kind == '+' || kind == '-' || kind == '*' || kind == '/' || kind == '^';
}

enum class PassesEnd {
    Done,
    Unbalanced,  // a pass ended inside brackets (only when asked to look)
    Refused,     // an operator lacked a neighbour, or apply refused its operands
};

namespace {

constexpr int bracketDepth = 8;

// kindOf(i) is a reference to the kind of token i of count; apply(kind,
// left, right) applies the operator to the live tokens left and right and
// returns false to stop the passes. With checkBalance the passes stop at a
// pass that ends inside brackets.
template <class KindOf, class Apply>
PassesEnd runPasses(std::size_t count, KindOf&& kindOf, bool checkBalance, Apply&& apply)
{
    const auto liveBefore = [&](std::size_t i) {
        while (i > 0) {
            --i;
            if (kindOf(i) != ErasedKind) return i;
        }
        return std::string::npos;
    };
    const auto liveAfter = [&](std::size_t i) {
        for (++i; i < count; ++i)
            if (kindOf(i) != ErasedKind) return i;
        return std::string::npos;
    };
    for (;;) {
        int depth = 0;
        int highest = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t kind = kindOf(i);
            if (kind == ErasedKind) continue;
            if (kind == '(') depth += bracketDepth;
            const int priority = tokenPriority(kind) + depth;
            if (priority > highest) highest = priority;
            if (kind == ')') depth -= bracketDepth;
        }
        if (checkBalance && depth != 0) return PassesEnd::Unbalanced;
        if (highest == 0) return PassesEnd::Done;
        depth = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t kind = kindOf(i);
            if (kind == ErasedKind) continue;
            if (kind == '(') depth += bracketDepth;
            const int priority = tokenPriority(kind) + depth;
            if (kind == ')') depth -= bracketDepth;
            if (priority != highest) continue;
            if (kind == '(' || kind == ')') {
                kindOf(i) = ErasedKind;
                continue;
            }
            if (!isFormulaOperator(kind)) continue;
            const std::size_t left = liveBefore(i);
            const std::size_t right = liveAfter(i);
            if (left == std::string::npos || right == std::string::npos || !apply(kind, left, right))
                return PassesEnd::Refused;
            kindOf(right) = ErasedKind;
            kindOf(i) = ErasedKind;
        }
    }
}

}  // namespace
