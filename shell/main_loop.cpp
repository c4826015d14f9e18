#include "shell/main_loop.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <new>
#include <string>

#include "app/output_file.h"
#include "app/startup.h"
#include "base/clock.h"
#include "colour/gradient.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/kinds.h"
#include "render/state.h"
#include "render/workers.h"
#include "shell/commands.h"
#include "shell/format.h"
#include "shell/make_movie.h"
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
    // The first picture's time counts from here, before the window opens.
    shell.renderStarted = fractalState->rendersStarted;
    shell.renderStartTick = platform.tickCount();
    if (!platform.createMainWindow()) {
        stopViewer();
        return false;
    }
    checkFractalMenu();
    checkColourMenu(paletteChoice);
    updateMenuLabels();
    openFileArgument(commandLine);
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

// A number with a German decimal comma.
std::string germanFixed(double value, int decimals)
{
    std::string text = formatFixed(value, decimals);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// "0,42 s · 0,3 % am Limit": the time the picture took and the share of its
// pixels that reached the iteration limit (cell 0 where the orbit did not
// escape at its start). Newton's cells count steps to a root: time only.
std::string renderSummaryOf(const FractalState& s, uint32_t milliseconds)
{
    const double seconds = milliseconds / 1000.0;
    std::string text = germanFixed(seconds, seconds < 10.0 ? 2 : seconds < 100.0 ? 1 : 0) + " s";
    const FractalKind* kind = fractalKind(s.params.type);
    const RenderJob& job = *s.currentJob;
    if (kind == nullptr || s.params.type == Newton || s.params.type == Blank || job.width <= 0 || job.height <= 0)
        return text;
    // A pixel that is its orbit's start and lies beyond the bailout escapes
    // at once, also cell 0; at depth every pixel lies at the centre.
    const bool startsAtPixel = kind->pixelIsZ0;
    const double atCentreX = s.deepView ? toDouble(s.deepView->centreX.toFloatExp()) : 0.0;
    const double atCentreY = s.deepView ? toDouble(s.deepView->centreY.toFloatExp()) : 0.0;
    int64_t atLimit = 0;
    for (int32_t r = 0; r < job.height; ++r) {
        const int32_t* row = job.cells + static_cast<std::size_t>(r) * static_cast<std::size_t>(job.width);
        const double y = s.deepView ? atCentreY : job.originY + r * job.step;
        for (int32_t i = 0; i < job.width; ++i) {
            if (row[i] != 0) continue;
            if (startsAtPixel) {
                const double x = s.deepView ? atCentreX : job.originX + i * job.step;
                if (x * x + y * y > s.params.bailout) continue;
            }
            ++atLimit;
        }
    }
    const double percent = 100.0 * static_cast<double>(atLimit) / (static_cast<double>(job.width) * job.height);
    return text + " · " + germanFixed(percent, 1) + " % am Limit";
}

// How long a reference runs before the title tells: a reused orbit only
// builds its tables, in a moment.
constexpr uint32_t referenceTitleDelay = 300;

// "Zeltrix – Referenzbahn: 42 %" while a reference takes long. A picture
// being saved and a movie being made keep their own titles, and the seed
// pick's request wins over the progress: it says what the next click does.
void updateReferenceTitle(const FractalState& s, uint32_t now)
{
    const int32_t permille = referencePermille(s);
    const bool othersTitled = pictureSaveRunning() || movieCreationRunning();
    const bool shows =
        permille >= 0 && !othersTitled && !shell.titleShowsPick && now - shell.renderStartTick >= referenceTitleDelay;
    const int32_t percent = shows ? permille / 10 : -1;
    if (percent == shell.titlePercentShown) return;
    shell.titlePercentShown = percent;
    if (percent >= 0)
        platform.setWindowTitle(std::string(mainTitle) + " – Referenzbahn: " + std::to_string(percent) + " %");
    else if (!othersTitled)
        platform.setWindowTitle(shell.titleShowsPick ? seedPickTitle : mainTitle);
}

}  // namespace

void mainLoopPass()
{
    if (platform.pumpEvents()) shell.quitRequested = true;
    pollPictureSave();
    pollMovieCreation();
    followIterationLimit();
    FractalState& s = *fractalState;
    // A new render repaints at once, so that the coordinates and the
    // progress line show its view before its first row is done (a row of a
    // slow render may take long, and without a glide nothing else repaints).
    if (s.rendersStarted != shell.rendersShown) {
        shell.rendersShown = s.rendersStarted;
        platform.invalidate();
    }
    if (s.rendersStarted != shell.renderStarted) {
        shell.renderStarted = s.rendersStarted;
        shell.renderStartTick = platform.tickCount();
    }
    if (shell.renderTimed != s.rendersStarted && publishedRows(s) >= s.height) {
        shell.renderTimed = s.rendersStarted;
        shell.renderSummary = renderSummaryOf(s, platform.tickCount() - shell.renderStartTick);
        if (shell.showCoordinates) platform.invalidate();
    }
    updateReferenceTitle(s, platform.tickCount());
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
        if (platform.waitForEvents != nullptr && !shell.quitRequested && waitingForTheUser(s) &&
            !pictureSaveRunning() && !movieCreationRunning())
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
    cancelMovieCreation();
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

namespace {

// A decimal cut to its first count characters, with "…" for the rest.
std::string cutDigits(const std::string& digits, std::size_t count)
{
    return digits.size() <= count ? digits : digits.substr(0, count) + "…";
}

}  // namespace

std::string centreLine(const std::string& x, const std::string& y, const std::function<bool(const std::string&)>& fits)
{
    const auto line = [&](std::size_t count) { return "X: " + cutDigits(x, count) + " Y: " + cutDigits(y, count); };
    const std::size_t longest = std::max(x.size(), y.size());
    if (!fits || fits(line(longest))) return line(longest);
    // The longest cut that fits; a sign and a digit at least.
    std::size_t low = 2;
    std::size_t high = longest;
    while (low + 1 < high) {
        const std::size_t middle = (low + high) / 2;
        (fits(line(middle)) ? low : high) = middle;
    }
    return line(low);
}

std::string coordinatesText(const FractalState& s, const std::function<bool(const std::string&)>& fits)
{
    std::string text;
    if (s.deepView) {
        // The radius on a line of its own: the centre's digits grow with
        // the depth and would push it out of the window.
        updateDeepCoordinates(s);
        text = centreLine(shell.coordinatesX, shell.coordinatesY, fits) + "\nR: " + shell.coordinatesR;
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

namespace {

LinePoint overlayTextSize(const std::string& text)
{
    if (platform.textSize != nullptr) return platform.textSize(text);
    int32_t lines = 1, longest = 0, column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
            column = 0;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            longest = std::max(longest, ++column);
        }
    }
    return {longest * 8, lines * 16};
}

}  // namespace

void paintWindow()
{
    const FractalState& s = *fractalState;
    platform.blitBitmap();
    std::string overlay;
    if (shell.showCoordinates) {
        overlay = coordinatesText(s, [](const std::string& line) { return overlayTextSize(line).x <= windowWidth; });
        // At depth the overlay says how long the picture took and how much
        // of it reached the limit; the lines of other views stay as they are.
        if (s.deepView && shell.renderTimed == s.rendersStarted && !shell.renderSummary.empty())
            overlay += "\n" + shell.renderSummary;
    }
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
        // Before the first row of a deep render: how far its reference is,
        // as a bar three pixels high clear of the menu bar and below the
        // overlay's white box, where a line would not show.
        const int32_t top = overlay.empty() ? 2 : overlayTextSize(overlay).y + 2;
        const auto end = static_cast<int32_t>(int64_t{permille} * windowWidth / 1000);
        for (int32_t y = top; y < top + 3; ++y) {
            const LinePoint reference[] = {{0, y}, {end, y}};
            platform.drawWhiteLines(reference, 2);
        }
    } else if (s.rowsComposed < s.height && !isZoomAnimating(s)) {
        // At depth rows come slowly: the line under them stays clear of the
        // menu bar and below the overlay's box while they are behind it.
        int32_t y = s.rowsComposed;
        if (s.deepView) y = std::max(y, overlay.empty() ? 2 : overlayTextSize(overlay).y + 1);
        if (y < s.height) {
            const LinePoint progress[] = {{0, y}, {windowWidth - 1, y}};
            platform.drawWhiteLines(progress, 2);
        }
    }
}
