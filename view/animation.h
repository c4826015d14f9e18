#pragma once
// The animated transition after a zoom.

#include <cstdint>

struct FractalState;

int32_t startZoomAnimation(FractalState& state);
// What composeFrame shows while a glide runs: the old picture at the
// interpolated view, drawn into frame; 1 when it drew.
int32_t drawAnimationFrame(FractalState& state, uint32_t* frame);
// The ease-in, ease-out curve.
double easeZoom(double h);
