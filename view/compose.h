#pragma once
// Mapping finished cells into the frame buffer, and the colour preset in use.

#include <cstdint>

struct FractalState;

// mapCells when intensity is exactly 1, mapCellsScaled otherwise.
void mapCellsFor(const FractalState& state, int32_t count, const int32_t* cells, uint32_t* pixels);

// Replaces state.gradient with preset index (see loadPreset) and resets
// colourOffset and rowsComposed, so that the finished rows are composed
// again in the new colours.
int32_t loadPalette(int32_t index, FractalState& state);

// Brings frame up to date (width x height pixels, bottom-up rows); 1 when
// it changed anything.
int32_t composeFrame(FractalState& state, uint32_t* frame);
