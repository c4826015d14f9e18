/*
 * Turns zooms, pans and steps back into a target view and puts that in force. The zoom commands
 * work out the new view in doubles and also supply a callable that works it out from the exact
 * view; zoomWith picks between the two and hands the result to changeView. That function settles
 * the path, updates the history, writes the view into state and starts the render. The last
 * history slot holds the view before the current one and is where a glide starts from, so it has
 * to be filled before the animation begins.
 */
#include "view/history.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "render/deep_view.h"
#include "render/kinds.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/animation.h"

namespace {

// A view doubles refuse only because its pixels are too fine for them.
bool beyondDoubles(const FractalState& state, double centreX, double centreY, double radius)
{
    return finerThanTheDoubleLimit(state.params, centreX, centreY, radius, state.width, state.height);
}

// The view shown, exactly.
DeepView exactView(const FractalState& state)
{
    if (state.deepView) return *state.deepView;
    return {BigReal::fromDouble(state.centreX), BigReal::fromDouble(state.centreY), toFloatExp(state.radius)};
}

BigReal exactly(const FloatExp& v)
{
    return BigReal::fromFloatExp(v);
}

// The zoom to the view the double arithmetic gave; where doubles cannot
// resolve it, or the view is deep already, the same zoom in deep form.
template <class DeepZoom>
ZoomResult zoomWith(FractalState& state, double centreX, double centreY, double radius, DeepZoom deepZoom)
{
    // From a deep view this block is skipped and the double arguments go unused, since they were
    // computed from rounded values; only deepZoom's result counts then.
    if (!state.deepView) {
        if (zoomIsPossible(state, centreX, centreY, radius))
            return changeView(state, {centreX, centreY, radius, nullptr}, ViewStep::Zoom);
        if (!beyondDoubles(state, centreX, centreY, radius)) return ZoomResult::Refused;
    }
    // Asked before deepZoom runs, so a kind limited to doubles is turned down without any exact
    // arithmetic.
    if (!rendersDeep(state.params)) return ZoomResult::TooDeep;
    const DeepView next = deepZoom(exactView(state));
    return changeView(state,
                      {next.centreX.toDouble(), next.centreY.toDouble(), toDouble(next.radius),
                       std::make_shared<const DeepView>(next)},
                      ViewStep::Zoom);
}

}  // namespace

bool zoomIsPossible(const FractalState& state, double centreX, double centreY, double radius)
{
    return doublesResolve(state.params, centreX, centreY, radius, state.width, state.height);
}

int32_t iterationsChosen = 0;

ViewTarget viewShown(const FractalState& state)
{
    return {state.centreX, state.centreY, state.radius, state.deepView};
}

ViewTarget initialViewOf(const FractalState& state)
{
    // An unknown type falls back to Blank's initial view; that lookup is not checked, so Blank
    // must stay a known kind.
    const FractalKind* kind = fractalKind(state.params.type);
    const InitialView view = kind != nullptr ? kind->initialView : fractalKind(Blank)->initialView;
    return {view.centreX, view.centreY, view.radius, nullptr};
}

ZoomResult changeView(FractalState& state, ViewTarget target, ViewStep step)
{
    // Only Zoom is checked. The other steps take the target's path as given, so their callers must
    // pass a view that already has its deep form where it needs one.
    if (step == ViewStep::Zoom) {
        if (!target.deep) {
            // Doubles only: where they do not resolve the view, its exact
            // form is the doubles as they are.
            if (!zoomIsPossible(state, target.centreX, target.centreY, target.radius)) {
                if (!beyondDoubles(state, target.centreX, target.centreY, target.radius)) return ZoomResult::Refused;
                if (!rendersDeep(state.params)) return ZoomResult::TooDeep;
                // Falls through to the block below, so a view made deep here meets the same radius
                // and iteration limits as one that arrived deep.
                target.deep = std::make_shared<const DeepView>(DeepView{BigReal::fromDouble(target.centreX),
                                                                        BigReal::fromDouble(target.centreY),
                                                                        toFloatExp(target.radius)});
            }
        }
        if (target.deep) {
            // On the double path again once the nearest doubles resolve it.
            const DeepView& next = *target.deep;
            target.centreX = next.centreX.toDouble();
            target.centreY = next.centreY.toDouble();
            target.radius = toDouble(next.radius);
            if (zoomIsPossible(state, target.centreX, target.centreY, target.radius)) {
                target.deep.reset();
            } else {
                // 0.5 times 2^(deepestRadiusBit + 1) is 2^deepestRadiusBit, the smallest radius
                // let through. The negated comparison also catches a zero or NaN mantissa.
                if (!(next.radius.m > 0.0) || less(next.radius, FloatExp{0.5, deepestRadiusBit + 1}))
                    return ZoomResult::TooDeep;
                if (state.params.maxIterations > deepIterationLimit(state.params)) return ZoomResult::TooManyIterations;
            }
        }
    }
    // Every refusal has returned by now, so from here on state may be changed. This switch must
    // come before the assignments below, because pushHistory saves the view still held in state.
    switch (step) {
    case ViewStep::Zoom:
    case ViewStep::Load: pushHistory(state); break;
    case ViewStep::Back: {
        // The step is taken back: the history moves up by one.
        std::copy_backward(state.history, state.history + historySize - 1, state.history + historySize);
        // After the shift slot 0 still equals slot 1; marking it invalid keeps the oldest view
        // from being restored twice.
        state.history[0].valid = 0;
        state.history[0].deep.reset();
        break;
    }
    // The invalid entry also blocks what lies behind it: after one more zoom it sits one slot
    // lower, and stepping back twice stops there.
    case ViewStep::Start: state.history[historySize - 1].valid = 0; break;
    case ViewStep::Redraw: break;
    }
    state.centreX = target.centreX;
    state.centreY = target.centreY;
    state.radius = target.radius;
    state.deepView = std::move(target.deep);
    // Done before startRender, so that the render already uses the chosen limit. Zeroing the
    // variable makes this happen once per raise.
    if (!state.deepView && iterationsChosen != 0) {
        state.params.maxIterations = iterationsChosen;
        iterationsChosen = 0;
    }
    const bool glides = step == ViewStep::Zoom || step == ViewStep::Load;
    // A refused render leaves a running glide as it was.
    if (startRender(state) == 0 && glides) startZoomAnimation(state);
    return ZoomResult::Done;
}

void pushHistory(FractalState& state)
{
    // Shifts every entry down by one, dropping the oldest, which frees the last slot for the
    // current view.
    std::copy(state.history + 1, state.history + historySize, state.history);
    state.history[historySize - 1] = {1, state.centreX, state.centreY, state.radius, state.deepView};
}

ZoomResult zoomToBand(FractalState& state, const ZoomBand& band)
{
    // Offsets from the middle pixel, with dy turned to point up. With height 400, radius 1 and
    // centre 0, anchorY 99 gives dy = 100 and s = 0.005, so the centre moves up to 0.5; a
    // halfHeight of 100 gives radius 0.5.
    const int32_t dx = band.anchorX - state.width / 2;
    const int32_t dy = state.height / 2 - band.anchorY - 1;
    const double s = 2.0 * state.radius / static_cast<double>(state.height);
    const double radius = static_cast<double>(band.halfHeight) * s;
    const double centreX = s * static_cast<double>(dx) + state.centreX;
    const double centreY = s * static_cast<double>(dy) + state.centreY;
    return zoomWith(state, centreX, centreY, radius, [&](const DeepView& view) {
        const FloatExp step = deepStep(view, state.height);
        return DeepView{view.centreX + exactly(step * static_cast<double>(dx)),
                        view.centreY + exactly(step * static_cast<double>(dy)),
                        step * static_cast<double>(band.halfHeight)};
    });
}

ZoomResult zoomByFactor(FractalState& state, double factor)
{
    const double radius = state.radius * factor;
    return zoomWith(state, state.centreX, state.centreY, radius, [&](const DeepView& view) {
        // Scales the exact radius, not state.radius, which at depth is only its rounding. A factor
        // below 1 magnifies.
        return DeepView{view.centreX, view.centreY, view.radius * factor};
    });
}

ZoomResult zoomTo(FractalState& state, double centreX, double centreY, double radius)
{
    // At depth too the doubles are the view asked for.
    const auto asked = [&](const DeepView&) {
        return DeepView{BigReal::fromDouble(centreX), BigReal::fromDouble(centreY), toFloatExp(radius)};
    };
    // zoomWith skips its own refusal test when the view is deep, so a target that is unusable for
    // reasons other than fineness is caught here.
    if (state.deepView && !zoomIsPossible(state, centreX, centreY, radius) &&
        !beyondDoubles(state, centreX, centreY, radius))
        return ZoomResult::Refused;
    return zoomWith(state, centreX, centreY, radius, asked);
}

ZoomResult zoomAboutPixel(FractalState& state, int32_t x, int32_t y, double factor)
{
    // The pixel's point as zoomToBand and the seed pick take it, before and
    // after: the centre moves so that both are the same.
    const double dx = static_cast<double>(x - state.width / 2);
    const double dy = static_cast<double>(state.height / 2 - y - 1);
    const double step = 2.0 * state.radius / static_cast<double>(state.height);
    const double radius = state.radius * factor;
    const double newStep = 2.0 * radius / static_cast<double>(state.height);
    // With height 400, radius 1, centre 0, dy = 100 and factor 0.5, the steps are 0.005 and
    // 0.0025. The centre becomes 0.5 - 0.25 = 0.25, and the pixel still shows 0.25 + 0.25 = 0.5.
    const double centreX = step * dx + state.centreX - newStep * dx;
    const double centreY = step * dy + state.centreY - newStep * dy;
    return zoomWith(state, centreX, centreY, radius, [&](const DeepView& view) {
        const FloatExp from = deepStep(view, state.height);
        // The new radius has to be in next before deepStep reads it; the old centre is only a
        // placeholder until the two lines below.
        DeepView next{view.centreX, view.centreY, view.radius * factor};
        const FloatExp to = deepStep(next, state.height);
        next.centreX = view.centreX + exactly(from * dx) - exactly(to * dx);
        next.centreY = view.centreY + exactly(from * dy) - exactly(to * dy);
        return next;
    });
}

ZoomResult panView(FractalState& state, int32_t right, int32_t up)
{
    const double step = 2.0 * state.radius / static_cast<double>(state.height);
    const double quarterWidth = step * static_cast<double>(state.width) * 0.25;
    // The picture is two radii high, so a quarter of its height is half the radius. Negative
    // counts move left or down.
    const double quarterHeight = state.radius * 0.5;
    const double centreX = state.centreX + right * quarterWidth;
    const double centreY = state.centreY + up * quarterHeight;
    return zoomWith(state, centreX, centreY, state.radius, [&](const DeepView& view) {
        const FloatExp quarter = deepStep(view, state.height) * (static_cast<double>(state.width) * 0.25);
        return DeepView{view.centreX + exactly(quarter * static_cast<double>(right)),
                        view.centreY + exactly(scaled(view.radius, -1) * static_cast<double>(up)), view.radius};
    });
}

int32_t stepBack(FractalState& state)
{
    HistoryEntry& last = state.history[historySize - 1];
    if (last.valid == 0) return 1;
    // Taken out of the slot first, because changeView overwrites that slot when it shifts the
    // history. A Back step has no refusing path there, so its result is not looked at.
    ViewTarget before{last.centreX, last.centreY, last.radius, std::move(last.deep)};
    changeView(state, std::move(before), ViewStep::Back);
    return 0;
}
