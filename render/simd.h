#pragma once
// Rows computed several pixels at a time, one pixel per lane of a vector.
// Each lane does exactly the operations of the scalar kernel in its order, so
// the cells are those of the scalar kernels bit for bit; the instruction set
// is chosen at run time, so one program runs on every processor.

#include <cstdint>

#include "base/complex.h"
#include "formula/program.h"
#include "render/bla_step.h"

// How renderRow computes its pixels.
enum class RowKernels : int32_t {
    Reference,  // the scalar kernel per pixel, formulas by token passes
    Compiled,   // the scalar kernel per pixel, formulas by their program
    Portable,   // lanes of plain doubles, any processor
    Sse2,       // vectors of two doubles
    Avx2,       // vectors of four doubles
};

bool rowKernelsSupported(RowKernels kernels);
// The fastest set this processor runs; what renderRow uses unless told.
RowKernels bestRowKernels();
RowKernels rowKernelsInUse();
// For tests and benchmarks; a set the processor lacks falls back to the best.
void useRowKernels(RowKernels kernels);
const char* rowKernelsName(RowKernels kernels);

// One row of pixels for a lane kernel. The Mandelbrot kinds (julia false)
// start at z0 = 0 with c = pixel, the Julia kinds at z0 = pixel with
// c = seed; FormulaWithC is of the first sort, FormulaOfZ of the second.
struct LaneRow {
    const double* xs = nullptr;  // the real part of each column, accumulated
    int32_t width = 0;
    double y = 0.0;
    bool julia = false;
    double seedX = 0.0;
    double seedY = 0.0;
    int32_t maxIterations = 0;
    int32_t exponent = 0;
    double bailout = 0.0;
    // The formula kinds: the job's program, and laneScratchDoubles of room
    // for its slots, aligned to laneScratchAlignment.
    const ProgramOperation* operations = nullptr;
    int32_t operationCount = 0;
    const Complex* constants = nullptr;
    int32_t constantCount = 0;
    int32_t result = 0;
    double* scratch = nullptr;
    const CancelFlag* cancel = nullptr;
    int32_t* cells = nullptr;  // width cells, encoded
};

// Each fills row.cells and returns 0, or 1 when the render was abandoned
// and the row cut short.
using LaneRowKernel = int32_t (*)(const LaneRow& row);

// A reference orbit of a deep render as the lanes read it: its values and
// its skip tables in doubles.
struct DeepLaneOrbit {
    const Complex* z = nullptr;
    int64_t size = 0;
    const BlaStep<double>* const* levels = nullptr;
    const int64_t* levelSizes = nullptr;
    int32_t levelCount = 0;
    // The skips past the tables' last one, as ReferenceOrbit's narrowTail.
    const BlaStep<double>* const* tail = nullptr;
    const int64_t* tailSizes = nullptr;
    int32_t tailCount = 0;
    int64_t tailFrom = 0;
    // The skip over a periodic orbit's whole period, as ReferenceOrbit's.
    const BlaStep<double>* whole = nullptr;
    int64_t wholeLength = 0;
    // The cycle test at the rebase where the orbit ends: only below this |z|^2.
    double cycleBelow = 0.0;
};

// A pixel of a deep row whose delta doubles hold: where it stands.
struct DeepLanePixel {
    double dx;
    double dy;
    double dcx;
    double dcy;
    int64_t m;       // step of its reference orbit
    int32_t n;       // iteration
    int32_t orbit;   // 0 main, 1 start
    int32_t column;  // its cell
    // For the cycle test: its value at a kept rebase, its rebases so far
    // and the one kept next.
    double keptX;
    double keptY;
    int32_t rebases;
    int32_t keepAt;
};

// The pixels of a deep row for the lanes, each followed from where it stands
// exactly as the scalar walk does.
struct DeepLaneRow {
    DeepLaneOrbit orbits[2];
    int32_t rebaseTo = 0;
    int32_t power = 2;
    double bailout = 0.0;
    int32_t maxIterations = 0;
    bool smooth = false;
    bool skips = true;
    bool periodic = false;
    const CancelFlag* cancel = nullptr;
    const DeepLanePixel* pixels = nullptr;
    int32_t count = 0;
    int32_t* cells = nullptr;
};

using DeepLaneKernel = int32_t (*)(const DeepLaneRow& row);

struct LaneKernels {
    LaneRowKernel quadratic;
    LaneRowKernel quadraticPeriodic;
    LaneRowKernel smooth;
    LaneRowKernel smoothPeriodic;
    LaneRowKernel power;
    LaneRowKernel powerPeriodic;
    LaneRowKernel newton;
    LaneRowKernel formula;
    LaneRowKernel formulaPeriodic;
    int32_t formulaLanes;  // pixels the formula kernels keep in flight
    DeepLaneKernel deep;
};

// nullptr for the scalar sets and for a set the processor lacks.
const LaneKernels* laneKernels(RowKernels kernels);

constexpr int32_t laneScratchAlignment = 64;
inline int32_t laneScratchDoubles(const LaneKernels& kernels, const FormulaProgram& program)
{
    return 2 * kernels.formulaLanes * program.slotCount();
}

// Called by the lane code out of line, so that the units compiled for one
// instruction set share no code with the others.
bool laneCancelled(const CancelFlag* cancel);
int32_t laneSmoothCell(int32_t n, double x, double y);
Complex lanePower(Complex z, double exponent, const CancelFlag* cancel);

// The tables of each instruction set, in their own units.
const LaneKernels& portableLaneKernels();
const LaneKernels& sse2LaneKernels();
const LaneKernels& avx2LaneKernels();
