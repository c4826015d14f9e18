#include "shell/commands.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "app/state.h"
#include "colour/gradient.h"
#include "render/workers.h"
#include "shell/format.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/platform.h"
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
            s.params.type = kind;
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

int32_t handleCommand(int32_t id)
{
    FractalState& s = *fractalState;
    switch (id) {
    case 40001: selectFractal(Mandelbrot, 0); break;
    case 40002: selectFractal(MandelbrotSmooth, 0); break;
    case 40003: selectFractal(Julia, 0); break;
    case 40004: selectFractal(JuliaSmooth, 0); break;
    case 40005:
    case 40006:
    case 40007:
    case 40008: selectFractal(MandelbrotPower, id - 40002); break;
    case 40009:
    case 40010:
    case 40011:
    case 40012: selectFractal(JuliaPower, id - 40006); break;
    case 40013: selectFractal(Newton, 0); break;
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
    case 40031:
    case 40032:
    case 40033:
    case 40034:
    case 40035:
    case 40036:
    case 40037: loadPreset(id - CmdPreset0); break;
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

void leftButtonDown(uint16_t x, uint16_t y)
{
    FractalState& s = *fractalState;
    if (seedPickType != 0) {
        pickSeedAt(x, y);
        s.params.exponent = seedPickExponent;
        s.params.type = seedPickType;
        resetView(s);
        startRender(s);
        checkFractalMenu();
        seedPickType = 0;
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
        if (bandHalfHeight != 0) zoomToBand(*fractalState);
    }
    bandActive = false;
}

void rightButtonUp(uint16_t, uint16_t)
{
    zoomByFactor(*fractalState, 4.0);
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
    platform.setMenuCheck(40001, type == Mandelbrot);
    platform.setMenuCheck(40002, type == MandelbrotSmooth);
    platform.setMenuCheck(40003, type == Julia);
    platform.setMenuCheck(40004, type == JuliaSmooth);
    for (int32_t e = 3; e <= 6; ++e) {
        platform.setMenuCheck(40002 + e, type == MandelbrotPower && exponent == e);
        platform.setMenuCheck(40006 + e, type == JuliaPower && exponent == e);
    }
    platform.setMenuCheck(40013, type == Newton);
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
