#include "view/history.h"

#include <algorithm>

#include "app/state.h"
#include "render/workers.h"
#include "view/animation.h"

void pushHistory(FractalState& state)
{
    std::copy(state.history + 1, state.history + historySize, state.history);
    state.history[historySize - 1] = {1, state.centreX, state.centreY, state.radius};
}

int32_t zoomToBand(FractalState& state)
{
    pushHistory(state);
    const double s = 2.0 * state.radius / static_cast<double>(state.height);
    state.radius = static_cast<double>(bandHalfHeight) * s;
    state.centreX = s * static_cast<double>(bandAnchorX - state.width / 2) + state.centreX;
    state.centreY = s * static_cast<double>(state.height / 2 - bandAnchorY - 1) + state.centreY;
    startRender(state);
    startZoomAnimation(state);
    return 0;
}

void zoomByFactor(FractalState& state, double factor)
{
    pushHistory(state);
    state.radius = state.radius * factor;
    startRender(state);
    startZoomAnimation(state);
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
