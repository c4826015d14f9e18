#pragma once
// A render job: the cells of one picture and the geometry they were computed for.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/complex.h"
#include "base/constants.h"
#include "base/floatexp.h"
#include "formula/program.h"
#include "render/params.h"

struct DeepView;
struct DeepRender;

struct RenderJob {
    int32_t width = 0;
    int32_t height = 0;
    // Row after row, row 0 (the lowest imaginary part) first. Usually points
    // into ownedCells; the zoom animation's frame job points at the frame buffer.
    int32_t* cells = nullptr;
    FractalParams params;
    // The formula of params as a program, for the formula kinds; made by
    // setupJob along with the copy.
    FormulaProgram program;
    double originX = 0.0;
    double originY = 0.0;
    double step = 0.0;
    // The picture's row of the job's row 0: a band of a taller picture
    // computes row r at originY + (firstRow + r) * step, the double the whole
    // picture gives it.
    int32_t firstRow = 0;
    // A view deeper than doubles resolve: its exact centre and the pixel step
    // (originX, originY and step are then the nearest doubles, or 0 and
    // infinities where those run out). Pixel (i, r) lies at the centre plus
    // ((i - width/2) deepStep, (firstRow + r - pictureHeight/2) deepStep).
    std::shared_ptr<const DeepView> deepView;
    FloatExp deepStep;
    int32_t pictureHeight = 0;
    // The reference orbits and approximation tables of a deep render; made
    // by startRender, computed by the first worker to take a row.
    std::shared_ptr<DeepRender> deep;

    std::unique_ptr<int32_t[]> ownedCells;
    // Cells ownedCells can hold; reserved at start-up so that later renders
    // and animations never allocate.
    std::size_t cellCapacity = 0;
    // Whether startRender filled the cells with the picture before,
    // resampled, before handing out the rows.
    bool prefilled = false;
    // Set by startRender when this job's render is abandoned, cleared when the
    // job becomes current again; rows in flight stop early.
    CancelFlag cancelled{false};
};

// Gives the job its own zeroed buffer of width x height cells, reusing the
// reserved one when it is large enough. Throws std::bad_alloc otherwise.
void allocateCells(RenderJob& job, int32_t width, int32_t height);
// Reserves a zeroed buffer of count cells; a job whose own buffer is too
// small loses it, with its picture and its size.
void reserveCells(RenderJob& job, std::size_t count);
void freeCells(RenderJob& job);

// Rows firstRow ... of a picture pictureHeight rows high (0: the job is the
// whole picture, firstRow 0).
struct RowBand {
    int32_t firstRow = 0;
    int32_t pictureHeight = 0;
};

// The geometry of the picture the job belongs to (its band's picture, when
// band.pictureHeight is set), so that a band's cells are those rows of the
// whole picture bit for bit.
int32_t setupJob(RenderJob& job, const FractalParams& params, double centreX, double centreY, double radius,
                 const RowBand& band = {});
int32_t resampleJob(RenderJob& destination, const RenderJob& source);
// Makes room for resampling onto jobs up to this width on the calling
// thread, so that resampleJob then allocates nothing.
void reserveResample(int32_t width);
// The same, pixel by pixel: what resampleJob must equal.
int32_t resampleJobPlain(RenderJob& destination, const RenderJob& source);

// Cell values are sixteenths of an iteration.
inline int32_t encodeCount(int32_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(n) * static_cast<uint32_t>(cellScale));
}

inline int32_t encodeSmooth(float v)
{
    const double product = static_cast<double>(cellScale) * static_cast<double>(v);
    if (!(product > -2147483649.0 && product < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(product);
}
