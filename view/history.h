#pragma once
// The view history and the zoom commands.

#include <cstdint>

struct FractalState;

// Whether a view can be shown: finite coordinates, and neighbouring pixels
// that do not coincide. Zooms beyond it are refused and change nothing.
bool zoomIsPossible(const FractalState& state, double centreX, double centreY, double radius);

void pushHistory(FractalState& state);
// The rubber band as a zoom needs it: its centre in client pixels (y from
// the top) and half its height.
struct ZoomBand {
    int32_t anchorX = 0;
    int32_t anchorY = 0;
    int32_t halfHeight = 0;
};

// Zooms to the rubber band.
int32_t zoomToBand(FractalState& state, const ZoomBand& band);
void zoomByFactor(FractalState& state, double factor);
// Goes to the view as one history step, with the zoom animation; a view
// zoomIsPossible refuses changes nothing.
void zoomTo(FractalState& state, double centreX, double centreY, double radius);
// Zooms by factor about the pixel x, y (y from the top): the point there
// stays under it.
void zoomAboutPixel(FractalState& state, int32_t x, int32_t y, double factor);
// 0 after restoring the view before the last zoom, 1 when there is none.
int32_t stepBack(FractalState& state);
