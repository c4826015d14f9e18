/*
 * Takes the program from a command line to a running fractal state and back down again.
 * startUpPass1 reads and limits the first options; createFractalState then builds the state from
 * the global window size and worker count, lets pass 2 write into it, replaces what cannot work,
 * sets up the view and starts the render. commandLineViewProblem goes through the same view steps
 * on a temporary state, to learn beforehand whether the view can be shown. The remaining functions
 * judge picture sizes and word the messages.
 */
#include "app/startup.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/options.h"
#include "colour/gradient.h"
#include "render/kinds.h"
#include "render/state.h"
#include "render/workers.h"

FractalState* fractalState = nullptr;

namespace {
// Owns the record that fractalState points to; the two are set and cleared together.
std::unique_ptr<FractalState> ownedState;
}  // namespace

std::string windowSizeProblem(int32_t width, int32_t height)
{
    // Both limits are needed: 16384 x 4096 is exactly 67108864 pixels and passes, while 16384 x
    // 16384 has allowed sides but four times too many pixels.
    if (width >= 1 && height >= 1 && width <= maxWindowSide && height <= maxWindowSide &&
        static_cast<int64_t>(width) * height <= maxWindowPixels)
        return {};
    return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is not possible: width and height must be 1 to " + std::to_string(maxWindowSide) +
           " and the picture at most " + std::to_string(maxWindowPixels) + " pixels";
}

int64_t pictureBytes(int32_t width, int32_t height)
{
    // Negative sides count as 0, so the result is never negative for them. 1920 x 1080 gives
    // 33177600 + 1080 = 33178680 bytes.
    const int64_t w = std::max(width, 0);
    const int64_t h = std::max(height, 0);
    return 16 * w * h + h;
}

int64_t pictureMebibytes(int32_t width, int32_t height)
{
    // Adding half a MiB before the shift rounds to nearest: 33178680 bytes are 31.6 MiB and give
    // 32. A tiny picture would give 0 and is raised to 1.
    return std::max<int64_t>((pictureBytes(width, height) + (1 << 19)) >> 20, 1);
}

std::string memoryProblem(int32_t width, int32_t height)
{
    return "not enough memory for " + std::to_string(width) + " × " + std::to_string(height) + " (" +
           std::to_string(pictureMebibytes(width, height)) + " MiB)";
}

OptionAdjustments startUpPass1(const std::string& line)
{
    OptionAdjustments adjustments;
    scanPass1(line);
    // The main loop waits 1000 / renderFps milliseconds between frames. A
    // zoomFps of 0 or less has a meaning of its own: animation frames are
    // then paced at renderFps, and a one-second animation ends after one.
    if (renderFps <= 0) {
        // Each note is worded before the value is replaced, so that it names the number that was
        // given.
        adjustments.notes.push_back("-rfps " + std::to_string(renderFps) + " is no frame rate; using 30");
        renderFps = 30;
    }
    // -n 0 is the default: one worker per hardware thread.
    if (workerCount < 0) {
        adjustments.notes.push_back("-n " + std::to_string(workerCount) +
                                    " is no number of workers; using one per hardware thread (" +
                                    std::to_string(hardwareWorkerCount()) + ")");
        workerCount = 0;
    } else if (workerCount > maxWorkerCount) {
        adjustments.notes.push_back("-n " + std::to_string(workerCount) + " workers are too many; using " +
                                    std::to_string(maxWorkerCount));
        workerCount = maxWorkerCount;
    }
    return adjustments;
}

// The order counts: initState's defaults must be there before pass 2 overwrites them, the limits
// work on what pass 2 read, and the render starts last, with the final view. On either memory
// failure the state is destroyed before returning.
OptionAdjustments createFractalState(const std::string& line, bool formulaFollows, int32_t pictureHeight)
{
    OptionAdjustments adjustments;
    ownedState = std::make_unique<FractalState>(windowWidth, windowHeight, workerCount);
    fractalState = ownedState.get();
    FractalState& state = *fractalState;
    if (initState(state) != 0) {
        // shutdownState thus also runs on a state whose initState failed.
        destroyFractalState();
        adjustments.outOfMemory = true;
        return adjustments;
    }

    // Cleared so that a line without a preset gets 0, not the choice of an earlier scan.
    paletteChoice = 0;
    scanPass2(line, state);
    // This assignment replaces the whole record, so viewProblem can be filled in only afterwards.
    adjustments = limitStateOptions(state, formulaFollows);
    adjustments.viewProblem =
        takeDeepView(state, scanViewTexts(line), state.width, pictureHeight > 0 ? pictureHeight : state.height);

    // With an empty line no render is started here.
    if (!line.empty()) {
        // Explicit default values cannot be told from untouched ones.
        if (state.centreX == -0.7 && state.centreY == 0.0 && state.radius == 1.5) resetView(state);
        if (startRender(state) != 0) {
            destroyFractalState();
            adjustments.outOfMemory = true;
        }
    }
    return adjustments;
}

// The deep view that is found and the notes on replaced options are dropped; only the view's
// problem is returned, and paletteChoice is put back.
ViewProblem commandLineViewProblem(const std::string& line, bool formulaFollows, int32_t pictureHeight)
{
    const int32_t preset = paletteChoice;  // pass 2 writes it
    FractalState scan;
    // initState's values, without a picture.
    scan.centreX = -0.7;
    scan.radius = 1.5;
    scan.params.type = MandelbrotSmooth;
    scan.params.maxIterations = 256;
    scanPass2(line, scan);
    paletteChoice = preset;
    // The kind is limited first, as in createFractalState, so that the view is judged for the kind
    // that would be drawn.
    limitStateOptions(scan, formulaFollows);
    std::shared_ptr<const DeepView> deep;
    return deepViewOfTexts(scan, scanViewTexts(line), windowWidth, pictureHeight > 0 ? pictureHeight : windowHeight,
                           deep);
}

OptionAdjustments limitStateOptions(FractalState& state, bool formulaFollows)
{
    OptionAdjustments adjustments;
    const int32_t type = state.params.type;
    const FractalKind* kind = fractalKind(type);
    // An unknown kind must be caught first, since the formula test reads through the pointer.
    if (kind == nullptr) {
        adjustments.notes.push_back("-t " + std::to_string(type) + " is no fractal kind (0 to " +
                                    std::to_string(fractalKindCount() - 1) + "); drawing kind 2");
        state.params.type = MandelbrotSmooth;
    } else if (kind->usesFormula && state.params.formula.empty() && !formulaFollows) {
        adjustments.notes.push_back("kind " + std::to_string(type) + " needs a formula; drawing kind 2");
        state.params.type = MandelbrotSmooth;
    }
    if (state.zoomAnimationMode < NoZoomAnimation || state.zoomAnimationMode > DynamicZoomAnimation) {
        adjustments.notes.push_back("-z " + std::to_string(state.zoomAnimationMode) +
                                    " is no animation mode (0 to 2); using 0, no animation");
        state.zoomAnimationMode = NoZoomAnimation;
    }
    // Only noted, not replaced: initialPreset turns the value into 0 when the preset is asked for.
    if (paletteChoice >= presetCount)
        adjustments.notes.push_back("-c " + std::to_string(paletteChoice) +
                                    " is no colour preset (0 to 6); using preset 0");
    return adjustments;
}

// Tests both ends, so the result is a valid preset even while paletteChoice still holds a bad
// number.
int32_t initialPreset()
{
    return paletteChoice >= 0 && paletteChoice < presetCount ? paletteChoice : 0;
}

// May be called again or before any state exists; it then does nothing. Workers are shut down
// while the record is still alive, and the pointer is cleared before the record goes, so it never
// points to freed memory.
void destroyFractalState()
{
    if (fractalState == nullptr) return;
    shutdownState(*fractalState);
    fractalState = nullptr;
    ownedState.reset();
}
