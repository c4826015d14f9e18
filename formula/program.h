#pragma once
// A formula turned into a straight-line program. Which operators
// evaluateTokens carries out, in which order and on which operands, follows
// from the token kinds alone, so it can be worked out once per job; the
// program then does exactly those operations on the same values, without
// copying and rescanning the list at every iteration.

#include <cstdint>
#include <vector>

#include "base/complex.h"
#include "formula/token.h"

// Slots: z, c, the distinct constants the program reads (one slot for
// equal bits), then the results. A result slot is taken again once the value
// in it has been read for the last time, so a program needs only as many of
// them as values are waiting at once, not one per operation.
constexpr int32_t programZ = 0;
constexpr int32_t programC = 1;
constexpr int32_t programConstants = 2;

// slot[target] = slot[left] kind slot[right]; both operands are read before
// the target is written, so target may be one of them. A power whose right
// operand is a constant has its exponent worked out here.
struct ProgramOperation {
    uint8_t kind = '+';  // '+', '-', '*', '/' or '^'
    bool constantExponent = false;
    int32_t left = 0;
    int32_t right = 0;
    int32_t target = 0;
    int32_t exponent = 0;
};

struct FormulaProgram {
    std::vector<Complex> constants;
    std::vector<ProgramOperation> operations;
    int32_t result = programZ;  // the slot holding the formula's value
    int32_t resultSlots = 0;

    int32_t firstResult() const { return programConstants + static_cast<int32_t>(constants.size()); }
    int32_t slotCount() const { return firstResult() + resultSlots; }
};

// 'z' tokens read slot z; 'c' tokens read slot c when cIsVariable (the pixel
// of FormulaWithC), otherwise they keep their value like any other token.
// Only the operations the value depends on are kept, each after its
// operands, in an order that keeps few results waiting.
void compileProgram(const TokenList& formula, bool cIsVariable, FormulaProgram& program);

// The power map in disguise: z^k with a constant exponent, or z*z (k = 2,
// the same operations), then that plus an addend, c or a constant, on either
// side. Returns the addend's slot and sets exponent to k, or returns -1 for
// any other program. Such a program runs as the power map (the quadratic map
// for k = 2), which does exactly its operations: addition and
// multiplication give the same result either way round.
int32_t powerPlusAddend(const ProgramOperation* operations, int32_t operationCount, int32_t constantCount,
                        int32_t result, int32_t& exponent);
int32_t powerPlusAddend(const FormulaProgram& program, int32_t& exponent);

// The slots of one evaluation, with the constants in place; they stay valid
// for every evaluation of the same program.
void prepareSlots(const FormulaProgram& program, std::vector<Complex>& slots);

// evaluateTokens of the formula with z (and c) substituted, bit for bit.
Complex runProgram(const FormulaProgram& program, Complex z, Complex c, Complex* slots,
                   const CancelFlag* cancel = nullptr);
