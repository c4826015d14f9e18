/*
 * Expands a few colour stops into a lookup table for one colour cycle. The order is fixed:
 * gradientInit sizes the arrays, gradientAddStop appends stops from slot 2 upward, and
 * gradientBuildTable adds the wrap stops and samples gradientColourAt for each entry. These steps
 * share count, the next free slot, and positions, which must ascend for the search to work.
 */
#include "colour/gradient.h"

#include <cstddef>

#include "base/constants.h"

int32_t gradientInit(ColourGradient& gradient, int32_t stops, int32_t units)
{
    // Slots 0 and 1 are kept for the wrap stops below the cycle, two more for those at its upper
    // end.
    gradient.capacity = stops + 4;
    gradient.count = 2;
    gradient.positions.assign(static_cast<std::size_t>(gradient.capacity), 0);
    gradient.colours.assign(static_cast<std::size_t>(gradient.capacity), 0u);
    gradient.tableSize = units * cellScale;
    gradient.table.assign(static_cast<std::size_t>(gradient.tableSize), 0u);
    return 0;
}

int32_t gradientAddStop(ColourGradient& gradient, int32_t position, uint32_t colour)
{
    if (gradient.count + 2 >= gradient.capacity) return -1;
    const int64_t p = static_cast<int64_t>(position) * cellScale;
    const auto last = static_cast<std::size_t>(gradient.count - 1);
    // Positions must rise strictly; slot 1 still holds 0, so the first stop has to lie above 0.
    if (p <= gradient.positions[last]) return -1;
    if (p >= gradient.tableSize) return -1;
    const auto slot = static_cast<std::size_t>(gradient.count);
    gradient.positions[slot] = static_cast<int32_t>(p);
    gradient.colours[slot] = colour;
    gradient.count += 1;
    return 0;
}

// weight is the share of upper and must lie in 0 to 1, or a channel could spill into its
// neighbour. Channels truncate: equal parts of 49 and 0 give 24.
uint32_t blendColour(uint32_t upper, uint32_t lower, float weight)
{
    const double w = static_cast<double>(weight);
    const double rest = 1.0 - w;
    uint32_t result = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double u = static_cast<double>((upper >> shift) & 0xFFu);
        const double l = static_cast<double>((lower >> shift) & 0xFFu);
        result |= static_cast<uint32_t>(w * u + rest * l) << shift;
    }
    return result;
}

uint32_t gradientColourAt(const ColourGradient& gradient, int32_t position)
{
    if (gradient.count <= 1) return 0;
    for (int32_t i = 1; i < gradient.count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const int32_t stop = gradient.positions[at];
        if (position == stop) return gradient.colours[at];
        if (position < stop) {
            const int32_t below = gradient.positions[at - 1];
            const float w = static_cast<float>(static_cast<double>(static_cast<int64_t>(position) - below) /
                                               static_cast<double>(static_cast<int64_t>(stop) - below));
            return blendColour(gradient.colours[at], gradient.colours[at - 1], w);
        }
    }
    return 0;
}

int32_t gradientBuildTable(ColourGradient& gradient)
{
    if (gradient.count < 4) return -1;
    const auto c = static_cast<std::size_t>(gradient.count);
    const int32_t t = gradient.tableSize;
    auto& pos = gradient.positions;
    auto& col = gradient.colours;
    // Wrap stops: the last two user stops one cycle down, the first one a
    // cycle up, so the table runs from its last entry into its first.
    pos[0] = pos[c - 2] - t;
    col[0] = col[c - 2];
    pos[1] = pos[c - 1] - t;
    col[1] = col[c - 1];
    // pos[1] has already moved down a cycle, so this repeats the last user stop. gradientColourAt
    // matches the earlier copy first and never divides by the zero gap.
    pos[c] = pos[1] + t;
    col[c] = col[1];
    gradient.count = static_cast<int32_t>(c) + 1;
    pos[c + 1] = pos[2] + t;
    col[c + 1] = col[2];
    gradient.count = static_cast<int32_t>(c) + 2;
    // With stops at 7 and 93 of 100 units, entry 0 lies midway between -112 and 112, so its weight
    // is 0.5.
    for (int32_t i = 0; i < t; ++i) gradient.table[static_cast<std::size_t>(i)] = gradientColourAt(gradient, i);
    return 0;
}

void gradientFree(ColourGradient& gradient)
{
    gradient.positions.clear();
    gradient.positions.shrink_to_fit();
    gradient.colours.clear();
    gradient.colours.shrink_to_fit();
    gradient.table.clear();
    gradient.table.shrink_to_fit();
    gradient.capacity = 0;
    gradient.count = 0;
    gradient.tableSize = 0;
}
