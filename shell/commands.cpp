#include "shell/commands.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <new>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "render/state.h"
#include "shell/shell_state.h"
#include "colour/gradient.h"
#include "render/workers.h"
#include "shell/format.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/platform.h"
#include "view/compose.h"
#include "view/history.h"

const char* const infoCaption = "Info";
const char* const infoText =
    "Zeltrix – Fraktale nach Mandelbrot, Julia und Newton\n"
    "Programmiert von den Zeltrix-Entwicklern, 2026";

namespace {

void invalidate()
{
    platform.invalidate();
}

void loadPreset(int32_t index)
{
    loadPalette(index, *fractalState);
    checkColourMenu(index);
}

}  // namespace

void selectFractal(int32_t kind, int32_t exponent)
{
    FractalState& s = *fractalState;
    seedPickType = 0;
    const int32_t shown = s.params.type;
    switch (kind) {
    case Mandelbrot:
        s.params.type = Mandelbrot;
        if (shown != MandelbrotSmooth) resetView(s);
        startRender(s);
        break;
    case MandelbrotSmooth:
        s.params.type = MandelbrotSmooth;
        if (shown != Mandelbrot) resetView(s);
        startRender(s);
        break;
    case MandelbrotPower:
        s.params.type = MandelbrotPower;
        s.params.exponent = exponent;
        resetView(s);
        startRender(s);
        break;
    case Julia:
    case JuliaSmooth: {
        const int32_t other = kind == Julia ? JuliaSmooth : Julia;
        if (shown == other) {
            // The two quadratic Julia kinds switch into each other directly.
            s.params.type = static_cast<FractalType>(kind);
            startRender(s);
            break;
        }
        if (shown != Mandelbrot && shown != MandelbrotSmooth) selectFractal(Mandelbrot, 0);
        seedPickType = kind;
        seedPickExponent = 0;
        break;
    }
    case JuliaPower:
        if (!(shown == MandelbrotPower && s.params.exponent == exponent))
            selectFractal(MandelbrotPower, exponent);
        seedPickType = JuliaPower;
        seedPickExponent = exponent;
        break;
    case Newton:
        s.params.type = Newton;
        resetView(s);
        startRender(s);
        break;
    default:
        break;
    }
    checkFractalMenu();
    closeFormulaWindowIfOpen();
}

namespace {

// Runs a command; when memory runs out on the way (startRender refused, or
// an allocation failed), the view, the parameters and the history are put
// back as they were, the render in progress goes on and a box says why.
template <class Command>
void refusingWhenMemoryRunsOut(Command command)
{
    FractalState& s = *fractalState;
    s.renderRefused = false;
    const uint32_t renders = s.rendersStarted;
    bool refused = false;
    try {
        struct Before {
            double centreX, centreY, radius;
            FractalParams params;
            HistoryEntry history[historySize];
            int32_t seedPickType, seedPickExponent;
        };
        auto before = std::make_unique<Before>(Before{s.centreX, s.centreY, s.radius, s.params, {}, seedPickType, seedPickExponent});
        std::copy(std::begin(s.history), std::end(s.history), before->history);
        try {
            command();
        } catch (const std::bad_alloc&) {
            refused = true;
        }
        // What ran out after a render had started belongs to that render,
        // which stays; only a command that started none is taken back.
        refused = (refused || s.renderRefused) && s.rendersStarted == renders;
        if (refused) {
            s.centreX = before->centreX;
            s.centreY = before->centreY;
            s.radius = before->radius;
            s.params = std::move(before->params);
            std::copy(std::begin(before->history), std::end(before->history), s.history);
            seedPickType = before->seedPickType;
            seedPickExponent = before->seedPickExponent;
        }
    } catch (const std::bad_alloc&) {
        refused = true;  // not even the copy of the parameters fitted
    }
    s.renderRefused = false;
    if (!refused) return;
    try {
        platform.warningBox("Zeltrix", memoryRefusal);
        checkFractalMenu();
        updateMenuLabels();
    } catch (const std::bad_alloc&) {
        // The menu keeps its old marks; the state is sound either way.
    }
}

int32_t handleCommandUnguarded(int32_t id)
{
    FractalState& s = *fractalState;
    switch (id) {
    case CmdMandelbrot: selectFractal(Mandelbrot, 0); break;
    case CmdMandelbrotSmooth: selectFractal(MandelbrotSmooth, 0); break;
    case CmdJulia: selectFractal(Julia, 0); break;
    case CmdJuliaSmooth: selectFractal(JuliaSmooth, 0); break;
    case CmdMandelbrot3:
    case CmdMandelbrot4:
    case CmdMandelbrot5:
    case CmdMandelbrot6: selectFractal(MandelbrotPower, id - CmdMandelbrot3 + 3); break;
    case CmdJulia3:
    case CmdJulia4:
    case CmdJulia5:
    case CmdJulia6: selectFractal(JuliaPower, id - CmdJulia3 + 3); break;
    case CmdNewton: selectFractal(Newton, 0); break;
    case CmdFormula: openFormulaWindow(); break;
    case CmdIterationsLess:
        if (s.params.maxIterations >= 2) {
            s.params.maxIterations /= 2;
            startRender(s);
            updateMenuLabels();
        }
        break;
    case CmdIterationsMore:
        if (s.params.maxIterations < (1 << 30)) {
            // Only negative values from the command line can go this low.
            s.params.maxIterations = s.params.maxIterations < INT32_MIN / 2
                                         ? INT32_MIN
                                         : s.params.maxIterations * 2;
            startRender(s);
            updateMenuLabels();
        }
        break;
    case CmdBailoutLess:
        s.params.bailout *= 0.5;
        startRender(s);
        updateMenuLabels();
        break;
    case CmdBailoutMore:
        s.params.bailout *= 2.0;
        startRender(s);
        updateMenuLabels();
        break;
    case CmdPeriodicity:
        s.params.periodicityCheck = s.params.periodicityCheck == 0 ? 1 : 0;
        startRender(s);
        updateMenuLabels();
        break;
    case CmdPreset0:
    case CmdPreset1:
    case CmdPreset2:
    case CmdPreset3:
    case CmdPreset4:
    case CmdPreset5:
    case CmdPreset6: loadPreset(id - CmdPreset0); break;
    case CmdIntensityLess:
    case CmdIntensityMore:
        s.intensity *= id == CmdIntensityLess ? 0.5f : 2.0f;
        s.rowsComposed = 0;
        updateMenuLabels();
        break;
    case CmdCycling:
        s.colourCycling = s.colourCycling == 0 ? 1 : 0;
        platform.setMenuCheck(CmdCycling, s.colourCycling != 0);
        break;
    case CmdZoomIn: zoomByFactor(s, 0.25); break;
    case CmdZoomOut: zoomByFactor(s, 4.0); break;
    case CmdStepBack: stepBack(s); break;
    case CmdInitialView:
        resetView(s);
        startRender(s);
        break;
    case CmdNoAnimation:
    case CmdOneSecondAnimation:
    case CmdDynamicAnimation:
        s.zoomAnimationMode = id - CmdNoAnimation;
        updateMenuLabels();
        break;
    case CmdCoordinates:
        showCoordinates = !showCoordinates;
        platform.setMenuCheck(CmdCoordinates, showCoordinates);
        invalidate();
        break;
    case CmdInfo: platform.infoBox(infoCaption, infoText); break;
    default: break;
    }
    return 0;
}

}  // namespace

const char* const memoryRefusal = "Für diese Ansicht reicht der Speicher nicht. Das bisherige Bild bleibt.";

int32_t handleCommand(int32_t id)
{
    refusingWhenMemoryRunsOut([&] { handleCommandUnguarded(id); });
    return 0;
}

void leftButtonDown(uint16_t x, uint16_t y)
{
    FractalState& s = *fractalState;
    if (seedPickType != 0) {
        refusingWhenMemoryRunsOut([&] {
            pickSeedAt(x, y);
            s.params.exponent = seedPickExponent;
            s.params.type = static_cast<FractalType>(seedPickType);
            resetView(s);
            startRender(s);
            checkFractalMenu();
            seedPickType = 0;
        });
        return;
    }
    bandActive = true;
    bandAnchorX = x;
    bandAnchorY = y;
    bandHalfWidth = 0;
    bandHalfHeight = 0;
    invalidate();
}

void mouseMoved(uint16_t x, uint16_t y, bool leftButtonHeld)
{
    if (!bandActive) return;
    if (leftButtonHeld)
        bandUpdate(x, y);
    else
        bandActive = false;  // dropped without a zoom
    invalidate();
}

void leftButtonUp(uint16_t x, uint16_t y)
{
    if (bandActive) {
        bandUpdate(x, y);
        invalidate();
        if (bandHalfHeight != 0) refusingWhenMemoryRunsOut([] { zoomToBand(*fractalState, {bandAnchorX, bandAnchorY, bandHalfHeight}); });
    }
    bandActive = false;
}

void rightButtonUp(uint16_t, uint16_t)
{
    refusingWhenMemoryRunsOut([] { zoomByFactor(*fractalState, 4.0); });
}

void bandUpdate(int32_t x, int32_t y)
{
    bandHalfWidth = std::abs(x - bandAnchorX);
    bandHalfHeight = std::abs(y - bandAnchorY);
    const double w = windowWidth;
    const double h = windowHeight;
    const double m = bandHalfHeight * w / h;
    if (bandHalfWidth < m)
        bandHalfWidth = static_cast<int32_t>(m);
    else
        bandHalfHeight = static_cast<int32_t>(bandHalfWidth * h / w);
}

int32_t pickSeedAt(int32_t x, int32_t y)
{
    FractalState& s = *fractalState;
    const double step = 2.0 * s.radius / static_cast<double>(s.height);
    s.params.seedX = step * static_cast<double>(x - s.width / 2) + s.centreX;
    s.params.seedY = step * static_cast<double>(s.height / 2 - y - 1) + s.centreY;
    return 0;
}

void checkFractalMenu()
{
    const FractalState& s = *fractalState;
    const int32_t type = s.params.type;
    const int32_t exponent = s.params.exponent;
    platform.setMenuCheck(CmdMandelbrot, type == Mandelbrot);
    platform.setMenuCheck(CmdMandelbrotSmooth, type == MandelbrotSmooth);
    platform.setMenuCheck(CmdJulia, type == Julia);
    platform.setMenuCheck(CmdJuliaSmooth, type == JuliaSmooth);
    for (int32_t e = 3; e <= 6; ++e) {
        platform.setMenuCheck(CmdMandelbrot3 - 3 + e, type == MandelbrotPower && exponent == e);
        platform.setMenuCheck(CmdJulia3 - 3 + e, type == JuliaPower && exponent == e);
    }
    platform.setMenuCheck(CmdNewton, type == Newton);
    platform.setMenuCheck(CmdFormula, type == FormulaWithC || type == FormulaOfZ);
}

void checkColourMenu(int32_t index)
{
    for (int32_t i = 0; i < presetCount; ++i) platform.setMenuCheck(CmdPreset0 + i, index == i);
}

void updateMenuLabels()
{
    const FractalState& s = *fractalState;
    platform.setMenuText(CmdIterationsLabel, "Iterationen: " + std::to_string(s.params.maxIterations));
    platform.setMenuText(CmdBailoutLabel, "Grenzwert: " + formatFixed(s.params.bailout, 1));
    platform.setMenuText(CmdIntensityLabel, "Stärke: " + formatFixed(static_cast<double>(s.intensity), 4));
    platform.setMenuCheck(CmdPeriodicity, s.params.periodicityCheck != 0);
    platform.setMenuCheck(CmdNoAnimation, s.zoomAnimationMode == NoZoomAnimation);
    platform.setMenuCheck(CmdOneSecondAnimation, s.zoomAnimationMode == OneSecondZoomAnimation);
    platform.setMenuCheck(CmdDynamicAnimation, s.zoomAnimationMode == DynamicZoomAnimation);
}
