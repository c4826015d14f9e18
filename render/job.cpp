#include "render/job.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "render/deep_view.h"
#include "render/kinds.h"

void allocateCells(RenderJob& job, int32_t width, int32_t height)
{
    const std::size_t count =
        static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    if (job.ownedCells && count <= job.cellCapacity) {
        std::fill(job.ownedCells.get(), job.ownedCells.get() + count, 0);
    } else {
        // The job keeps its old buffer if this throws.
        job.ownedCells = std::make_unique<int32_t[]>(count);  // zeroed
        job.cellCapacity = count;
    }
    job.width = width;
    job.height = height;
    job.cells = job.ownedCells.get();
}

void reserveCells(RenderJob& job, std::size_t count)
{
    if (job.ownedCells && count <= job.cellCapacity) return;
    const bool ownCells = job.cells != nullptr && job.cells == job.ownedCells.get();
    job.ownedCells = std::make_unique<int32_t[]>(count);  // zeroed
    job.cellCapacity = count;
    if (ownCells) {
        // Its picture is gone with the old buffer: the job has no size now.
        job.cells = nullptr;
        job.width = 0;
        job.height = 0;
    }
}

void freeCells(RenderJob& job)
{
    job.ownedCells.reset();
    job.cellCapacity = 0;
    job.cells = nullptr;
}

int32_t setupJob(RenderJob& job, const FractalParams& params, double centreX, double centreY, double radius,
                 const RowBand& band)
{
    const int32_t height = band.pictureHeight > 0 ? band.pictureHeight : job.height;
    job.step = (radius + radius) / static_cast<double>(height);
    job.originX = centreX - ((static_cast<double>(job.width) * job.step) * 0.5);
    job.originY = centreY - ((static_cast<double>(height) * job.step) * 0.5);
    job.firstRow = band.pictureHeight > 0 ? band.firstRow : 0;
    job.params = params;  // deep copy of the formula
    const FractalKind* kind = fractalKind(params.type);
    if (kind != nullptr && kind->usesFormula)
        compileProgram(job.params.formula, !kind->pixelIsZ0, job.program);
    else
        job.program = {};
    return 0;
}

namespace {

// The source index of a sample coordinate, truncated toward zero, or -1 when
// it lies outside [0, size) (a source without columns or rows has no index
// at all); also for NaN and huge values, which an integer conversion could
// not take.
inline int32_t sampleIndex(double v, int32_t size)
{
    const double t = v + 0.5;
    if (size <= 0 || !(t > -1.0 && t < static_cast<double>(size))) return -1;
    return static_cast<int32_t>(t);
}

}  // namespace

namespace {

// Where pixel (0, 0) of a job lies, exactly, and its step. Rows count from
// the whole picture's origin, as they do for double jobs.
struct ExactGeometry {
    BigReal originX;
    BigReal originY;
    FloatExp step;
};

ExactGeometry exactGeometry(const RenderJob& job)
{
    if (!job.deepView)
        return {BigReal::fromDouble(job.originX), BigReal::fromDouble(job.originY), toFloatExp(job.step)};
    const FloatExp s = job.deepStep;
    const double rows = static_cast<double>(job.pictureHeight > 0 ? job.pictureHeight : job.height);
    return {job.deepView->centreX - BigReal::fromFloatExp(s * (static_cast<double>(job.width) * 0.5)),
            job.deepView->centreY - BigReal::fromFloatExp(s * (rows * 0.5)), s};
}

// Below the double limit the jobs' doubles say nothing: the source goes
// relative to the destination, in its pixels, and the double resample runs
// on jobs of that geometry.
int32_t resampleRelative(RenderJob& destination, const RenderJob& source,
                         int32_t (*resample)(RenderJob&, const RenderJob&))
{
    const ExactGeometry d = exactGeometry(destination);
    const ExactGeometry s = exactGeometry(source);
    RenderJob to;
    to.width = destination.width;
    to.height = destination.height;
    to.cells = destination.cells;
    to.step = 1.0;
    RenderJob from;
    from.width = source.width;
    from.height = source.height;
    from.cells = source.cells;
    from.originX = toDouble((s.originX - d.originX).toFloatExp() / d.step);
    from.originY = toDouble((s.originY - d.originY).toFloatExp() / d.step);
    from.step = toDouble(s.step / d.step);
    return resample(to, from);
}

}  // namespace

int32_t resampleJobPlain(RenderJob& destination, const RenderJob& source)
{
    if (destination.deepView || source.deepView) return resampleRelative(destination, source, resampleJobPlain);
    RenderJob& d = destination;
    const RenderJob& s = source;
    const double ratio = d.step / s.step;
    const double x0 = (d.originX - s.originX) / s.step;
    double y = (d.originY - s.originY) / s.step;
    for (int32_t j = 0; j < d.height; ++j) {
        int32_t* out = d.cells + static_cast<std::size_t>(j) * static_cast<std::size_t>(d.width);
        const int32_t sy = sampleIndex(y, s.height);
        double x = x0;
        for (int32_t i = 0; i < d.width; ++i) {
            const int32_t sx = sampleIndex(x, s.width);
            out[i] =
                sy < 0 || sx < 0 ? 0 : s.cells[static_cast<std::size_t>(sy) * static_cast<std::size_t>(s.width) + sx];
            x += ratio;
        }
        y += ratio;
    }
    return 0;
}

namespace {

// The source column of every destination column, kept from call to call
// (this runs for every frame of an animation).
std::vector<int32_t>& resampleColumns()
{
    thread_local std::vector<int32_t> columns;
    return columns;
}

}  // namespace

void reserveResample(int32_t width)
{
    resampleColumns().reserve(static_cast<std::size_t>(std::max(width, 0)));
}

int32_t resampleJob(RenderJob& destination, const RenderJob& source)
{
    if (destination.deepView || source.deepView) return resampleRelative(destination, source, resampleJob);
    RenderJob& d = destination;
    const RenderJob& s = source;
    const double ratio = d.step / s.step;
    const double x0 = (d.originX - s.originX) / s.step;
    double y = (d.originY - s.originY) / s.step;
    if (d.height <= 0 || d.width <= 0) return 0;
    // Every row samples the same columns: work them out once.
    std::vector<int32_t>& columns = resampleColumns();
    columns.resize(static_cast<std::size_t>(d.width));
    double x = x0;
    bool straight = true;  // columns first, first + 1, ... all inside: rows are copied
    for (int32_t& column : columns) {
        column = sampleIndex(x, s.width);
        straight = straight && column >= 0 && column == columns.front() + (&column - columns.data());
        x += ratio;
    }
    for (int32_t j = 0; j < d.height; ++j) {
        int32_t* out = d.cells + static_cast<std::size_t>(j) * static_cast<std::size_t>(d.width);
        const int32_t sy = sampleIndex(y, s.height);
        if (sy < 0) {
            std::fill(out, out + d.width, 0);
        } else {
            const int32_t* in = s.cells + static_cast<std::size_t>(sy) * static_cast<std::size_t>(s.width);
            if (straight && d.width > 0) {
                std::copy(in + columns.front(), in + columns.front() + d.width, out);
                y += ratio;
                continue;
            }
            for (int32_t i = 0; i < d.width; ++i) {
                const int32_t sx = columns[static_cast<std::size_t>(i)];
                out[i] = sx < 0 ? 0 : in[sx];
            }
        }
        y += ratio;
    }
    return 0;
}
