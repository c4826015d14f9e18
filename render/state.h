#pragma once
// The state record of the engine: the view, its history, what is drawn,
// the colours, the three jobs and the workers that compute them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/threads.h"
#include "colour/gradient.h"
#include "render/job.h"
#include "render/params.h"
#include "render/rows.h"

struct DeepView;

struct HistoryEntry {
    uint8_t valid = 0;
    double centreX = 0.0;
    double centreY = 0.0;
    double radius = 0.0;
    // The exact view when it lies deeper than doubles resolve; the doubles
    // above are then its nearest doubles.
    std::shared_ptr<const DeepView> deep;
};

constexpr int historySize = 256;

struct FractalState {
    // A state of no size, for scanning options into; initState needs the
    // constructor below.
    FractalState() = default;
    // A state for pictures of this size, drawn by this many workers (0: one
    // per hardware thread); initState fills in the rest.
    FractalState(int32_t pictureWidth, int32_t pictureHeight, int32_t workers);
    // Stops workers that shutdownState has not stopped.
    ~FractalState();
    FractalState(const FractalState&) = delete;
    FractalState& operator=(const FractalState&) = delete;

    int32_t threadCount = 0;
    int32_t width = 0;
    int32_t height = 0;
    HistoryEntry history[historySize]{};
    double centreX = 0.0;
    double centreY = 0.0;
    double radius = 0.0;
    // Set while the view lies deeper than doubles resolve: the exact view,
    // which renders by perturbation; centreX, centreY and radius then hold
    // its nearest doubles. Null for every view doubles resolve.
    std::shared_ptr<const DeepView> deepView;
    // Which rows of a taller picture startRender computes, as startBandRender
    // set it; the default is the whole picture of width x height.
    RowBand band;
    FractalParams params;
    ColourGradient gradient;
    uint8_t colourCycling = 0;
    int32_t cycleStep = 0;
    int32_t colourOffset = 0;
    float intensity = 0.0f;
    std::unique_ptr<RenderJob> currentJob;
    std::unique_ptr<RenderJob> previousJob;
    std::atomic<int32_t> rowsRendered{0};
    int32_t rowsComposed = 0;
    std::unique_ptr<RenderJob> animationJob;
    uint32_t animationClock = 0;
    int32_t zoomAnimationMode = 0;
    std::vector<WorkerThread> threads;
    // One per worker, taken by the workers in the order they start.
    std::vector<std::unique_ptr<WorkerBuffers>> workerBuffers;
    std::atomic<int32_t> workersStarted{0};
    int32_t rowsPending = 0;
    int32_t rowsInFlight = 0;
    std::mutex jobLock;
    std::condition_variable rowsIdle;
    // Wakes idle workers when rows are handed out, instead of at their next poll.
    std::condition_variable rowsAvailable;
    bool handOutPaused = false;
    bool stopRequested = false;

    // Finished rows of currentJob in hand-out order (index 0 is row height-1),
    // and the length of their finished prefix, which is what rowsRendered
    // publishes; with several workers an early row can finish late.
    std::vector<uint8_t> rowFinished;
    int32_t finishedPrefix = 0;
    // Renders started so far, for the menu and history tests.
    uint32_t rendersStarted = 0;
    // Set by a startRender that found too little memory and left the render
    // in progress as it was.
    bool renderRefused = false;
    // Times a worker woke and found nothing to do (under jobLock).
    uint64_t idleWakeups = 0;
};

// 0, or -1 when the buffers of the picture do not fit in memory (no worker
// runs then, and shutdownState still cleans up).
int32_t initState(FractalState& state);
int32_t shutdownState(FractalState& state);
bool isZoomAnimating(const FractalState& state);
int32_t resetView(FractalState& state);
