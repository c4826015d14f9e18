#include "formula/program.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "base/power.h"
#include "formula/evaluate.h"
#include "formula/operators.h"
#include "formula/passes.h"

namespace {

constexpr std::size_t none = std::string::npos;

// The passes of evaluateTokens played on the kinds alone. Every token holds
// a value, as it does in the list (operators and brackets too, should one be
// taken as an operand): token i starts as constant i, or as z or c. While the
// passes run, an operand is z, c, programConstants + the index of its value,
// or resultBase - the index of the operation that gives it.
class Compiler {
public:
    Compiler(const TokenList& formula, bool cIsVariable) : kinds_(formula.size()), refs_(formula.size())
    {
        for (std::size_t i = 0; i < formula.size(); ++i) {
            kinds_[i] = formula[i].kind;
            values_.push_back({formula[i].re, formula[i].im});
            refs_[i] = programConstants + static_cast<int32_t>(i);
            if (kinds_[i] == 'z') refs_[i] = programZ;
            if (kinds_[i] == 'c' && cIsVariable) refs_[i] = programC;
        }
    }

    void run(FormulaProgram& program)
    {
        const auto kindOf = [this](std::size_t i) -> uint8_t& { return kinds_[i]; };
        const auto record = [this](uint8_t kind, std::size_t left, std::size_t right) {
            ProgramOperation op;
            op.kind = kind;
            op.left = refs_[left];
            op.right = refs_[right];
            refs_[left] = resultRef(operations_.size());
            operations_.push_back(op);
            return true;
        };
        // An operator without a neighbour, which validation refuses, gives NaN.
        if (runPasses(kinds_.size(), kindOf, false, record) != PassesEnd::Done) return finish(nanValue(), program);
        for (std::size_t i = 0; i < kinds_.size(); ++i)
            if (kinds_[i] != ErasedKind) return finish(refs_[i], program);
        finish(nanValue(), program);
    }

private:
    std::vector<uint8_t> kinds_;
    std::vector<int32_t> refs_;
    std::vector<Complex> values_;
    std::vector<ProgramOperation> operations_;

    static constexpr int32_t resultBase = -1;
    static int32_t resultRef(std::size_t index) { return resultBase - static_cast<int32_t>(index); }
    static std::size_t operationOf(int32_t ref) { return static_cast<std::size_t>(resultBase - ref); }

    int32_t nanValue()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        values_.push_back({nan, nan});
        return programConstants + static_cast<int32_t>(values_.size()) - 1;
    }

    // The operations the result depends on, each after its operands. Each is
    // a function of its two operands alone, so any such order gives the same
    // bits; of two operands, the one that needs more result slots is worked
    // out first, so that few values wait at once (a chain needs one, a
    // balanced tree of n operations about log2 n).
    std::vector<std::size_t> evaluationOrder(int32_t result) const
    {
        std::vector<std::size_t> order;
        if (result >= 0) return order;  // no operation can change it
        const std::size_t count = operations_.size();
        std::vector<int32_t> need(count, 0);  // operations come after their operands
        const auto needOf = [&need](int32_t ref) { return ref < 0 ? need[operationOf(ref)] : 0; };
        for (std::size_t k = 0; k < count; ++k) {
            const int32_t a = needOf(operations_[k].left);
            const int32_t b = needOf(operations_[k].right);
            need[k] = a == b ? a + 1 : std::max(a, b);
        }
        // Depth first without recursion: a formula may nest thousands deep.
        struct Visit {
            std::size_t operation;
            int stage;
        };
        std::vector<bool> done(count, false);
        std::vector<Visit> stack{{operationOf(result), 0}};
        while (!stack.empty()) {
            const Visit visit = stack.back();
            const ProgramOperation& op = operations_[visit.operation];
            if (visit.stage == 2) {
                stack.pop_back();
                if (!done[visit.operation]) order.push_back(visit.operation);
                done[visit.operation] = true;
                continue;
            }
            const bool rightFirst = needOf(op.right) > needOf(op.left);
            const int32_t operand = (visit.stage == 0) != rightFirst ? op.left : op.right;
            ++stack.back().stage;
            if (operand < 0 && !done[operationOf(operand)]) stack.push_back({operationOf(operand), 0});
        }
        return order;
    }

    void finish(int32_t result, FormulaProgram& program)
    {
        const std::vector<std::size_t> order = evaluationOrder(result);
        const std::size_t count = order.size();
        std::vector<ProgramOperation> operations;
        operations.reserve(count);
        for (const std::size_t k : order) operations.push_back(operations_[k]);

        // One constant slot per value read, equal bits sharing it.
        std::vector<int32_t> constantSlot(values_.size(), -1);
        std::map<std::pair<uint64_t, uint64_t>, int32_t> byBits;
        const auto mapConstant = [&](int32_t ref) {
            if (ref < programConstants) return;
            const auto index = static_cast<std::size_t>(ref - programConstants);
            if (constantSlot[index] >= 0) return;
            const Complex v = values_[index];
            const auto [at, added] =
                byBits.try_emplace(std::pair{std::bit_cast<uint64_t>(v.re), std::bit_cast<uint64_t>(v.im)},
                                   programConstants + static_cast<int32_t>(program.constants.size()));
            if (added) program.constants.push_back(v);
            constantSlot[index] = at->second;
        };
        for (const ProgramOperation& op : operations) {
            mapConstant(op.left);
            mapConstant(op.right);
        }
        mapConstant(result);
        const int32_t first = program.firstResult();

        // The last reader of each result; the formula's value is read at the end.
        std::vector<std::size_t> lastRead(operations_.size(), none);
        for (std::size_t i = 0; i < count; ++i)
            for (const int32_t ref : {operations[i].left, operations[i].right})
                if (ref < 0) lastRead[operationOf(ref)] = i;
        if (result < 0) lastRead[operationOf(result)] = count;

        // A slot is free after its value's last read; the operation that
        // reads it may already write its result there.
        std::vector<int32_t> slotOf(operations_.size(), -1);
        std::vector<int32_t> free;
        int32_t slots = 0;
        for (std::size_t i = 0; i < count; ++i) {
            for (const int32_t ref : {operations[i].left, operations[i].right}) {
                if (ref >= 0 || lastRead[operationOf(ref)] != i) continue;
                free.push_back(slotOf[operationOf(ref)]);
                lastRead[operationOf(ref)] = none;  // z*z of one result frees it once
            }
            int32_t& slot = slotOf[order[i]];
            if (free.empty()) {
                slot = slots++;
            } else {
                slot = free.back();
                free.pop_back();
            }
            if (lastRead[order[i]] == none) free.push_back(slot);  // never read
        }

        const auto resolve = [&](int32_t ref) {
            if (ref < 0) return first + slotOf[operationOf(ref)];
            if (ref >= programConstants) return constantSlot[static_cast<std::size_t>(ref - programConstants)];
            return ref;
        };
        for (std::size_t i = 0; i < count; ++i) {
            ProgramOperation& op = operations[i];
            op.left = resolve(op.left);
            op.right = resolve(op.right);
            op.target = first + slotOf[order[i]];
            if (op.kind == '^' && op.right >= programConstants && op.right < first) {
                op.constantExponent = true;
                op.exponent =
                    powerExponent(program.constants[static_cast<std::size_t>(op.right - programConstants)].re);
            }
        }
        program.operations = std::move(operations);
        program.result = resolve(result);
        program.resultSlots = slots;
    }
};

}  // namespace

void compileProgram(const TokenList& formula, bool cIsVariable, FormulaProgram& program)
{
    program = FormulaProgram{};
    Compiler(formula, cIsVariable).run(program);
}

int32_t powerPlusAddend(const ProgramOperation* operations, int32_t operationCount, int32_t constantCount,
                        int32_t result, int32_t& exponent)
{
    const int32_t first = programConstants + constantCount;
    if (operationCount != 2) return -1;
    const ProgramOperation& power = operations[0];
    const ProgramOperation& sum = operations[1];
    if (power.left != programZ || power.target < first || sum.target != result) return -1;
    if (power.kind == '^' && power.constantExponent)
        exponent = power.exponent;
    else if (power.kind == '*' && power.right == programZ)
        exponent = 2;
    else
        return -1;
    if (sum.kind != '+') return -1;
    int32_t addend;
    if (sum.left == power.target)
        addend = sum.right;
    else if (sum.right == power.target)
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
    for (std::size_t i = 0; i < program.constants.size(); ++i) slots[programConstants + i] = program.constants[i];
}

Complex runProgram(const FormulaProgram& program, Complex z, Complex c, Complex* slots, const CancelFlag* cancel)
{
    // z, c and the value just computed come from registers, the rest from
    // the slots: most operations take the result of the one before.
    int32_t lastSlot = -1;
    Complex last{0.0, 0.0};
    const auto value = [&](int32_t slot) {
        if (slot == lastSlot) return last;
        if (slot == programZ) return z;
        if (slot == programC) return c;
        return slots[slot];
    };
    const std::size_t count = program.operations.size();
    for (std::size_t i = 0; i < count; ++i) {
        const ProgramOperation& op = program.operations[i];
        const Complex l = value(op.left);
        const Complex r = value(op.right);
        Complex out;
        if (op.kind != '^') {
            out = applyArithmetic(op.kind, l, r);
        } else if (op.constantExponent && op.exponent == 2) {
            out = squareOf(l);
        } else {
            out = complexPowInt(l, op.constantExponent ? op.exponent : powerExponent(r.re), cancel);
        }
        if (i + 1 == count && op.target == program.result) return out;
        slots[op.target] = out;
        last = out;
        lastSlot = op.target;
    }
    return value(program.result);
}
