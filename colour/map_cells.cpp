#include "colour/map_cells.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "colour/gradient.h"

namespace {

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

int32_t mapCells(int32_t count, const int32_t* cells, const ColourGradient& gradient, uint32_t* pixels, int32_t offset)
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

int32_t mapCellsScaled(int32_t count, const int32_t* cells, uint32_t* pixels, const ColourGradient& gradient,
                       int32_t offset, float intensity)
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
