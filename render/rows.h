#pragma once
// The rows of a job: the scalar kernels of each kind, and the lane path.

#include <cstdint>
#include <vector>

#include "base/complex.h"
#include "render/simd.h"

struct RenderJob;

// The buffers one worker's kernels compute in. Sized on the UI thread
// (startWorkers, startRender) so that workers never allocate.
struct WorkerBuffers {
    std::vector<double> xs;
    std::vector<double> scratch;
    std::vector<Complex> programSlots;
    // A deep row's pixels on their way to the lanes.
    std::vector<DeepLanePixel> deepPixels;
};

// Row r of the job by the kernels in use (rowKernelsInUse), computing in
// buffers; 0 when done, 1 when cut short. A type that names no kind writes
// nothing.
int32_t renderRowWith(RenderJob& job, int32_t row, WorkerBuffers& buffers);

// The scalar rows of the kinds, for the table of kinds.
int32_t scalarBlankRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);
int32_t scalarQuadraticRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);
int32_t scalarSmoothRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);
int32_t scalarPowerRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);
int32_t scalarNewtonRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);
int32_t scalarFormulaRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, bool tokenPasses);

// The lane scratch a program needs, with room to align it.
struct LaneKernels;
struct FormulaProgram;
std::size_t scratchDoubles(const LaneKernels& kernels, const FormulaProgram& program);
