#pragma once
// Cells into colours through a gradient's table.

#include <cstdint>

struct ColourGradient;

// offset mod size in [0, size), for any offset.
inline int64_t positiveRemainder(int64_t value, int32_t size)
{
    const int64_t r = value % size;
    return r < 0 ? r + size : r;
}

// pixel = table[(offset + v) mod tableSize] for v > 0, else black. The index
// is reduced exactly for every offset, so it always lies in the table.
int32_t mapCells(int32_t count, const int32_t* cells, const ColourGradient& gradient, uint32_t* pixels, int32_t offset);
// The same with v scaled by intensity and truncated toward zero first.
int32_t mapCellsScaled(int32_t count, const int32_t* cells, uint32_t* pixels, const ColourGradient& gradient,
                       int32_t offset, float intensity);
