#pragma once
// Starting renders and the row workers that compute them.

#include <cstdint>

struct DeepMemoryRefusal;
struct FractalState;
struct RenderJob;
struct RowBand;

int32_t startRender(FractalState& state);
// startRender for rows band.firstRow ... of a picture band.pictureHeight
// high, height rows of them (at most the height the state was made for),
// changed only once the workers are paused.
int32_t startBandRender(FractalState& state, const RowBand& band, int32_t height);
// The rows of the current render finished in hand-out order, as the workers
// published them (rowsRendered, read with acquire): what composition may map.
int32_t publishedRows(const FractalState& state);
// While the reference orbit of the current deep render is being computed,
// how far it is, 0 to 1000; -1 otherwise (no deep render, or its reference
// is done).
int32_t referencePermille(const FractalState& state);
// The reference orbit of the current deep render when it ran out of memory
// while it was computed (its rows are then drawn inside); iterations 0
// otherwise.
DeepMemoryRefusal referenceOutOfMemory(const FractalState& state);
// Computes one row of the job; 0 when done, 1 when the job's render was
// abandoned and the row was cut short (its cells are then partly old).
int32_t renderRow(RenderJob& job, int32_t row);
void renderWorker(FractalState& state);
void pauseWorkers(FractalState& state);
void resumeWorkers(FractalState& state);

// One worker per hardware thread, at least 1 and at most maxWorkerCount.
int32_t hardwareWorkerCount();
// More workers than this gain nothing and cost a stack each.
constexpr int32_t maxWorkerCount = 256;

// Starts state.threadCount workers; stops and joins them.
void startWorkers(FractalState& state);
void stopWorkers(FractalState& state);

// The requested worker stack, as the Windows thread services take it.
constexpr unsigned workerStackBytes = 2048;
