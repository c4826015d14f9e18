#pragma once
// The compiled form of a typed formula: a flat list of tokens in text order.

#include <cstdint>
#include <vector>

constexpr uint8_t ValueKind = 127;  // a complex value in re, im
constexpr uint8_t ErasedKind = 0;   // consumed during evaluation

struct FormulaToken {
    uint8_t kind = ErasedKind;
    double re = 0.0;
    double im = 0.0;
};

using TokenList = std::vector<FormulaToken>;
