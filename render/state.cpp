#include "render/state.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "base/clock.h"
#include "render/deep_view.h"
#include "render/kinds.h"
#include "render/workers.h"

FractalState::FractalState(int32_t pictureWidth, int32_t pictureHeight, int32_t workers)
    : threadCount(workers), width(pictureWidth), height(pictureHeight)
{
}

FractalState::~FractalState()
{
    if (!threads.empty()) stopWorkers(*this);
}

int32_t initState(FractalState& state)
{
    state.params.bailout = 4.0;
    state.centreX = -0.7;
    state.centreY = 0.0;
    if (state.threadCount <= 0) state.threadCount = hardwareWorkerCount();
    state.radius = 1.5;
    state.params.type = MandelbrotSmooth;
    state.params.maxIterations = 256;
    state.params.periodicityCheck = 1;
    state.history[historySize - 1].valid = 0;

    state.intensity = 1.0f;
    state.cycleStep = 8;

    state.currentJob = std::make_unique<RenderJob>();
    state.previousJob = std::make_unique<RenderJob>();
    state.animationJob = std::make_unique<RenderJob>();

    state.animationClock = 0;
    state.zoomAnimationMode = OneSecondZoomAnimation;

    // Every buffer a picture of this size needs, up front: later renders and
    // zoom animations then allocate no cells, and a size that does not fit
    // in memory is refused here, before any worker runs.
    try {
        const std::size_t cells =
            static_cast<std::size_t>(std::max(state.width, 0)) * static_cast<std::size_t>(std::max(state.height, 0));
        for (RenderJob* job : {state.currentJob.get(), state.previousJob.get(), state.animationJob.get()})
            reserveCells(*job, cells);
        // startRender reserves the rest (the row flags, the resample columns).
        if (startRender(state) != 0) throw std::bad_alloc();
        startWorkers(state);
    } catch (const std::bad_alloc&) {
        for (RenderJob* job : {state.currentJob.get(), state.previousJob.get(), state.animationJob.get()})
            freeCells(*job);
        state.rowFinished = {};
        return -1;
    }
    return 0;
}

int32_t shutdownState(FractalState& state)
{
    stopWorkers(state);
    for (RenderJob* job : {state.animationJob.get(), state.previousJob.get(), state.currentJob.get()})
        if (job != nullptr) freeCells(*job);
    state.animationJob.reset();
    state.previousJob.reset();
    state.currentJob.reset();
    gradientFree(state.gradient);
    return 0;
}

bool isZoomAnimating(const FractalState& state)
{
    switch (state.zoomAnimationMode) {
    case OneSecondZoomAnimation:
        // 0 means no animation in every mode; without the test the first
        // second after each wrap of the tick count would count as animating.
        return state.animationClock != 0 && static_cast<uint32_t>(tickCount() - state.animationClock) < 1000u;
    case DynamicZoomAnimation: return state.animationClock != 0;
    default: return false;
    }
}

int32_t resetView(FractalState& state)
{
    const FractalKind* kind = fractalKind(state.params.type);
    const InitialView view = kind != nullptr ? kind->initialView : fractalKind(Blank)->initialView;
    state.centreX = view.centreX;
    state.centreY = view.centreY;
    state.history[historySize - 1].valid = 0;
    state.radius = view.radius;
    state.deepView.reset();
    return 0;
}
