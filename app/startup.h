#pragma once
// Start-up and exit of the state, in the order every entry point follows.

#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"

struct FractalState;

// The one state of the program, owned by the start-up below: created by
// createFractalState, destroyed by destroyFractalState; nullptr outside.
extern FractalState* fractalState;

// The largest picture we allocate: each side at most 16384 pixels and at most
// 64 Mi pixels in all (three jobs and a frame buffer of 256 MiB each).
constexpr int32_t maxWindowSide = 16384;
constexpr int64_t maxWindowPixels = 64ll * 1024 * 1024;

// The bytes the engine and a viewer allocate for a picture of this size:
// three jobs and a frame buffer of 4 bytes a pixel, and a byte a row.
int64_t pictureBytes(int32_t width, int32_t height);
// The same in MiB, rounded, at least 1.
int64_t pictureMebibytes(int32_t width, int32_t height);
// The message for a picture that does not fit in memory:
// "not enough memory for W × H (N MiB)".
std::string memoryProblem(int32_t width, int32_t height);

// Why a picture of this size cannot be made, in words for the command-line
// tools, or an empty string when it can.
std::string windowSizeProblem(int32_t width, int32_t height);

// Values the program replaced because they have no sound meaning, in words
// for a message; the state already holds the replacement.
struct OptionAdjustments {
    std::vector<std::string> notes;
    // The picture's buffers did not fit in memory: fractalState is then
    // nullptr and no worker runs.
    bool outOfMemory = false;
    // The view is finer than doubles resolve and no deep view can show it
    // (createFractalState): the state keeps the doubles as they were read.
    ViewProblem viewProblem;
};

// Pass 1 and the limits of its values (an -rfps of 0 or less becomes 30, a
// negative -n 0, one above maxWorkerCount maxWorkerCount); check the size
// after it.
OptionAdjustments startUpPass1(const std::string& line);

// Creates fractalState, runs initState (workers start), pass 2,
// the limits of its values, the deep view and the view test with its
// restart. With formulaFollows, kinds 8 and 9 are left for the formula about
// to be compiled. The deep view is made for a picture pictureHeight high (0:
// the state's height; a still in bands is taller than its state).
OptionAdjustments createFractalState(const std::string& line, bool formulaFollows = false, int32_t pictureHeight = 0);

// Why the view of the line cannot be shown in a picture of windowWidth x
// pictureHeight (0: windowHeight), after pass 1: one finer than doubles
// resolve that no deep view can show (see takeDeepView); empty when it can.
// createFractalState then keeps the doubles as they were read.
ViewProblem commandLineViewProblem(const std::string& line, bool formulaFollows = false, int32_t pictureHeight = 0);

// The limits of the pass-2 values alone (part of createFractalState): kinds,
// animation modes and presets that cannot work are replaced or noted.
OptionAdjustments limitStateOptions(FractalState& state, bool formulaFollows = false);

// The preset to load first: paletteChoice, or 0 when it names none.
int32_t initialPreset();

// shutdownState, then the record is destroyed and fractalState cleared.
void destroyFractalState();
