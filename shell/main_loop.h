#pragma once
// The viewer's entry sequence and one pass of its main loop; runViewer and
// paintWindow, which the back-ends call, are in shell/platform.h.

#include <cstdint>
#include <functional>
#include <string>

#include "shell/platform.h"

// The parts of runViewer, for tests that drive the loop.
bool startViewer(const std::string& commandLine);
void mainLoopPass();
void stopViewer();

struct FractalState;

// The overlay of "Koordinaten anzeigen": centre and radius, the iteration
// limit below, and for the Julia kinds the constant on a third line.
// At depth the centre has centreDigits digits, cut with "…" to the longest
// line that fits (all when fits is empty), and the radius three significant
// ones on a line of its own.
std::string coordinatesText(const FractalState& s, const std::function<bool(const std::string&)>& fits = {});
// "X: … Y: …" with both decimals cut alike to the longest line that fits.
std::string centreLine(const std::string& x, const std::string& y, const std::function<bool(const std::string&)>& fits);
// The deep view's numbers in shell.coordinatesX, Y and R, written once per view.
void updateDeepCoordinates(const FractalState& s);

// The frame interval in ms for the given rate.
uint32_t frameInterval(int32_t fps);
