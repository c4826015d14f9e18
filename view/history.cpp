#include "view/history.h"

#include <algorithm>
#include <cmath>

#include "render/state.h"
#include "render/workers.h"
#include "view/animation.h"

bool zoomIsPossible(const FractalState& state, double centreX, double centreY, double radius)
{
    // The geometry setupJob would give the view.
    const double step = (radius + radius) / static_cast<double>(state.height);
    const double left = centreX - ((static_cast<double>(state.width) * step) * 0.5);
    const double bottom = centreY - ((static_cast<double>(state.height) * step) * 0.5);
    const double right = left + static_cast<double>(state.width) * step;
    const double top = bottom + static_cast<double>(state.height) * step;
    const double largest = std::max({std::fabs(left), std::fabs(right), std::fabs(bottom), std::fabs(top)});
    if (!std::isfinite(largest) || !std::isfinite(step) || step == 0.0) return false;
    // Neighbouring columns stay apart by a few units in the last place of the
    // largest coordinate, or they would merge into stripes of one value.
    return std::fabs(step) >= std::ldexp(largest, -50);
}

void pushHistory(FractalState& state)
{
    std::copy(state.history + 1, state.history + historySize, state.history);
    state.history[historySize - 1] = {1, state.centreX, state.centreY, state.radius, state.deepView};
}

int32_t zoomToBand(FractalState& state, const ZoomBand& band)
{
    const double s = 2.0 * state.radius / static_cast<double>(state.height);
    const double radius = static_cast<double>(band.halfHeight) * s;
    const double centreX = s * static_cast<double>(band.anchorX - state.width / 2) + state.centreX;
    const double centreY = s * static_cast<double>(state.height / 2 - band.anchorY - 1) + state.centreY;
    if (!zoomIsPossible(state, centreX, centreY, radius)) return 0;
    pushHistory(state);
    state.radius = radius;
    state.centreX = centreX;
    state.centreY = centreY;
    // A refused render leaves a running glide as it was.
    if (startRender(state) == 0) startZoomAnimation(state);
    return 0;
}

void zoomByFactor(FractalState& state, double factor)
{
    const double radius = state.radius * factor;
    if (!zoomIsPossible(state, state.centreX, state.centreY, radius)) return;
    pushHistory(state);
    state.radius = radius;
    if (startRender(state) == 0) startZoomAnimation(state);
}

void zoomTo(FractalState& state, double centreX, double centreY, double radius)
{
    if (!zoomIsPossible(state, centreX, centreY, radius)) return;
    pushHistory(state);
    state.centreX = centreX;
    state.centreY = centreY;
    state.radius = radius;
    if (startRender(state) == 0) startZoomAnimation(state);
}

void zoomAboutPixel(FractalState& state, int32_t x, int32_t y, double factor)
{
    // The pixel's point as zoomToBand and the seed pick take it, before and
    // after: the centre moves so that both are the same.
    const double dx = static_cast<double>(x - state.width / 2);
    const double dy = static_cast<double>(state.height / 2 - y - 1);
    const double step = 2.0 * state.radius / static_cast<double>(state.height);
    const double radius = state.radius * factor;
    const double newStep = 2.0 * radius / static_cast<double>(state.height);
    zoomTo(state, step * dx + state.centreX - newStep * dx, step * dy + state.centreY - newStep * dy, radius);
}

int32_t stepBack(FractalState& state)
{
    HistoryEntry& last = state.history[historySize - 1];
    if (last.valid == 0) return 1;
    state.centreX = last.centreX;
    state.centreY = last.centreY;
    state.radius = last.radius;
    std::copy_backward(state.history, state.history + historySize - 1, state.history + historySize);
    state.history[0].valid = 0;
    startRender(state);
    return 0;
}
