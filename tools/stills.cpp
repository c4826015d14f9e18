/*
 * Checks a still's size, splits its sample grid into bands of rows and renders them from the top
 * down, handing each finished line of pixels to a sink. The size check has to pass before
 * planning, which divides by the width and multiplies in 32 bits. The plan then fixes the band
 * height that the render loop relies on.
 */
#include "tools/stills.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "app/startup.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/compose.h"

std::string stillSizeProblem(int32_t width, int32_t height, int32_t samples)
{
    const auto size = [&] {
        return "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    };
    if (width < 1 || height < 1 || width > maxStillSide || height > maxStillSide ||
        int64_t{width} * height > maxStillPixels)
        return size() + " is not possible: width and height must be 1 to " + std::to_string(maxStillSide) +
               " and the picture at most " + std::to_string(maxStillPixels) + " pixels";
    // One line of pixels takes samples rows of width * samples cells, and that much must fit in a
    // band.
    if (int64_t{width} * samples * samples > maxBandCells)
        return size() + " is too wide for --supersample " + std::to_string(samples) + ": at most " +
               std::to_string(maxBandCells / (int64_t{samples} * samples)) + " pixels wide";
    return {};
}

StillPlan bandPlan(int32_t width, int32_t height, int32_t samples, int64_t bandCells)
{
    StillPlan plan;
    plan.width = width;
    plan.height = height;
    plan.samples = samples;
    plan.sampleWidth = width * samples;
    plan.sampleHeight = height * samples;
    // Rounded down to whole pixels, so no pixel's samples straddle two bands: 100000 cells at
    // width 1000 and 4 samples give 25 rows, cut to 24.
    const int64_t rows = bandCells / plan.sampleWidth / samples * samples;
    plan.bandRows = static_cast<int32_t>(std::clamp<int64_t>(rows, samples, plan.sampleHeight));
    return plan;
}

StillPlan planStill(int32_t width, int32_t height, int32_t samples)
{
    StillPlan plan = bandPlan(width, height, samples, maxBandCells);
    // A picture within the window limits stays in one piece, which renderStill takes as already
    // started.
    if (windowSizeProblem(plan.sampleWidth, plan.sampleHeight).empty()) plan.bandRows = plan.sampleHeight;
    return plan;
}

bool renderStill(FractalState& state, const StillPlan& plan, const BandWait& wait, const LineSink& line)
{
    const int32_t n = plan.samples;
    const auto width = static_cast<std::size_t>(plan.sampleWidth);
    std::vector<uint32_t> colours(width * static_cast<std::size_t>(n));
    std::vector<const uint32_t*> rows(static_cast<std::size_t>(n));
    std::vector<uint32_t> pixels(static_cast<std::size_t>(plan.width));
    // The top band first: the PNG starts with the highest row.
    for (int32_t top = plan.sampleHeight; top > 0; top -= plan.bandRows) {
        // The last band may be shorter: 10 rows in bands of 4 start at 6, 2 and 0.
        const int32_t first = std::max(top - plan.bandRows, 0);
        if (!plan.onePiece()) {
            if (startBandRender(state, RowBand{first, plan.sampleHeight}, top - first) != 0) throw std::bad_alloc();
        }
        wait(state, plan.sampleHeight - top);
        const int32_t* cells = state.currentJob->cells;
        // Cells lie lowest row first, so this counts down; row - s stays at 0 or above because
        // band heights are multiples of n.
        for (int32_t row = top - first - 1; row >= 0; row -= n) {
            for (int32_t s = 0; s < n; ++s) {
                uint32_t* out = colours.data() + static_cast<std::size_t>(s) * width;
                mapCellsFor(state, plan.sampleWidth, cells + static_cast<std::size_t>(row - s) * width, out);
                rows[static_cast<std::size_t>(s)] = out;
            }
            if (n == 1) {
                // The buffer is overwritten by the next line, so the sink must use it before
                // returning.
                if (!line(colours.data())) return false;
                continue;
            }
            averageSamples(rows.data(), n, plan.width, pixels.data());
            if (!line(pixels.data())) return false;
        }
    }
    return true;
}
