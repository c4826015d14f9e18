#pragma once
// The viewer's entry sequence and one pass of its main loop; runViewer and
// paintWindow, which the back-ends call, are in shell/platform.h.

#include <cstdint>
#include <string>

#include "shell/platform.h"

// The parts of runViewer, for tests that drive the loop.
bool startViewer(const std::string& commandLine);
void mainLoopPass();
void stopViewer();

struct FractalState;

// The overlay of "Koordinaten anzeigen": centre and radius, the iteration
// limit below, and for the Julia kinds the constant on a third line.
// At depth the centre has centreDigits digits and the radius three
// significant ones.
std::string coordinatesText(const FractalState& s);
// The deep view's numbers in shell.coordinatesX, Y and R, written once per view.
void updateDeepCoordinates(const FractalState& s);

// The frame interval in ms for the given rate.
uint32_t frameInterval(int32_t fps);
