#include "view/animation.h"

#include <cstddef>
#include <memory>

#include "base/clock.h"
#include "render/deep_view.h"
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

// The view exactly: a double view is the BigReal of its doubles.
DeepView exactView(const std::shared_ptr<const DeepView>& deep, double centreX, double centreY, double radius)
{
    if (deep) return *deep;
    return {BigReal::fromDouble(centreX), BigReal::fromDouble(centreY), toFloatExp(radius)};
}

// A view relative to the newer view of a glide, in pixels of the newer one:
// its centre is then 0, 0 and its radius half the picture's height.
struct RelativeView {
    double centreX;
    double centreY;
    double radius;
};

RelativeView relativeOlderView(const FractalState& state)
{
    const HistoryEntry& from = state.history[historySize - 1];
    const DeepView older = exactView(from.deep, from.centreX, from.centreY, from.radius);
    const DeepView newer = exactView(state.deepView, state.centreX, state.centreY, state.radius);
    const FloatExp step = deepStep(newer, state.height);
    return {toDouble((older.centreX - newer.centreX).toFloatExp() / step),
            toDouble((older.centreY - newer.centreY).toFloatExp() / step),
            toDouble(older.radius / newer.radius) * (static_cast<double>(state.height) * 0.5)};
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
    static const FractalParams noParams;
    if (from.deep || state.deepView) {
        // Below the double limit the views' doubles say nothing: both go
        // relative to the newer view, in its pixels, as does the old picture.
        const RelativeView older = relativeOlderView(state);
        const double newerRadius = static_cast<double>(state.height) * 0.5;
        const double radius = older.radius * (1.0 - l) + newerRadius * l;
        const double centreY = older.centreY * (1.0 - l);
        const double centreX = older.centreX * (1.0 - l);
        RenderJob source;
        source.width = state.animationJob->width;
        source.height = state.animationJob->height;
        source.cells = state.animationJob->cells;
        setupJob(source, noParams, older.centreX, older.centreY, older.radius);
        RenderJob target;
        target.width = state.width;
        target.height = state.height;
        target.cells = reinterpret_cast<int32_t*>(frame);
        setupJob(target, noParams, centreX, centreY, radius);
        resampleJob(target, source);
        return 1;
    }
    const double radius = from.radius * (1.0 - l) + state.radius * l;
    const double centreY = from.centreY * (1.0 - l) + state.centreY * l;
    const double centreX = from.centreX * (1.0 - l) + state.centreX * l;

    // Only the geometry of this job is used; its cells are the frame buffer.
    RenderJob target;
    target.width = state.width;
    target.height = state.height;
    target.cells = reinterpret_cast<int32_t*>(frame);
    setupJob(target, noParams, centreX, centreY, radius);
    resampleJob(target, *state.animationJob);
    return 1;
}
