/*
 * Computes one row of a job's cells by the deep walk, a lane kernel or a scalar kernel;
 * renderRowWith makes the choice. Apart from the blank one, the scalar rows wrap a per-pixel
 * function in a lambda and pass it down to fillRow, which supplies the points and stores the
 * cells. laneRow instead packs the same points and parameters into a LaneRow for a vector kernel.
 * These paths share the job's cancelled flag, which ends a row early with 1.
 */
#include "render/rows.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formula/kernels.h"
#include "formula/tokenizer.h"
#include "render/deep.h"
#include "render/escape.h"
#include "render/job.h"
#include "render/kinds.h"
#include "render/newton.h"
#include "render/simd.h"

namespace {

// Runs kernel(x, y) -> cell for every column of the row, x accumulated by one
// addition per column, y computed once. Stops when the render is abandoned.
template <class Kernel>
int32_t fillRow(RenderJob& job, int32_t row, Kernel kernel)
{
    // Widened before multiplying: row 40000 of width 60000 starts at cell 2400000000, beyond
    // int32_t.
    int32_t* out = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
    // Cells count rows from the job's own first row, the plane from the origin: with firstRow 100,
    // row 3 is stored at 3 * width but lies at originY + 103 * step.
    const double y = job.originY + static_cast<double>(job.firstRow + row) * job.step;
    const double step = job.step;
    double x = job.originX;
    for (int32_t i = 0; i < job.width; ++i) {
        const int32_t cell = kernel(x, y);
        // Looked at after the kernel and before the store, because a cancelled kernel returns
        // early with a count that means nothing (newtonCubic gives 0).
        if (cancelRequested(&job.cancelled)) return 1;
        out[i] = cell;
        // Repeated addition rounds differently from originX + i * step. laneRow adds the same way,
        // and changing only one of them would end the bit-for-bit agreement of their cells.
        x += step;
    }
    return 0;
}

// kernel(z0, c) for every pixel, the pixel taking the place its kind gives it.
template <class Kernel>
int32_t pointRow(RenderJob& job, int32_t row, Kernel kernel)
{
    const Complex seed{job.params.seedX, job.params.seedY};
    // The type must name a kind here, since the row is dereferenced unchecked; renderRowWith
    // returns earlier for one that does not.
    if (fractalKind(job.params.type)->pixelIsZ0)
        return fillRow(job, row, [&](double x, double y) { return kernel(Complex{x, y}, seed); });
    return fillRow(job, row, [&](double x, double y) { return kernel(Complex{0.0, 0.0}, Complex{x, y}); });
}

// The row through a lane kernel: the same pixel points as fillRow, all
// formed before the first pixel is computed.
int32_t laneRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, const LaneKernels& kernels,
                const FractalKind& kind, LaneRowKernel kernel)
{
    std::vector<double>& xs = buffers.xs;
    std::vector<double>& scratch = buffers.scratch;
    const FractalParams& p = job.params;
    // Allocates nothing while the capacity already covers the width, which is why the buffers are
    // sized before the workers run.
    xs.resize(static_cast<std::size_t>(job.width));
    double x = job.originX;
    for (double& column : xs) {
        column = x;
        x += job.step;
    }
    LaneRow lanes;
    lanes.xs = xs.data();
    lanes.width = job.width;
    lanes.y = job.originY + static_cast<double>(job.firstRow + row) * job.step;
    lanes.julia = kind.pixelIsZ0;
    lanes.seedX = p.seedX;
    lanes.seedY = p.seedY;
    lanes.maxIterations = p.maxIterations;
    lanes.exponent = p.exponent;
    lanes.bailout = p.bailout;
    lanes.cancel = &job.cancelled;
    lanes.cells = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
    // For the other kinds operationCount stays 0, so escapeRow does not shorten its interval
    // between looks at the cancel flag.
    if (kind.usesFormula) {
        const FormulaProgram& program = job.program;
        lanes.operations = program.operations.data();
        lanes.operationCount = static_cast<int32_t>(program.operations.size());
        lanes.constants = program.constants.data();
        lanes.constantCount = static_cast<int32_t>(program.constants.size());
        lanes.result = program.result;
        scratch.resize(scratchDoubles(kernels, program));
        const auto at = reinterpret_cast<std::uintptr_t>(scratch.data());
        // Doubles to skip to reach a 64-byte boundary, which FormulaMap needs as it reads the
        // scratch as whole vectors. An address 16 past a boundary skips (64 - 16) / 8 = 6; for one
        // already on it the outer remainder turns 64 into 0.
        const std::size_t skip =
            ((laneScratchAlignment - at % laneScratchAlignment) % laneScratchAlignment) / sizeof(double);
        lanes.scratch = scratch.data() + skip;
    }
    return kernel(lanes);
}

// Formulas by token passes, the reference of the compiled programs.
int32_t tokenPassRow(RenderJob& job, int32_t row)
{
    const FractalParams& p = job.params;
    const CancelFlag* cancel = &job.cancelled;
    const int32_t limit = p.maxIterations;
    const double bailout = p.bailout;
    const bool periodic = p.periodicityCheck != 0;
    if (!fractalKind(p.type)->pixelIsZ0) {
        // The pixel takes the place of c in a copy of the formula; both lists
        // keep their storage from pixel to pixel.
        TokenList withPixel;
        TokenList scratch;
        return fillRow(job, row, [&](double x, double y) {
            // Copied afresh for each pixel, because the substitution for the previous one has
            // replaced the variable with that pixel's value.
            withPixel = p.formula;
            substituteVariable('c', withPixel, {x, y});
            return encodeCount(periodic ? escapeFormulaPeriodic(withPixel, limit, {0.0, 0.0}, bailout, scratch, cancel)
                                        : escapeFormula(withPixel, limit, {0.0, 0.0}, bailout, scratch, cancel));
        });
    }
    TokenList scratch;
    return fillRow(job, row, [&](double x, double y) {
        return encodeCount(periodic ? escapeFormulaPeriodic(p.formula, limit, {x, y}, bailout, scratch, cancel)
                                    : escapeFormula(p.formula, limit, {x, y}, bailout, scratch, cancel));
    });
}

}  // namespace

// The extra 64 / 8 = 8 doubles cover the largest skip laneRow can make. With 16 pixels in flight
// and 5 slots this is 2 * 16 * 5 + 8 = 168.
std::size_t scratchDoubles(const LaneKernels& kernels, const FormulaProgram& program)
{
    return static_cast<std::size_t>(laneScratchDoubles(kernels, program)) + laneScratchAlignment / sizeof(double);
}

int32_t scalarBlankRow(RenderJob& job, int32_t row, WorkerBuffers&, bool)
{
    int32_t* out = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
    std::fill(out, out + job.width, 0);
    return 0;
}

// The cycle test is chosen once per row, outside the pixel loop. One function serves the
// Mandelbrot and Julia kinds alike, as pointRow alone decides which of z0 and c the pixel becomes.
int32_t scalarQuadraticRow(RenderJob& job, int32_t row, WorkerBuffers&, bool)
{
    const FractalParams& p = job.params;
    const CancelFlag* cancel = &job.cancelled;
    if (p.periodicityCheck != 0)
        return pointRow(job, row, [&](Complex z0, Complex c) {
            return encodeCount(escapeQuadraticPeriodic(p.maxIterations, z0, c, p.bailout, cancel));
        });
    return pointRow(job, row, [&](Complex z0, Complex c) {
        return encodeCount(escapeQuadratic(p.maxIterations, z0, c, p.bailout, cancel));
    });
}

// Built like scalarQuadraticRow, but the escape functions return a smooth value, so encodeSmooth
// must write the cell in place of encodeCount.
int32_t scalarSmoothRow(RenderJob& job, int32_t row, WorkerBuffers&, bool)
{
    const FractalParams& p = job.params;
    const CancelFlag* cancel = &job.cancelled;
    if (p.periodicityCheck != 0)
        return pointRow(job, row, [&](Complex z0, Complex c) {
            return encodeSmooth(escapeSmoothPeriodic(p.maxIterations, z0, c, p.bailout, cancel));
        });
    return pointRow(job, row, [&](Complex z0, Complex c) {
        return encodeSmooth(escapeSmooth(p.maxIterations, z0, c, p.bailout, cancel));
    });
}

int32_t scalarPowerRow(RenderJob& job, int32_t row, WorkerBuffers&, bool)
{
    const FractalParams& p = job.params;
    const CancelFlag* cancel = &job.cancelled;
    if (p.periodicityCheck != 0)
        return pointRow(job, row, [&](Complex z0, Complex c) {
            return encodeCount(escapePowerPeriodic(p.maxIterations, p.exponent, z0, c, p.bailout, cancel));
        });
    return pointRow(job, row, [&](Complex z0, Complex c) {
        return encodeCount(escapePower(p.maxIterations, p.exponent, z0, c, p.bailout, cancel));
    });
}

// Goes straight to fillRow: the pixel is the start and there is no c, so neither the seed nor the
// bailout is read.
int32_t scalarNewtonRow(RenderJob& job, int32_t row, WorkerBuffers&, bool)
{
    const CancelFlag* cancel = &job.cancelled;
    const int32_t limit = job.params.maxIterations;
    return fillRow(job, row, [&](double x, double y) { return encodeCount(newtonCubic(limit, {x, y}, cancel)); });
}

int32_t scalarFormulaRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses)
{
    if (tokenPasses) return tokenPassRow(job, row);
    const FractalParams& p = job.params;
    const CancelFlag* cancel = &job.cancelled;
    const bool periodic = p.periodicityCheck != 0;
    std::vector<Complex>& slots = buffers.programSlots;
    // Done once, ahead of the first pixel; the same slots then serve every pixel of the row.
    prepareSlots(job.program, slots);
    const bool pixelIsZ0 = fractalKind(p.type)->pixelIsZ0;
    return fillRow(job, row, [&](double x, double y) {
        const Complex z0 = pixelIsZ0 ? Complex{x, y} : Complex{0.0, 0.0};
        // c is the pixel even when z0 is too; that does no harm, as a formula of z alone has no c
        // to read.
        const Complex c{x, y};
        return encodeCount(
            periodic ? escapeProgramPeriodic(job.program, p.maxIterations, z0, c, p.bailout, slots.data(), cancel)
                     : escapeProgram(job.program, p.maxIterations, z0, c, p.bailout, slots.data(), cancel));
    });
}

// Tries the paths in order: deep, lanes, scalar. A deep job never falls through to the other two,
// whatever kernels are in use.
int32_t renderRowWith(RenderJob& job, int32_t row, WorkerBuffers& buffers)
{
    const FractalKind* kind = fractalKind(job.params.type);
    if (kind == nullptr) return 0;  // the row keeps what it held
    if (job.deep) {
        if (awaitDeepReference(job)) return deepRow(job, row, buffers.deepPixels);
        // A failed wait has two causes, and the flag tells them apart: an abandoned row reports 1
        // and leaves its cells alone instead of filling them with 0.
        if (cancelRequested(&job.cancelled)) return 1;
        // No memory for the reference: the row is drawn inside.
        int32_t* out = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
        std::fill(out, out + job.width, 0);
        return 0;
    }
    // Read once, so that a change through useRowKernels in the middle of a row cannot mix two
    // choices within it.
    const RowKernels choice = rowKernelsInUse();
    if (const LaneKernels* kernels = laneKernels(choice)) {
        const auto lanes = job.params.periodicityCheck != 0 ? kind->periodicLanes : kind->lanes;
        // A kind without a lane kernel falls through to its scalar row even under a vector set;
        // formulas there still run by their program, as only Reference asks for token passes.
        if (lanes != nullptr) return laneRow(job, row, buffers, *kernels, *kind, kernels->*lanes);
    }
    return kind->scalarRow(job, row, buffers, choice == RowKernels::Reference);
}
