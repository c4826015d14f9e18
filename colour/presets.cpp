/*
 * Holds the built-in gradients as constant data and expands the chosen one: loadPreset releases a
 * gradient already in use, then initializes it, adds the stops and builds the table, in that
 * order.
 */
#include <cstddef>

#include "colour/gradient.h"

namespace {

struct Stop {
    int32_t position;  // whole iterations
    uint32_t colour;
};

struct Preset {
    int32_t units;
    std::size_t stopCount;
    Stop stops[6];
};

// Stops must ascend and lie strictly between 0 and units: gradientAddStop refuses others, and
// loadPreset does not look at its result. Each preset needs two stops or more for
// gradientBuildTable.
constexpr Preset presets[presetCount] = {
    {100, 5, {{7, 0x000764}, {23, 0x206BCB}, {49, 0xEDFFFF}, {71, 0xFFAA00}, {93, 0x310230}}},
    {100, 6, {{1, 0xFF0000}, {17, 0xFFFF00}, {33, 0x00FF00}, {50, 0x00FFFF}, {67, 0x0000FF}, {83, 0xFF00FF}}},
    {100, 6, {{1, 0x0000FF}, {17, 0x00FFFF}, {33, 0x00FF00}, {50, 0xFFFF00}, {67, 0xFF0000}, {83, 0xFF00FF}}},
    {256, 2, {{1, 0xFFFFFF}, {255, 0x000000}}},
    {100, 3, {{1, 0x3F0000}, {33, 0xFF0000}, {66, 0xFFDF00}}},
    {100, 3, {{1, 0x003F00}, {50, 0x00FF00}, {75, 0xAFFFAF}}},
    {100, 4, {{1, 0x00003F}, {40, 0x0000FF}, {60, 0x7F00FF}, {80, 0xFFAFFF}}},
};

}  // namespace

void loadPreset(int32_t index, ColourGradient& gradient)
{
    if (gradient.capacity > 0) gradientFree(gradient);
    const Preset& preset = presets[index >= 0 && index < presetCount ? index : 0];
    gradientInit(gradient, static_cast<int32_t>(preset.stopCount), preset.units);
    for (std::size_t i = 0; i < preset.stopCount; ++i)
        gradientAddStop(gradient, preset.stops[i].position, preset.stops[i].colour);
    gradientBuildTable(gradient);
}
