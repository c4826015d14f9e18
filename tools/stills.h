#pragma once
// Stills of any size: the sample picture rendered in bands of rows through
// the engine, its colours averaged in linear light, handed on a line at a
// time, top line first, so that memory stays bounded by the band.

#include <cstdint>
#include <functional>
#include <string>

#include "colour/linear_light.h"

struct FractalState;

// --supersample N takes N x N samples a pixel.
constexpr int32_t maxSupersample = 8;
// A side of at most libpng's default limit, which readers keep as well.
constexpr int32_t maxStillSide = 1000000;
// 4 Gi pixels: 12 GiB of raw RGB, hours of computing at --supersample 8.
constexpr int64_t maxStillPixels = int64_t{4} << 30;
// A band holds at most this many sample cells (16 Mi, so the engine's three
// jobs take 192 MiB); a still whose N sample rows do not fit is refused.
constexpr int64_t maxBandCells = int64_t{16} << 20;

struct StillPlan {
    int32_t width = 0, height = 0;  // of the picture written
    int32_t samples = 1;            // N
    int32_t sampleWidth = 0, sampleHeight = 0;
    // Sample rows of a band, a multiple of N; the whole picture in one piece
    // when it fits the viewers' limits, as the renderer always drew it.
    int32_t bandRows = 0;
    bool onePiece() const { return bandRows == sampleHeight; }
};

// Why a still of this size cannot be made, empty when it can.
std::string stillSizeProblem(int32_t width, int32_t height, int32_t samples);
// The plan of a still that has no size problem: one piece when the sample
// picture fits the viewers' limits, else bands of at most maxBandCells.
StillPlan planStill(int32_t width, int32_t height, int32_t samples);
// Bands of as many rows as fit in bandCells (at least N), whatever the size.
StillPlan bandPlan(int32_t width, int32_t height, int32_t samples, int64_t bandCells);

// Waits until the band in state is done; rowsBefore sample rows of the
// picture are done before it.
using BandWait = std::function<void(const FractalState& state, int32_t rowsBefore)>;
// Takes one line of plan.width pixels; false stops the still.
using LineSink = std::function<bool(const uint32_t* pixels)>;

// Renders the plan's bands in state (made for sampleWidth x bandRows, its
// view and parameters set) from the top band down and hands on every line.
// False when a line was refused. The state's band and height are left at
// the last band's.
bool renderStill(FractalState& state, const StillPlan& plan, const BandWait& wait, const LineSink& line);
