#pragma once
// The frames between keyframes: each frame pixel is the mean, in linear
// light, of the keyframe area under it, as a still of oversize x oversize
// samples a pixel would average its samples. The keyframes are laid out as
// the engine draws them: sample i of a side of n lies at (i - n / 2) steps
// from the centre, rows bottom-up.

#include <cstdint>
#include <vector>

// A keyframe in linear light (1.0 is 2^24, as linearOfSrgb gives it), three
// values a pixel, the bottom row first.
struct LinearPicture {
    int32_t width = 0, height = 0;
    std::vector<float> rgb;
};

// From pixels 0x00RRGGBB, the top row first (a PNG's order).
LinearPicture linearOfPixels(const uint32_t* pixels, int32_t width, int32_t height);

// A frame of width x height as 8-bit RGB, the top row first (what the
// encoder reads). outer is a keyframe of oversize times the frame's size
// whose radius is q times the frame's (1 <= q < 2); inner, where given, the
// keyframe of half that radius, which draws every pixel that lies wholly
// inside it, blended in by log2 q. Rows are shared among threads.
void interpolateFrame(const LinearPicture& outer, const LinearPicture* inner, double q, int32_t oversize, int32_t width,
                      int32_t height, uint8_t* rgb, int32_t threads = 1);

// The plain form of the same, one pixel at a time and every keyframe sample
// tested for its overlap; interpolateFrame must give the same bytes.
void interpolateFramePlain(const LinearPicture& outer, const LinearPicture* inner, double q, int32_t oversize,
                           int32_t width, int32_t height, uint8_t* rgb);

// 8-bit sRGB of a linear value (0 to 2^24), nearest in sRGB codes.
uint8_t srgbOfLinear(double linear);
