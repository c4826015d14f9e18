#include "render/workers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "app/clock.h"
#include "app/state.h"
#include "formula/kernels.h"
#include "formula/tokenizer.h"
#include "render/escape.h"
#include "render/newton.h"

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

}  // namespace

int32_t renderRow(RenderJob& job, int32_t row)
{
    const FractalParams& p = job.params;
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
    case FormulaWithC: {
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
    case FormulaOfZ: {
        TokenList scratch;
        return fillRow(job, row, [&](double x, double y) {
            return encodeCount(periodic ? escapeFormulaPeriodic(p.formula, limit, {x, y}, bailout, scratch, cancel)
                                        : escapeFormula(p.formula, limit, {x, y}, bailout, scratch, cancel));
        });
    }
    default:
        // Any other type writes nothing: the row keeps what it held.
        return 0;
    }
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
    state.jobLock.unlock();
}

int32_t startRender(FractalState& state)
{
    // Cut the row in flight short; otherwise the pause below could wait for a
    // row of billions of iterations.
    if (state.currentJob) state.currentJob->cancelled.store(true, std::memory_order_relaxed);
    pauseWorkers(state);
    std::swap(state.currentJob, state.previousJob);
    RenderJob& job = *state.currentJob;
    if (job.width != state.width || job.height != state.height)
        allocateCells(job, state.width, state.height);
    setupJob(job, state.params, state.centreX, state.centreY, state.radius);
    if (state.zoomAnimationMode > 0 && state.previousJob->height > 0)
        resampleJob(job, *state.previousJob);
    job.cancelled.store(false, std::memory_order_relaxed);
    state.rowsPending = state.height;
    state.rowFinished.assign(static_cast<std::size_t>(std::max(state.height, 0)), 0);
    state.finishedPrefix = 0;
    state.rowsRendered.store(0, std::memory_order_release);
    state.rowsComposed = 0;
    ++state.rendersStarted;
    resumeWorkers(state);
    return 0;
}

void renderWorker(FractalState& state)
{
    for (;;) {
        RenderJob* job = nullptr;
        int32_t row = 0;
        {
            std::lock_guard<std::mutex> lock(state.jobLock);
            if (state.stopRequested) return;
            if (!state.handOutPaused && state.rowsPending > 0) {
                row = --state.rowsPending;
                job = state.currentJob.get();
                ++state.rowsInFlight;
            }
        }
        if (job == nullptr) {
            sleepOneMillisecond();
            continue;
        }
        const bool cut = renderRow(*job, row) != 0;
        {
            std::lock_guard<std::mutex> lock(state.jobLock);
            // A cut row belongs to an abandoned render and is not counted.
            if (!cut) publishRow(state, row);
            if (--state.rowsInFlight == 0) state.rowsIdle.notify_all();
        }
    }
}

void startWorkers(FractalState& state)
{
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
    for (WorkerThread& thread : state.threads) joinWorkerThread(thread);
    state.threads.clear();
    state.threads.shrink_to_fit();
}
