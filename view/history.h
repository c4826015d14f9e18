#pragma once
// The view history and the zoom commands.

#include <cstdint>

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
