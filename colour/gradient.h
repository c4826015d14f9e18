#pragma once
// The cyclic colour gradient: a few stops at whole iterations, expanded into a
// table with one colour per sixteenth of an iteration over one cycle.

#include <cstdint>
#include <vector>

struct ColourGradient {
    int32_t capacity = 0;            // stop slots allocated: user stops + 4
    int32_t count = 0;               // stop slots in use
    std::vector<int32_t> positions;  // in table entries
    std::vector<uint32_t> colours;   // 0x00RRGGBB
    int32_t tableSize = 0;
    std::vector<uint32_t> table;  // 0x00RRGGBB
};

int32_t gradientInit(ColourGradient& gradient, int32_t stops, int32_t units);
int32_t gradientAddStop(ColourGradient& gradient, int32_t position, uint32_t colour);
int32_t gradientBuildTable(ColourGradient& gradient);
uint32_t gradientColourAt(const ColourGradient& gradient, int32_t position);
uint32_t blendColour(uint32_t upper, uint32_t lower, float weight);
void gradientFree(ColourGradient& gradient);

constexpr int32_t presetCount = 7;

// Replaces gradient with preset index (0 to 6; any other index loads preset
// 0, since composition always needs a table).
void loadPreset(int32_t index, ColourGradient& gradient);
