#include "view/animation.h"

#include <cstddef>

#include "base/clock.h"
#include "render/job.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

// The old picture as colours, in animationJob's own buffer.
void mapPreviousPicture(FractalState& state)
{
    RenderJob& animation = *state.animationJob;
    const RenderJob& previous = *state.previousJob;
    if (animation.width != previous.width || animation.height != previous.height)
        allocateCells(animation, previous.width, previous.height);
    mapCellsFor(state, previous.width * previous.height, previous.cells, reinterpret_cast<uint32_t*>(animation.cells));
}

}  // namespace

double easeZoom(double h)
{
    return (3.0 * h) * h - ((h + h) * h) * h;
}

int32_t startZoomAnimation(FractalState& state)
{
    // Sized and filled first: the geometry below takes the job's size.
    mapPreviousPicture(state);
    const HistoryEntry& before = state.history[historySize - 1];
    // Only its geometry is used: the copy of a formula would be wasted.
    static const FractalParams noParams;
    setupJob(*state.animationJob, noParams, before.centreX, before.centreY, before.radius);
    state.animationClock = tickCount();
    return 0;
}

int32_t drawAnimationFrame(FractalState& state, uint32_t* frame)
{
    const RenderJob& previous = *state.previousJob;
    if (state.animationJob->width != previous.width || state.animationJob->height != previous.height)
        mapPreviousPicture(state);

    double h;
    if (state.zoomAnimationMode == DynamicZoomAnimation) {
        const int32_t rendered = publishedRows(state);
        if (rendered >= state.height) {
            state.animationClock = 0;
            return 0;
        }
        const auto marker = static_cast<uint32_t>(rendered) + 1u;
        if (state.animationClock == marker) return 0;
        state.animationClock = marker;
        h = static_cast<double>(rendered) / static_cast<double>(state.height);
    } else {
        h = static_cast<double>(static_cast<uint32_t>(tickCount() - state.animationClock)) / 1000.0;
    }

    const double l = easeZoom(h);
    const HistoryEntry& from = state.history[historySize - 1];
    const double radius = from.radius * (1.0 - l) + state.radius * l;
    const double centreY = from.centreY * (1.0 - l) + state.centreY * l;
    const double centreX = from.centreX * (1.0 - l) + state.centreX * l;

    // Only the geometry of this job is used; its cells are the frame buffer.
    static const FractalParams noParams;
    RenderJob target;
    target.width = state.width;
    target.height = state.height;
    target.cells = reinterpret_cast<int32_t*>(frame);
    setupJob(target, noParams, centreX, centreY, radius);
    resampleJob(target, *state.animationJob);
    return 1;
}
