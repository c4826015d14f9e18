#include "view/compose.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "colour/gradient.h"
#include "colour/map_cells.h"
#include "render/job.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/animation.h"

void mapCellsFor(const FractalState& state, int32_t count, const int32_t* cells, uint32_t* pixels)
{
    if (state.intensity == 1.0f)
        mapCells(count, cells, state.gradient, pixels, state.colourOffset);
    else
        mapCellsScaled(count, cells, pixels, state.gradient, state.colourOffset, state.intensity);
}

int32_t loadPalette(int32_t index, FractalState& state)
{
    loadPreset(index, state.gradient);
    state.colourOffset = 0;
    state.rowsComposed = 0;
    return 0;
}

int32_t composeFrame(FractalState& state, uint32_t* frame)
{
    if (isZoomAnimating(state)) return drawAnimationFrame(state, frame);

    const int32_t width = state.width;
    const int32_t height = state.height;
    if (state.zoomAnimationMode == OneSecondZoomAnimation && state.animationClock != 0) {
        // The glide has run out: show the whole new job, the rows finished
        // so far and below them the pre-filled old picture. Rows not yet
        // counted may be in a worker's hands, so their pre-filled content is
        // made again from previousJob, which no worker writes, as startRender
        // made it; nothing waits for the rows in flight.
        const RenderJob& job = *state.currentJob;
        if (job.prefilled) {
            RenderJob target;
            target.width = job.width;
            target.height = job.height;
            target.originX = job.originX;
            target.originY = job.originY;
            target.step = job.step;
            // Below the double limit only the exact view places the old picture.
            target.deepView = job.deepView;
            target.deepStep = job.deepStep;
            target.pictureHeight = job.pictureHeight;
            target.cells = reinterpret_cast<int32_t*>(frame);
            resampleJob(target, *state.previousJob);
            mapCellsFor(state, width * height, target.cells, frame);  // in place, cell by cell
        }
        const int32_t rendered = publishedRows(state);
        state.rowsComposed = std::max(rendered - state.threadCount + 1, 0);
        // Every row is finished once the count is complete.
        const int32_t shown = rendered >= height ? height : state.rowsComposed;
        const std::size_t counted = static_cast<std::size_t>(shown) * static_cast<std::size_t>(width);
        const std::size_t firstCounted = static_cast<std::size_t>(height) * static_cast<std::size_t>(width) - counted;
        mapCellsFor(state, static_cast<int32_t>(counted), job.cells + firstCounted, frame + firstCounted);
        state.animationClock = 0;
        return 1;
    }

    const int32_t rendered = publishedRows(state);
    const int32_t finished = rendered < height ? rendered - state.threadCount + 1 : rendered;
    int32_t changed = 0;
    while (state.rowsComposed < finished) {
        const int32_t row = height - state.rowsComposed - 1;
        const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        mapCellsFor(state, width, state.currentJob->cells + at, frame + at);
        state.rowsComposed += 1;
        changed = 1;
    }
    if (state.colourCycling != 0 && rendered == height) {
        int64_t next = static_cast<int64_t>(state.colourOffset) + state.cycleStep;
        // Only the offset modulo the table size matters; fold it back before
        // it leaves the 32-bit range.
        if (next > INT32_MAX || next < INT32_MIN) next = positiveRemainder(next, std::max(state.gradient.tableSize, 1));
        state.colourOffset = static_cast<int32_t>(next);
        state.rowsComposed = 0;
    }
    return changed;
}
