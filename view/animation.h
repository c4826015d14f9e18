#pragma once
// The animated transition after a zoom.

#include <cstdint>

struct FractalState;

int32_t startZoomAnimation(FractalState& state);
// Way 1 of composeFrame: draws the old picture at the interpolated view into
// frame; 1 when it drew.
int32_t drawAnimationFrame(FractalState& state, uint32_t* frame);
// The ease-in, ease-out curve.
double easeZoom(double h);
