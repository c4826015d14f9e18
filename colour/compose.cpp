#include "colour/compose.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/state.h"
#include "colour/gradient.h"
#include "render/job.h"
#include "view/animation.h"

namespace {

// offset mod size in [0, size), for any offset.
inline int64_t positiveRemainder(int64_t value, int32_t size)
{
    const int64_t r = value % size;
    return r < 0 ? r + size : r;
}

// The truncated product v * intensity, reduced modulo the table size when it
// lies outside the 32-bit range (exactly: a double that large is an integer).
// A NaN or infinite product has no place in the table and takes the entry
// of a zero product.
inline int64_t scaledCell(double product, int32_t size)
{
    if (product > -2147483649.0 && product < 2147483648.0) return static_cast<int64_t>(product);
    if (!std::isfinite(product)) return 0;
    return static_cast<int64_t>(std::fmod(std::trunc(product), static_cast<double>(size)));
}

}  // namespace

int32_t mapCells(int32_t count, const int32_t* cells, const ColourGradient& gradient,
                 uint32_t* pixels, int32_t offset)
{
    const int32_t size = gradient.tableSize;
    if (size <= 0) {
        std::fill(pixels, pixels + std::max(count, 0), 0u);
        return 0;
    }
    const uint32_t* table = gradient.table.data();
    const auto base = static_cast<uint32_t>(positiveRemainder(offset, size));
    const auto modulus = static_cast<uint32_t>(size);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = cells[i];
        // base < size and v < 2^31, so the sum fits in 32 unsigned bits.
        pixels[i] = v > 0 ? table[(base + static_cast<uint32_t>(v)) % modulus] : 0u;
    }
    return 0;
}

int32_t mapCellsScaled(int32_t count, const int32_t* cells, uint32_t* pixels,
                       const ColourGradient& gradient, int32_t offset, float intensity)
{
    const int32_t size = gradient.tableSize;
    if (size <= 0) {
        std::fill(pixels, pixels + std::max(count, 0), 0u);
        return 0;
    }
    const uint32_t* table = gradient.table.data();
    const int64_t base = positiveRemainder(offset, size);
    const double factor = static_cast<double>(intensity);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = cells[i];
        if (v <= 0) {
            pixels[i] = 0u;
            continue;
        }
        const int64_t s = scaledCell(static_cast<double>(v) * factor, size);
        pixels[i] = table[static_cast<std::size_t>(positiveRemainder(base + s, size))];
    }
    return 0;
}

void mapCellsFor(const FractalState& state, int32_t count, const int32_t* cells, uint32_t* pixels)
{
    if (state.intensity == 1.0f)
        mapCells(count, cells, state.gradient, pixels, state.colourOffset);
    else
        mapCellsScaled(count, cells, pixels, state.gradient, state.colourOffset, state.intensity);
}

int32_t composeFrame(FractalState& state, uint32_t* frame)
{
    if (isZoomAnimating(state)) return drawAnimationFrame(state, frame);

    const int32_t width = state.width;
    const int32_t height = state.height;
    if (state.zoomAnimationMode == OneSecondZoomAnimation && state.animationClock != 0) {
        // The glide has run out: show the whole new job, the rows finished
        // so far and below them the pre-filled old picture. Rows not yet
        // counted may be in a worker's hands, so their pre-filled content is
        // made again from previousJob, which no worker writes, as startRender
        // made it; nothing waits for the rows in flight.
        const RenderJob& job = *state.currentJob;
        if (job.prefilled) {
            RenderJob target;
            target.width = job.width;
            target.height = job.height;
            target.originX = job.originX;
            target.originY = job.originY;
            target.step = job.step;
            target.cells = reinterpret_cast<int32_t*>(frame);
            resampleJob(target, *state.previousJob);
            mapCellsFor(state, width * height, target.cells, frame);  // in place, cell by cell
        }
        const int32_t rendered = state.rowsRendered.load(std::memory_order_acquire);
        state.rowsComposed = std::max(rendered - state.threadCount + 1, 0);
        // Every row is finished once the count is complete.
        const int32_t shown = rendered >= height ? height : state.rowsComposed;
        const std::size_t counted = static_cast<std::size_t>(shown) * static_cast<std::size_t>(width);
        const std::size_t firstCounted = static_cast<std::size_t>(height) * static_cast<std::size_t>(width) - counted;
        mapCellsFor(state, static_cast<int32_t>(counted), job.cells + firstCounted, frame + firstCounted);
        state.animationClock = 0;
        return 1;
    }

    const int32_t rendered = state.rowsRendered.load(std::memory_order_acquire);
    const int32_t finished = rendered < height ? rendered - state.threadCount + 1 : rendered;
    int32_t changed = 0;
    while (state.rowsComposed < finished) {
        const int32_t row = height - state.rowsComposed - 1;
        const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        mapCellsFor(state, width, state.currentJob->cells + at, frame + at);
        state.rowsComposed += 1;
        changed = 1;
    }
    if (state.colourCycling != 0 && rendered == height) {
        int64_t next = static_cast<int64_t>(state.colourOffset) + state.cycleStep;
        // Only the offset modulo the table size matters; fold it back before
        // it leaves the 32-bit range.
        if (next > INT32_MAX || next < INT32_MIN) next = positiveRemainder(next, std::max(state.gradient.tableSize, 1));
        state.colourOffset = static_cast<int32_t>(next);
        state.rowsComposed = 0;
    }
    return changed;
}

int32_t composeFrame()
{
    return composeFrame(*fractalState, frameBuffer.data());
}
