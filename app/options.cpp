/*
 * Sets each start option's initial value, which resetStartOptions repeats, so a changed default
 * belongs in both places.
 */
#include "app/options.h"

int32_t windowWidth = 640;
int32_t windowHeight = 480;
int32_t renderFps = 30;
int32_t zoomFps = 30;
int32_t workerCount = 0;
int32_t paletteChoice = 0;

void resetStartOptions()
{
    windowWidth = 640;
    windowHeight = 480;
    renderFps = 30;
    zoomFps = 30;
    workerCount = 0;
    paletteChoice = 0;
}
