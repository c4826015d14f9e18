#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Writes a frame buffer (bottom-up rows of 0x00RRGGBB) as an 8-bit RGB PNG,
// top screen line first. False with a reason when libpng fails.
bool writePng(std::FILE* file, int32_t width, int32_t height, const uint32_t* frame,
              std::string& error);
