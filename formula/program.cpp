#include "formula/program.h"

#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "formula/evaluate.h"
#include "formula/operators.h"
#include "render/escape.h"

namespace {

constexpr int bracketDepth = 8;
constexpr std::size_t none = std::string::npos;

bool isOperator(uint8_t kind)
{
    return kind == '+' || kind == '-' || kind == '*' || kind == '/' || kind == '^';
}

std::size_t liveBefore(const std::vector<uint8_t>& kinds, std::size_t i)
{
    while (i > 0) {
        --i;
        if (kinds[i] != ErasedKind) return i;
    }
    return none;
}

std::size_t liveAfter(const std::vector<uint8_t>& kinds, std::size_t i)
{
    for (++i; i < kinds.size(); ++i)
        if (kinds[i] != ErasedKind) return i;
    return none;
}

// The passes of evaluateTokens played on the kinds alone. Every token holds
// a value, as it does in the list (operators and brackets too, should one be
// taken as an operand): token i starts as constant i, or as z or c.
class Compiler {
public:
    Compiler(const TokenList& formula, bool cIsVariable, FormulaProgram& program)
        : program_(program), kinds_(formula.size()), slots_(formula.size())
    {
        for (std::size_t i = 0; i < formula.size(); ++i) {
            kinds_[i] = formula[i].kind;
            program.constants.push_back({formula[i].re, formula[i].im});
            slots_[i] = programConstants + static_cast<int32_t>(i);
            if (kinds_[i] == 'z') slots_[i] = programZ;
            if (kinds_[i] == 'c' && cIsVariable) slots_[i] = programC;
        }
    }

    void run()
    {
        for (;;) {
            const int highest = highestPriority();
            if (highest == 0) break;
            if (!executeScan(highest)) return setResult(nanSlot());
        }
        for (std::size_t i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] != ErasedKind) return setResult(slots_[i]);
        setResult(nanSlot());
    }

private:
    FormulaProgram& program_;
    std::vector<uint8_t> kinds_;
    std::vector<int32_t> slots_;
    std::vector<ProgramOperation> operations_;

    // Result slots follow the constants, so they are numbered at the end.
    static constexpr int32_t resultBase = -1;
    static int32_t resultSlot(std::size_t index) { return resultBase - static_cast<int32_t>(index); }

    int32_t nanSlot()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        program_.constants.push_back({nan, nan});
        return programConstants + static_cast<int32_t>(program_.constants.size()) - 1;
    }

    int highestPriority() const
    {
        int depth = 0;
        int highest = 0;
        for (const uint8_t kind : kinds_) {
            if (kind == ErasedKind) continue;
            if (kind == '(') depth += bracketDepth;
            const int priority = tokenPriority(kind) + depth;
            if (priority > highest) highest = priority;
            if (kind == ')') depth -= bracketDepth;
        }
        return highest;
    }

    // False when an operator lacks a neighbour, which validation refuses.
    bool executeScan(int highest)
    {
        int depth = 0;
        for (std::size_t i = 0; i < kinds_.size(); ++i) {
            const uint8_t kind = kinds_[i];
            if (kind == ErasedKind) continue;
            if (kind == '(') depth += bracketDepth;
            const int priority = tokenPriority(kind) + depth;
            if (kind == ')') depth -= bracketDepth;
            if (priority != highest) continue;
            if (kind == '(' || kind == ')') {
                kinds_[i] = ErasedKind;
                continue;
            }
            if (!isOperator(kind)) continue;
            const std::size_t left = liveBefore(kinds_, i);
            const std::size_t right = liveAfter(kinds_, i);
            if (left == none || right == none) return false;
            ProgramOperation op;
            op.kind = kind;
            op.left = slots_[left];
            op.right = slots_[right];
            slots_[left] = resultSlot(operations_.size());
            operations_.push_back(op);
            kinds_[right] = ErasedKind;
            kinds_[i] = ErasedKind;
        }
        return true;
    }

    void setResult(int32_t slot)
    {
        const int32_t first = program_.firstResult();
        const auto resolve = [first](int32_t s) { return s < 0 ? first + (resultBase - s) : s; };
        for (ProgramOperation& op : operations_) {
            op.left = resolve(op.left);
            op.right = resolve(op.right);
            if (op.kind == '^' && op.right >= programConstants && op.right < first) {
                op.constantExponent = true;
                op.exponent = powerExponent(program_.constants[static_cast<std::size_t>(op.right - programConstants)].re);
            }
        }
        program_.operations = std::move(operations_);
        program_.result = resolve(slot);
    }
};

}  // namespace

void compileProgram(const TokenList& formula, bool cIsVariable, FormulaProgram& program)
{
    program.constants.clear();
    program.operations.clear();
    program.result = programZ;
    Compiler(formula, cIsVariable, program).run();
}

int32_t powerPlusAddend(const ProgramOperation* operations, int32_t operationCount, int32_t constantCount,
                        int32_t result, int32_t& exponent)
{
    const int32_t first = programConstants + constantCount;
    if (operationCount != 2 || result != first + 1) return -1;
    const ProgramOperation& power = operations[0];
    if (power.left != programZ) return -1;
    if (power.kind == '^' && power.constantExponent)
        exponent = power.exponent;
    else if (power.kind == '*' && power.right == programZ)
        exponent = 2;
    else
        return -1;
    const ProgramOperation& sum = operations[1];
    if (sum.kind != '+') return -1;
    int32_t addend;
    if (sum.left == first)
        addend = sum.right;
    else if (sum.right == first)
        addend = sum.left;
    else
        return -1;
    return addend == programC || (addend >= programConstants && addend < first) ? addend : -1;
}

int32_t powerPlusAddend(const FormulaProgram& program, int32_t& exponent)
{
    return powerPlusAddend(program.operations.data(), static_cast<int32_t>(program.operations.size()),
                           static_cast<int32_t>(program.constants.size()), program.result, exponent);
}

void prepareSlots(const FormulaProgram& program, std::vector<Complex>& slots)
{
    slots.assign(static_cast<std::size_t>(program.slotCount()), Complex{0.0, 0.0});
    for (std::size_t i = 0; i < program.constants.size(); ++i)
        slots[programConstants + i] = program.constants[i];
}

Complex runProgram(const FormulaProgram& program, Complex z, Complex c, Complex* slots,
                   const CancelFlag* cancel)
{
    // z, c and the value just computed come from registers, the rest from
    // the slots: most operations take the result of the one before.
    int32_t target = program.firstResult();
    int32_t lastSlot = -1;
    Complex last{0.0, 0.0};
    const auto value = [&](int32_t slot) {
        if (slot == lastSlot) return last;
        if (slot == programZ) return z;
        if (slot == programC) return c;
        return slots[slot];
    };
    for (const ProgramOperation& op : program.operations) {
        const Complex l = value(op.left);
        const Complex r = value(op.right);
        Complex out;
        if (op.kind != '^') {
            out = applyArithmetic(op.kind, l, r);
        } else if (op.constantExponent && op.exponent == 2) {
            // complexPowInt for n = 2, written out: one multiplication.
            out = {l.re * l.re - l.im * l.im, l.re * l.im + l.im * l.re};
        } else {
            out = complexPowInt(l, op.constantExponent ? op.exponent : powerExponent(r.re), cancel);
        }
        if (target == program.result) return out;  // later operations cannot change it
        slots[target] = out;
        last = out;
        lastSlot = target;
        ++target;
    }
    return value(program.result);
}
