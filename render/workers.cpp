#include "render/workers.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "formula/program.h"
#include "render/deep.h"
#include "render/kinds.h"
#include "render/rows.h"
#include "render/simd.h"
#include "render/state.h"

namespace {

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

}  // namespace

int32_t renderRow(RenderJob& job, int32_t row)
{
    thread_local WorkerBuffers buffers;
    return renderRowWith(job, row, buffers);
}

int32_t publishedRows(const FractalState& state)
{
    return state.rowsRendered.load(std::memory_order_acquire);
}

int32_t referencePermille(const FractalState& state)
{
    const RenderJob* job = state.currentJob.get();
    if (job == nullptr || !job->deep) return -1;
    const DeepRender& deep = *job->deep;
    if (deep.ready.load(std::memory_order_acquire) || deep.failed.load(std::memory_order_acquire)) return -1;
    const int64_t done = deep.done.load(std::memory_order_relaxed);
    const int64_t total = std::max<int64_t>(deep.total, 1);
    return static_cast<int32_t>(std::min<int64_t>(done * 1000 / total, 1000));
}

DeepMemoryRefusal referenceOutOfMemory(const FractalState& state)
{
    const RenderJob* job = state.currentJob.get();
    if (job == nullptr || !job->deep || !job->deep->outOfMemory.load(std::memory_order_acquire)) return {};
    return {job->deep->params.maxIterations, job->deep->reservedBytes};
}

namespace {

// Cuts the render of the job short: its row in flight, and the workers that
// wait for its reference orbits.
void abandonJob(RenderJob& job)
{
    job.cancelled.store(true, std::memory_order_relaxed);
    if (job.deep) wakeDeepWaiters(*job.deep);
}

}  // namespace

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
    const FractalKind* kind = fractalKind(params.type);
    if (kind != nullptr && kind->usesFormula) {
        if (const LaneKernels* kernels = laneKernels(rowKernelsInUse()))
            needs.scratch = scratchDoubles(*kernels, program);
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
    buffers->deepPixels.reserve(needs.cells);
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
        if (fits(old.xs, needs.cells) && fits(old.scratch, needs.scratch) && fits(old.programSlots, needs.slots) &&
            fits(old.deepPixels, needs.cells))
            continue;
        fresh[i] = buffersOf(needs);
    }
    return fresh;
}

}  // namespace

namespace {

// startRender for a job of height rows of the band's picture; the height
// and the band change while the workers are paused.
int32_t startRenderOf(FractalState& state, int32_t height, const RowBand& band)
{
    // Everything that allocates comes first: when memory runs out the render
    // in progress goes on untouched.
    FractalParams params;
    FormulaProgram program;
    std::vector<std::unique_ptr<WorkerBuffers>> buffers;
    std::shared_ptr<DeepRender> deep;
    const int32_t pictureHeight = band.pictureHeight > 0 ? band.pictureHeight : height;
    try {
        params = state.params;  // the job's deep copy of the formula
        const FractalKind* kind = fractalKind(params.type);
        if (kind != nullptr && kind->usesFormula) compileProgram(params.formula, !kind->pixelIsZ0, program);
        if (state.deepView) {
            // The orbits of the picture on screen (or the one before it)
            // serve again when only the radius changed.
            const DeepRender* previous = nullptr;
            for (const auto* job : {state.currentJob.get(), state.previousJob.get()})
                if (previous == nullptr && job != nullptr && job->deep) previous = job->deep.get();
            deep = makeDeepRender(params, *state.deepView, state.width, pictureHeight, previous);
        }
        buffers = replacementBuffers(state, buffersFor(state.width, params, program));
        reserveResample(state.width);
        state.rowFinished.reserve(static_cast<std::size_t>(std::max(height, 0)));
        // The job about to become current; workers may still write the other.
        if (state.previousJob)
            reserveCells(*state.previousJob, static_cast<std::size_t>(state.width) * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        state.renderRefused = true;
        return -1;
    }

    // Cut the row in flight short; otherwise the pause below could wait for a
    // row of billions of iterations.
    if (state.currentJob) abandonJob(*state.currentJob);
    pauseWorkers(state);
    state.height = height;
    state.band = band;
    std::swap(state.currentJob, state.previousJob);
    RenderJob& job = *state.currentJob;
    if (job.width != state.width || job.height != state.height)
        allocateCells(job, state.width, state.height);  // reserved above: no allocation
    setupJob(job, FractalParams{}, state.centreX, state.centreY, state.radius, state.band);
    job.params = std::move(params);
    job.program = std::move(program);
    job.deepView = deep ? state.deepView : nullptr;
    job.deepStep = deep ? deep->step : FloatExp{};
    job.pictureHeight = pictureHeight;
    job.deep = std::move(deep);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        if (buffers[i]) std::swap(buffers[i], state.workerBuffers[i]);
    // A band's rows are not where resampleJob would look for them.
    job.prefilled = state.zoomAnimationMode > 0 && state.previousJob->height > 0 && state.band.pictureHeight == 0;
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

}  // namespace

int32_t startRender(FractalState& state)
{
    return startRenderOf(state, state.height, state.band);
}

int32_t startBandRender(FractalState& state, const RowBand& band, int32_t height)
{
    return startRenderOf(state, height, band);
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
#if defined(__GLIBC__)
    // The workers allocate from the one main heap. A heap of a thread's own
    // takes 64 MiB of address space; where that is not left (a deep
    // reference orbit reserved the rest), glibc tries to make one again on
    // every allocation of that thread, and a reference computed there would
    // spend minutes in failed mmap calls. The workers hardly allocate.
    mallopt(M_ARENA_MAX, 1);
#endif

    const BufferNeeds needs = buffersFor(state.width, state.currentJob->params, state.currentJob->program);
    state.workerBuffers.clear();
    for (int32_t i = 0; i < state.threadCount; ++i) state.workerBuffers.push_back(buffersOf(needs));
    state.workersStarted.store(0, std::memory_order_relaxed);
    state.threads.assign(static_cast<std::size_t>(state.threadCount), WorkerThread{});
    for (WorkerThread& thread : state.threads) thread = startWorkerThread(workerEntry, &state, workerStackBytes);
}

void stopWorkers(FractalState& state)
{
    {
        std::lock_guard<std::mutex> lock(state.jobLock);
        state.stopRequested = true;
        if (state.currentJob) abandonJob(*state.currentJob);
    }
    state.rowsAvailable.notify_all();
    for (WorkerThread& thread : state.threads) joinWorkerThread(thread);
    state.threads.clear();
    state.threads.shrink_to_fit();
    state.workerBuffers.clear();
}
