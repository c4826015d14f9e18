#include "shell/shell_state.h"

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
    resetStartOptions();
    showCoordinates = false;
    bandActive = false;
    bandAnchorX = bandAnchorY = 0;
    bandHalfWidth = bandHalfHeight = 0;
    seedPickType = seedPickExponent = 0;
    formulaWindowOpen = false;
    formulaText.clear();
    frameBuffer.clear();
}
