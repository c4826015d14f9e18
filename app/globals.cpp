/*
 * Defines the shell's variables with their starting values and a function that restores them. The
 * defaults are written twice, so a change to an initial value must be repeated in
 * resetShellVariables, which leaves fractalState as it is.
 */
#include "app/state.h"

int32_t windowWidth = 640;
int32_t windowHeight = 480;
int32_t renderFps = 30;
int32_t zoomFps = 30;
int32_t workerCount = 0;
int32_t paletteChoice = 0;
FractalState* fractalState = nullptr;
bool showCoordinates = false;
bool bandActive = false;
int32_t bandAnchorX = 0;
int32_t bandAnchorY = 0;
int32_t bandHalfWidth = 0;
int32_t bandHalfHeight = 0;
int32_t seedPickType = 0;
int32_t seedPickExponent = 0;
bool formulaWindowOpen = false;
std::string formulaText;
std::vector<uint32_t> frameBuffer;

void resetShellVariables()
{
    windowWidth = 640;
    windowHeight = 480;
    renderFps = 30;
    zoomFps = 30;
    workerCount = 0;
    paletteChoice = 0;
    showCoordinates = false;
    bandActive = false;
    bandAnchorX = bandAnchorY = 0;
    bandHalfWidth = bandHalfHeight = 0;
    seedPickType = seedPickExponent = 0;
    formulaWindowOpen = false;
    formulaText.clear();
    frameBuffer.clear();
}
