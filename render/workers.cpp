#include "render/workers.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "render/state.h"
#include "formula/kernels.h"
#include "formula/tokenizer.h"
#include "render/escape.h"
#include "render/newton.h"
#include "render/simd.h"

namespace {

// Runs kernel(x, y) -> cell for every column of the row, x accumulated by one
// addition per column, y computed once. Stops when the render is abandoned.
template <class Kernel>
int32_t fillRow(RenderJob& job, int32_t row, Kernel kernel)
{
    int32_t* out = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
    const double y = job.originY + static_cast<double>(row) * job.step;
    const double step = job.step;
    double x = job.originX;
    for (int32_t i = 0; i < job.width; ++i) {
        const int32_t cell = kernel(x, y);
        if (cancelRequested(&job.cancelled)) return 1;
        out[i] = cell;
        x += step;
    }
    return 0;
}

void publishRow(FractalState& state, int32_t row)
{
    const int32_t index = state.height - 1 - row;
    state.rowFinished[static_cast<std::size_t>(index)] = 1;
    while (state.finishedPrefix < state.height &&
           state.rowFinished[static_cast<std::size_t>(state.finishedPrefix)] != 0) {
        ++state.finishedPrefix;
    }
    state.rowsRendered.store(state.finishedPrefix, std::memory_order_release);
}

void workerEntry(void* state)
{
    renderWorker(*static_cast<FractalState*>(state));
}

// The Mandelbrot kinds iterate from 0 with the pixel as constant, the Julia
// kinds from the pixel with the seed as constant.
template <class Kernel>
int32_t escapeRow(RenderJob& job, int32_t row, bool julia, Kernel kernel)
{
    const Complex seed{job.params.seedX, job.params.seedY};
    if (julia) return fillRow(job, row, [&](double x, double y) { return kernel(Complex{x, y}, seed); });
    return fillRow(job, row, [&](double x, double y) { return kernel(Complex{0.0, 0.0}, Complex{x, y}); });
}

// The lane kernel of the job's kind, or nullptr for kinds without one.
LaneRowKernel laneKernelFor(const LaneKernels& kernels, const FractalParams& p)
{
    const bool periodic = p.periodicityCheck != 0;
    switch (p.type) {
    case Mandelbrot:
    case Julia: return periodic ? kernels.quadraticPeriodic : kernels.quadratic;
    case MandelbrotSmooth:
    case JuliaSmooth: return periodic ? kernels.smoothPeriodic : kernels.smooth;
    case MandelbrotPower:
    case JuliaPower: return periodic ? kernels.powerPeriodic : kernels.power;
    case Newton: return kernels.newton;
    case FormulaWithC:
    case FormulaOfZ: return periodic ? kernels.formulaPeriodic : kernels.formula;
    default: return nullptr;
    }
}

// The lane scratch a program needs, with room to align it.
std::size_t scratchDoubles(const LaneKernels& kernels, const FormulaProgram& program)
{
    return static_cast<std::size_t>(laneScratchDoubles(kernels, program)) + laneScratchAlignment / sizeof(double);
}

// The row through a lane kernel: the same pixel points as fillRow, all
// formed before the first pixel is computed.
int32_t laneRow(RenderJob& job, int32_t row, WorkerBuffers& buffers, const LaneKernels& kernels, LaneRowKernel kernel)
{
    std::vector<double>& xs = buffers.xs;
    std::vector<double>& scratch = buffers.scratch;
    const FractalParams& p = job.params;
    xs.resize(static_cast<std::size_t>(job.width));
    double x = job.originX;
    for (double& column : xs) {
        column = x;
        x += job.step;
    }
    LaneRow lanes;
    lanes.xs = xs.data();
    lanes.width = job.width;
    lanes.y = job.originY + static_cast<double>(row) * job.step;
    lanes.julia = p.type == Julia || p.type == JuliaSmooth || p.type == JuliaPower || p.type == FormulaOfZ;
    lanes.seedX = p.seedX;
    lanes.seedY = p.seedY;
    lanes.maxIterations = p.maxIterations;
    lanes.exponent = p.exponent;
    lanes.bailout = p.bailout;
    lanes.cancel = &job.cancelled;
    lanes.cells = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
    if (p.type == FormulaWithC || p.type == FormulaOfZ) {
        const FormulaProgram& program = job.program;
        lanes.operations = program.operations.data();
        lanes.operationCount = static_cast<int32_t>(program.operations.size());
        lanes.constants = program.constants.data();
        lanes.constantCount = static_cast<int32_t>(program.constants.size());
        lanes.result = program.result;
        scratch.resize(scratchDoubles(kernels, program));
        const auto at = reinterpret_cast<std::uintptr_t>(scratch.data());
        const std::size_t skip = ((laneScratchAlignment - at % laneScratchAlignment) % laneScratchAlignment) / sizeof(double);
        lanes.scratch = scratch.data() + skip;
    }
    return kernel(lanes);
}

// Formulas by token passes, the reference of the compiled programs.
int32_t formulaRow(RenderJob& job, int32_t row)
{
    const FractalParams& p = job.params;
    const CancelFlag* cancel = &job.cancelled;
    const int32_t limit = p.maxIterations;
    const double bailout = p.bailout;
    const bool periodic = p.periodicityCheck != 0;
    if (p.type == FormulaWithC) {
        // The pixel takes the place of c in a copy of the formula; both lists
        // keep their storage from pixel to pixel.
        TokenList withPixel;
        TokenList scratch;
        return fillRow(job, row, [&](double x, double y) {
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

// Row r of the job, the kernels computing in buffers; 0 when done, 1 when
// cut short.
int32_t renderRowWith(RenderJob& job, int32_t row, WorkerBuffers& buffers)
{
    const FractalParams& p = job.params;
    const RowKernels choice = rowKernelsInUse();
    if (const LaneKernels* kernels = laneKernels(choice)) {
        if (const LaneRowKernel kernel = laneKernelFor(*kernels, p))
            return laneRow(job, row, buffers, *kernels, kernel);
    }

    const CancelFlag* cancel = &job.cancelled;
    const int32_t limit = p.maxIterations;
    const double bailout = p.bailout;
    const bool periodic = p.periodicityCheck != 0;
    const bool julia = p.type == Julia || p.type == JuliaSmooth || p.type == JuliaPower;

    switch (p.type) {
    case Blank: {
        int32_t* out = job.cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job.width);
        std::fill(out, out + job.width, 0);
        return 0;
    }
    case Mandelbrot:
    case Julia:
        if (periodic)
            return escapeRow(job, row, julia, [&](Complex z0, Complex c) {
                return encodeCount(escapeQuadraticPeriodic(limit, z0, c, bailout, cancel));
            });
        return escapeRow(job, row, julia, [&](Complex z0, Complex c) {
            return encodeCount(escapeQuadratic(limit, z0, c, bailout, cancel));
        });
    case MandelbrotSmooth:
    case JuliaSmooth:
        if (periodic)
            return escapeRow(job, row, julia, [&](Complex z0, Complex c) {
                return encodeSmooth(escapeSmoothPeriodic(limit, z0, c, bailout, cancel));
            });
        return escapeRow(job, row, julia, [&](Complex z0, Complex c) {
            return encodeSmooth(escapeSmooth(limit, z0, c, bailout, cancel));
        });
    case MandelbrotPower:
    case JuliaPower:
        if (periodic)
            return escapeRow(job, row, julia, [&](Complex z0, Complex c) {
                return encodeCount(escapePowerPeriodic(limit, p.exponent, z0, c, bailout, cancel));
            });
        return escapeRow(job, row, julia, [&](Complex z0, Complex c) {
            return encodeCount(escapePower(limit, p.exponent, z0, c, bailout, cancel));
        });
    case Newton:
        return fillRow(job, row, [&](double x, double y) {
            return encodeCount(newtonCubic(limit, {x, y}, cancel));
        });
    case FormulaWithC:
    case FormulaOfZ:
        if (choice != RowKernels::Reference) {
            std::vector<Complex>& slots = buffers.programSlots;
            prepareSlots(job.program, slots);
            const bool withC = p.type == FormulaWithC;
            return fillRow(job, row, [&](double x, double y) {
                const Complex z0 = withC ? Complex{0.0, 0.0} : Complex{x, y};
                const Complex c{x, y};
                return encodeCount(periodic ? escapeProgramPeriodic(job.program, limit, z0, c, bailout, slots.data(), cancel)
                                            : escapeProgram(job.program, limit, z0, c, bailout, slots.data(), cancel));
            });
        }
        return formulaRow(job, row);
    default:
        // Any other type writes nothing: the row keeps what it held.
        return 0;
    }
}

}  // namespace

int32_t renderRow(RenderJob& job, int32_t row)
{
    thread_local WorkerBuffers buffers;
    return renderRowWith(job, row, buffers);
}

void pauseWorkers(FractalState& state)
{
    std::unique_lock<std::mutex> lock(state.jobLock);
    state.handOutPaused = true;
    state.rowsIdle.wait(lock, [&] { return state.rowsInFlight == 0; });
    lock.release();  // held until resumeWorkers
}

void resumeWorkers(FractalState& state)
{
    state.handOutPaused = false;
    const bool rowsWaiting = state.rowsPending > 0;
    state.jobLock.unlock();
    if (rowsWaiting) state.rowsAvailable.notify_all();
}

namespace {

// What the render of a job with these params and this program needs of a
// worker's buffers.
struct BufferNeeds {
    std::size_t cells = 0;
    std::size_t scratch = 0;
    std::size_t slots = 0;
};

BufferNeeds buffersFor(int32_t width, const FractalParams& params, const FormulaProgram& program)
{
    BufferNeeds needs;
    needs.cells = static_cast<std::size_t>(std::max(width, 0));
    if (params.type == FormulaWithC || params.type == FormulaOfZ) {
        if (const LaneKernels* kernels = laneKernels(rowKernelsInUse())) needs.scratch = scratchDoubles(*kernels, program);
        needs.slots = static_cast<std::size_t>(program.slotCount());
    }
    return needs;
}

std::unique_ptr<WorkerBuffers> buffersOf(const BufferNeeds& needs)
{
    auto buffers = std::make_unique<WorkerBuffers>();
    buffers->xs.reserve(needs.cells);
    buffers->scratch.reserve(needs.scratch);
    buffers->programSlots.reserve(needs.slots);
    return buffers;
}

// A vector of at least n elements; a much larger one is given back, so that
// the scratch of a long formula does not outlive it.
template <class T>
bool fits(const std::vector<T>& v, std::size_t n)
{
    return v.capacity() >= n && v.capacity() <= 2 * n + 4096;
}

// New buffers for every worker whose present ones do not fit; allocated
// before the render is touched, so that a failure changes nothing.
std::vector<std::unique_ptr<WorkerBuffers>> replacementBuffers(const FractalState& state, const BufferNeeds& needs)
{
    std::vector<std::unique_ptr<WorkerBuffers>> fresh(state.workerBuffers.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const WorkerBuffers& old = *state.workerBuffers[i];
        if (fits(old.xs, needs.cells) && fits(old.scratch, needs.scratch) &&
            fits(old.programSlots, needs.slots))
            continue;
        fresh[i] = buffersOf(needs);
    }
    return fresh;
}

}  // namespace

int32_t startRender(FractalState& state)
{
    // Everything that allocates comes first: when memory runs out the render
    // in progress goes on untouched.
    FractalParams params;
    FormulaProgram program;
    std::vector<std::unique_ptr<WorkerBuffers>> buffers;
    try {
        params = state.params;  // the job's deep copy of the formula
        if (params.type == FormulaWithC || params.type == FormulaOfZ)
            compileProgram(params.formula, params.type == FormulaWithC, program);
        buffers = replacementBuffers(state, buffersFor(state.width, params, program));
        reserveResample(state.width);
        state.rowFinished.reserve(static_cast<std::size_t>(std::max(state.height, 0)));
        // The job about to become current; workers may still write the other.
        if (state.previousJob)
            reserveCells(*state.previousJob, static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height));
    } catch (const std::bad_alloc&) {
        state.renderRefused = true;
        return -1;
    }

    // Cut the row in flight short; otherwise the pause below could wait for a
    // row of billions of iterations.
    if (state.currentJob) state.currentJob->cancelled.store(true, std::memory_order_relaxed);
    pauseWorkers(state);
    std::swap(state.currentJob, state.previousJob);
    RenderJob& job = *state.currentJob;
    if (job.width != state.width || job.height != state.height)
        allocateCells(job, state.width, state.height);  // reserved above: no allocation
    setupJob(job, FractalParams{}, state.centreX, state.centreY, state.radius);
    job.params = std::move(params);
    job.program = std::move(program);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        if (buffers[i]) std::swap(buffers[i], state.workerBuffers[i]);
    job.prefilled = state.zoomAnimationMode > 0 && state.previousJob->height > 0;
    if (job.prefilled) resampleJob(job, *state.previousJob);
    job.cancelled.store(false, std::memory_order_relaxed);
    state.rowsPending = state.height;
    state.rowFinished.assign(static_cast<std::size_t>(std::max(state.height, 0)), 0);
    state.finishedPrefix = 0;
    state.rowsRendered.store(0, std::memory_order_release);
    state.rowsComposed = 0;
    ++state.rendersStarted;
    resumeWorkers(state);
    return 0;  // the buffers replaced are freed here, outside the lock
}

void renderWorker(FractalState& state)
{
    // Started workers take the buffers made for them in turn; any other
    // caller computes in storage of its own.
    const int32_t index = state.workersStarted.fetch_add(1, std::memory_order_relaxed);
    thread_local WorkerBuffers ownBuffers;
    for (;;) {
        RenderJob* job = nullptr;
        WorkerBuffers* buffers = &ownBuffers;
        int32_t row = 0;
        {
            std::unique_lock<std::mutex> lock(state.jobLock);
            // Idle workers sleep until rows are handed out or the end comes:
            // a finished picture costs no processor time.
            const auto work = [&] { return state.stopRequested || (!state.handOutPaused && state.rowsPending > 0); };
            while (!work()) {
                state.rowsAvailable.wait(lock);
                if (!work()) ++state.idleWakeups;
            }
            if (state.stopRequested) return;
            row = --state.rowsPending;
            job = state.currentJob.get();
            if (index >= 0 && static_cast<std::size_t>(index) < state.workerBuffers.size())
                buffers = state.workerBuffers[static_cast<std::size_t>(index)].get();
            ++state.rowsInFlight;
        }
        bool cut;
        try {
            cut = renderRowWith(*job, row, *buffers) != 0;
        } catch (const std::bad_alloc&) {
            // Not reached with the buffers startRender sized; a row that
            // cannot be computed is drawn inside rather than ending the program.
            int32_t* out = job->cells + static_cast<std::size_t>(row) * static_cast<std::size_t>(job->width);
            std::fill(out, out + job->width, 0);
            cut = false;
        }
        {
            std::lock_guard<std::mutex> lock(state.jobLock);
            // A cut row belongs to an abandoned render and is not counted.
            if (!cut) publishRow(state, row);
            if (--state.rowsInFlight == 0) state.rowsIdle.notify_all();
        }
    }
}

int32_t hardwareWorkerCount()
{
    const unsigned threads = std::thread::hardware_concurrency();  // 0 when unknown
    return static_cast<int32_t>(std::clamp<unsigned>(threads, 1u, static_cast<unsigned>(maxWorkerCount)));
}

void startWorkers(FractalState& state)
{
    const BufferNeeds needs = buffersFor(state.width, state.currentJob->params, state.currentJob->program);
    state.workerBuffers.clear();
    for (int32_t i = 0; i < state.threadCount; ++i) state.workerBuffers.push_back(buffersOf(needs));
    state.workersStarted.store(0, std::memory_order_relaxed);
    state.threads.assign(static_cast<std::size_t>(state.threadCount), WorkerThread{});
    for (WorkerThread& thread : state.threads)
        thread = startWorkerThread(workerEntry, &state, workerStackBytes);
}

void stopWorkers(FractalState& state)
{
    {
        std::lock_guard<std::mutex> lock(state.jobLock);
        state.stopRequested = true;
        if (state.currentJob) state.currentJob->cancelled.store(true, std::memory_order_relaxed);
    }
    state.rowsAvailable.notify_all();
    for (WorkerThread& thread : state.threads) joinWorkerThread(thread);
    state.threads.clear();
    state.threads.shrink_to_fit();
    state.workerBuffers.clear();
}
