#include "shell/main_loop.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>

#include "app/output_file.h"
#include "app/startup.h"
#include "base/clock.h"
#include "colour/gradient.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/state.h"
#include "render/workers.h"
#include "shell/format.h"
#include "shell/menu_marks.h"
#include "shell/platform.h"
#include "shell/save_picture.h"
#include "shell/shell_state.h"
#include "view/compose.h"

uint32_t frameInterval(int32_t fps)
{
    // Rates of 0 or less are replaced at start-up; stay defined regardless.
    return fps > 0 ? static_cast<uint32_t>(1000 / fps) : 1000u;
}

bool startViewer(const std::string& commandLine)
{
    shell.nextFrameTick = 0;
    shell.quitRequested = false;
    shell.rendersShown = 0;
    setTickSource(platform.tickCount);  // the animation clock and the loop share one clock
    startUpPass1(commandLine);
    shell.renderFps = renderFps;
    shell.zoomFps = zoomFps;
    if (const std::string problem = windowSizeProblem(windowWidth, windowHeight); !problem.empty()) {
        platform.warningBox("Zeltrix", "Die Fenstergröße " + std::to_string(windowWidth) + " × " +
                                           std::to_string(windowHeight) + " ist nicht möglich: Breite und Höhe 1 bis " +
                                           std::to_string(maxWindowSide) + ", höchstens " +
                                           std::to_string(maxWindowPixels) + " Bildpunkte.");
        return false;
    }
    const auto outOfMemory = [] {
        if (const DeepMemoryRefusal refused = takeDeepMemoryRefusal(); refused.iterations > 0) {
            const int64_t mebibytes = std::max<int64_t>((refused.bytes + (1 << 19)) >> 20, 1);
            platform.warningBox("Zeltrix", "Nicht genug Speicher für die Referenzbahn von " +
                                               std::to_string(refused.iterations) + " Iterationen (" +
                                               std::to_string(mebibytes) + " MiB).");
            return false;
        }
        const int64_t mebibytes = pictureMebibytes(windowWidth, windowHeight);
        platform.warningBox("Zeltrix", "Nicht genug Speicher für ein Bild von " + std::to_string(windowWidth) + " × " +
                                           std::to_string(windowHeight) + " Bildpunkten (" + std::to_string(mebibytes) +
                                           " MiB).");
        return false;
    };
    const OptionAdjustments adjustments = createFractalState(commandLine);
    if (adjustments.outOfMemory) return outOfMemory();
    if (!adjustments.viewProblem.empty()) {
        // Drawn from the doubles as read; the overlay says why it is no deep view.
        shell.zoomNotice = adjustments.viewProblem.german;
        shell.zoomNoticeRenders = fractalState->rendersStarted;
    }
    loadPalette(initialPreset(), *fractalState);
    try {
        shell.frameBuffer.assign(static_cast<std::size_t>(windowWidth) * static_cast<std::size_t>(windowHeight), 0u);
    } catch (const std::bad_alloc&) {
        stopViewer();
        return outOfMemory();
    }
    if (!platform.createMainWindow()) {
        stopViewer();
        return false;
    }
    checkFractalMenu();
    checkColourMenu(paletteChoice);
    updateMenuLabels();
    return true;
}

namespace {

// Nothing changes before the user acts: the picture is finished and shown
// whole, and neither a glide nor colour cycling runs.
bool waitingForTheUser(const FractalState& s)
{
    // A one-second glide that has run out still has its end to show.
    const bool glideEnding = s.zoomAnimationMode == OneSecondZoomAnimation && s.animationClock != 0;
    return publishedRows(s) >= s.height && s.rowsComposed >= s.height && !isZoomAnimating(s) && !glideEnding &&
           s.colourCycling == 0 && referencePermille(s) < 0;
}

}  // namespace

void mainLoopPass()
{
    if (platform.pumpEvents()) shell.quitRequested = true;
    pollPictureSave();
    FractalState& s = *fractalState;
    // A new render repaints at once, so that the coordinates and the
    // progress line show its view before its first row is done (a row of a
    // slow render may take long, and without a glide nothing else repaints).
    if (s.rendersStarted != shell.rendersShown) {
        shell.rendersShown = s.rendersStarted;
        platform.invalidate();
    }
    // The reference orbit of a deep render may take long before any row:
    // its progress line moves meanwhile.
    if (const int32_t permille = referencePermille(s); permille != shell.permilleShown) {
        shell.permilleShown = permille;
        platform.invalidate();
    }
    const uint32_t now = platform.tickCount();
    if (now < shell.nextFrameTick) {
        platform.sleepOneMillisecond();
        return;
    }
    if (composeFrame(s, shell.frameBuffer.data()) == 0) {
        // An idle viewer costs no processor time.
        if (platform.waitForEvents != nullptr && !shell.quitRequested && waitingForTheUser(s) && !pictureSaveRunning())
            platform.waitForEvents();
        else
            platform.sleepOneMillisecond();
        return;
    }
    uint32_t interval = frameInterval(shell.renderFps);
    if (isZoomAnimating(s)) {
        if (shell.zoomFps > 0) {
            interval = frameInterval(shell.zoomFps);
        } else {
            // No animation pacing: the next frame ends a one-second
            // animation; a dynamic one goes on at the render rate.
            s.animationClock = platform.tickCount() - 1000u;
        }
    }
    shell.nextFrameTick = now + interval;
    platform.presentFrame(shell.frameBuffer.data());
    platform.invalidate();
}

void stopViewer()
{
    cancelPictureSave();
    shell.frameBuffer.clear();
    shell.frameBuffer.shrink_to_fit();
    destroyFractalState();
}

int runViewer(const std::string& commandLine)
{
    // A signal removes the temporary file of a save in progress; a FIFO
    // whose reader went away fails the save instead of ending the viewer.
    prepareOutputFiles(BrokenPipe::Fails);
    if (!startViewer(commandLine)) return 2;
    while (!shell.quitRequested) mainLoopPass();
    platform.destroyMainWindow();
    stopViewer();
    return 0;
}

void updateDeepCoordinates(const FractalState& s)
{
    if (!s.deepView || (shell.coordinatesView == s.deepView && shell.coordinatesHeight == s.height)) return;
    const DeepView& view = *s.deepView;
    const int64_t digits = centreDigits(view, s.height);
    shell.coordinatesX = view.centreX.toDecimal(digits);
    shell.coordinatesY = view.centreY.toDecimal(digits);
    shell.coordinatesR = scientificText(view.radius, 3);
    shell.coordinatesView = s.deepView;
    shell.coordinatesHeight = s.height;
}

std::string coordinatesText(const FractalState& s)
{
    std::string text;
    if (s.deepView) {
        updateDeepCoordinates(s);
        text = "X: " + shell.coordinatesX + " Y: " + shell.coordinatesY + " R: " + shell.coordinatesR;
    } else {
        text = "X: " + formatFixed(s.centreX, 15) + " Y: " + formatFixed(s.centreY, 15) +
               " R: " + formatFixedOrScientific(s.radius, 15);
    }
    text += "\nIterationen: " + std::to_string(s.params.maxIterations);
    const FractalType kind = s.params.type;
    if (kind == Julia || kind == JuliaSmooth || kind == JuliaPower)
        text += "\nSX: " + formatFixed(s.params.seedX, 15) + " SY: " + formatFixed(s.params.seedY, 15);
    return text;
}

void paintWindow()
{
    const FractalState& s = *fractalState;
    platform.blitBitmap();
    std::string overlay;
    if (shell.showCoordinates) overlay = coordinatesText(s);
    if (!shell.zoomNotice.empty() && shell.zoomNoticeRenders == s.rendersStarted)
        overlay += (overlay.empty() ? "" : "\n") + shell.zoomNotice;
    if (!overlay.empty()) platform.drawText(overlay);
    if (shell.bandActive) {
        const int32_t left = shell.bandAnchorX - shell.bandHalfWidth;
        const int32_t right = shell.bandAnchorX + shell.bandHalfWidth;
        const int32_t top = shell.bandAnchorY - shell.bandHalfHeight;
        const int32_t bottom = shell.bandAnchorY + shell.bandHalfHeight;
        const LinePoint outline[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
        platform.drawWhiteLines(outline, 5);
    }
    if (const int32_t permille = referencePermille(s); permille >= 0) {
        // Before the first row of a deep render: how far its reference is.
        const LinePoint reference[] = {{0, 0}, {static_cast<int32_t>(int64_t{permille} * windowWidth / 1000), 0}};
        platform.drawWhiteLines(reference, 2);
    } else if (s.rowsComposed < s.height && !isZoomAnimating(s)) {
        const LinePoint progress[] = {{0, s.rowsComposed}, {windowWidth - 1, s.rowsComposed}};
        platform.drawWhiteLines(progress, 2);
    }
}
