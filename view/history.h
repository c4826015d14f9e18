#pragma once
// The view history and the zoom commands.

#include <cstdint>
#include <memory>

struct DeepView;
struct FractalState;

// Whether the double path shows the view (doublesResolve for the state's
// kind and picture). Zooms beyond it go deep where the kind renders below
// the double limit, and are refused otherwise.
bool zoomIsPossible(const FractalState& state, double centreX, double centreY, double radius);

// What a zoom did; every result but Done leaves the view as it was.
enum class ZoomResult : int32_t {
    Done,
    // Beyond any view, such as a picture wider than the doubles reach.
    Refused,
    // Deeper than the kind can go: one that renders only with doubles, or
    // a radius below 2^deepestRadiusBit.
    TooDeep,
    // The view would lie below the double limit, where at most
    // deepIterationLimit iterations fit.
    TooManyIterations,
};

void pushHistory(FractalState& state);

// A view to show: its doubles, and its exact form where it has one.
struct ViewTarget {
    double centreX = 0.0;
    double centreY = 0.0;
    double radius = 0.0;
    std::shared_ptr<const DeepView> deep;
};

// How a view is reached.
enum class ViewStep : int32_t {
    // A zoom, a pan, a paste: one history step with the glide of the chosen
    // animation. The path is decided here: the doubles where they resolve
    // the view, the deep path below, refused beyond either.
    Zoom,
    // A view a parameter file decided already (applyParams): one history
    // step with the glide.
    Load,
    // The view before the last step, from the history; no glide.
    Back,
    // The kind's initial view; the history's last step is forgotten.
    Start,
    // The view shown, drawn again (its iteration limit changed); no glide.
    Redraw,
};

// The limit the user chose while the automatic limit has raised the
// state's for a deep view; 0 while it has not. A view the doubles resolve
// is drawn with the chosen limit again.
extern int32_t iterationsChosen;

// The view shown, and the initial view of the state's kind, as targets.
ViewTarget viewShown(const FractalState& state);
ViewTarget initialViewOf(const FractalState& state);
// The one way a view changes: the path, the history, the render and the
// glide. Every result but Done leaves the state as it was; a render that
// found too little memory sets state.renderRefused and starts no glide.
ZoomResult changeView(FractalState& state, ViewTarget target, ViewStep step);
// The rubber band as a zoom needs it: its centre in client pixels (y from
// the top) and half its height.
struct ZoomBand {
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    int32_t halfHeight = 0;
};

// Zooms to the rubber band.
ZoomResult zoomToBand(FractalState& state, const ZoomBand& band);
ZoomResult zoomByFactor(FractalState& state, double factor);
// Goes to the view as one history step, with the zoom animation.
ZoomResult zoomTo(FractalState& state, double centreX, double centreY, double radius);
// Zooms by factor about the pixel x, y (y from the top): the point there
// stays under it.
ZoomResult zoomAboutPixel(FractalState& state, int32_t x, int32_t y, double factor);
// Moves the view by right quarters of its width and up quarters of its height.
ZoomResult panView(FractalState& state, int32_t right, int32_t up);
// 0 after restoring the view before the last zoom, 1 when there is none.
int32_t stepBack(FractalState& state);
