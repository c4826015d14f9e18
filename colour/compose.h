#pragma once
// Mapping finished cells into the frame buffer.

#include <cstdint>

struct ColourGradient;
struct FractalState;

// pixel = table[(offset + v) mod tableSize] for v > 0, else black. The index
// is reduced exactly for every offset, so it always lies in the table.
int32_t mapCells(int32_t count, const int32_t* cells, const ColourGradient& gradient,
                 uint32_t* pixels, int32_t offset);
// The same with v scaled by intensity and truncated toward zero first.
int32_t mapCellsScaled(int32_t count, const int32_t* cells, uint32_t* pixels,
                       const ColourGradient& gradient, int32_t offset, float intensity);
// mapCells when intensity is exactly 1, mapCellsScaled otherwise.
void mapCellsFor(const FractalState& state, int32_t count, const int32_t* cells,
                 uint32_t* pixels);

// Brings frame up to date (width x height pixels, bottom-up rows); 1 when
// it changed anything.
int32_t composeFrame(FractalState& state, uint32_t* frame);
// The same on fractalState and frameBuffer.
int32_t composeFrame();
