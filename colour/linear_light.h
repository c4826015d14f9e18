#pragma once
// Averaging colours in linear light: the samples of a supersampled picture
// become one pixel each, for the renderer's stills and the viewer's saved
// pictures alike.

#include <cstdint>

// Linear light of an 8-bit sRGB channel, 1.0 being 2^24.
uint32_t linearOfSrgb(uint32_t value);
// The 8-bit sRGB channel whose code is nearest to the mean sum / count of
// linear values (rounded in sRGB space, ties up); exact integer compares.
uint32_t srgbOfLinearSum(uint64_t sum, uint32_t count);
// Averages n rows of width * n colours (0x00RRGGBB) into width pixels, each
// the n x n block under it.
void averageSamples(const uint32_t* const* rows, int32_t n, int32_t width, uint32_t* pixels);
