/*
 * Scales the frames of a zoom out of two neighbouring keyframes. linearOfPixels turns a still into
 * a linear, bottom-up picture; for a frame, each pixel's borders are projected into keyframe
 * samples, turned into weights, averaged, blended by the zoom's position between the two keyframes
 * and stored as sRGB, top row first. interpolateFrame works out the weights once per column and
 * row and shares the rows among threads through one atomic counter. interpolateFramePlain does the
 * same sums by brute force as a reference, so a change to the arithmetic or its order in one has
 * to be made in the other.
 */
#include "app/movie_frames.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/threads.h"
#include "colour/linear_light.h"

namespace {

// Where frame pixel p of a side of n pixels lies in a keyframe of q times
// the frame's radius, in keyframe samples (sample i covers [i, i + 1)): the
// samples of a still of s x s a pixel, each with the square around it.
struct Footprint {
    // Either edge may lie outside the keyframe, below 0 or above its size.
    double from, to;
};

Footprint footprint(int32_t p, int32_t n, int32_t s, double q)
{
    const double half = 0.5 * static_cast<double>(s) * static_cast<double>(n);
    // The pixel's samples s * p to s * p + s - 1 lie at whole steps from the centre and each
    // square reaches half a step to either side, hence the 0.5.
    const double a = static_cast<double>(s) * static_cast<double>(p) - half - 0.5;
    const double b = a + static_cast<double>(s);
    // Dividing by q shrinks the area about the centre; half + 0.5 leads back to sample indices.
    // With n = 4, s = 2 and q = 2, pixel 0 runs from -4.5 to -2.5, shrinks to -2.25 to -1.25 and
    // ends as 2.25 to 3.25, which is s / q = 1 sample wide. At q = 1 it is 0 to 2, just its own
    // samples.
    return {a / q + half + 0.5, b / q + half + 0.5};
}

// The overlap of sample i with the footprint.
double overlap(int32_t i, const Footprint& f)
{
    const double low = std::max(f.from, static_cast<double>(i));
    const double high = std::min(f.to, static_cast<double>(i) + 1.0);
    // Without the test a sample beside the footprint would get a negative weight.
    return high > low ? high - low : 0.0;
}

// The samples under a footprint along one axis: weights[k] belongs to sample first + k. A default
// Span has no weights and is not inside, which is how the inner spans stay when there is no inner
// keyframe.
struct Span {
    int32_t first = 0;  // the first sample
    std::vector<double> weights;
    bool inside = false;  // wholly within the samples 0 to size - 1
};

Span spanOf(const Footprint& f, int32_t size)
{
    Span span;
    // Decided on the footprint itself, since the clamped indices below no longer show that it
    // reached over an edge.
    span.inside = f.from >= 0.0 && f.to <= static_cast<double>(size);
    const auto first = static_cast<int32_t>(std::floor(f.from));
    // The sample that begins just where the footprint ends is left out: 2.25 to 3.25 gives samples
    // 2 and 3 with weights 0.75 and 0.25, while an end of exactly 4.0 stops at sample 3.
    const auto last = static_cast<int32_t>(std::ceil(f.to)) - 1;
    // Clamping keeps the indices within the picture, so size must be at least 1. A footprint
    // wholly outside ends up with the nearest edge sample at weight 0.
    span.first = std::clamp(first, 0, size - 1);
    const int32_t end = std::clamp(last, 0, size - 1);
    for (int32_t i = span.first; i <= end; ++i) span.weights.push_back(overlap(i, f));
    return span;
}

// The mean of the picture under the two spans, rows then columns in order.
void meanUnder(const LinearPicture& picture, const Span& xs, const Span& ys, double mean[3])
{
    double sum[3] = {0.0, 0.0, 0.0};
    double area = 0.0;
    double wx = 0.0;
    // The column weights have the same sum in every row, so the area grows by wy * wx a row. The
    // plain form adds up in this same order, on which equal rounding depends.
    for (const double w : xs.weights) wx += w;
    for (std::size_t j = 0; j < ys.weights.size(); ++j) {
        const float* row =
            picture.rgb.data() + (static_cast<std::size_t>(ys.first) + j) * static_cast<std::size_t>(picture.width) * 3;
        double line[3] = {0.0, 0.0, 0.0};
        for (std::size_t i = 0; i < xs.weights.size(); ++i) {
            const float* p = row + (static_cast<std::size_t>(xs.first) + i) * 3;
            for (int c = 0; c < 3; ++c) line[c] += xs.weights[i] * static_cast<double>(p[c]);
        }
        for (int c = 0; c < 3; ++c) sum[c] += ys.weights[j] * line[c];
        area += ys.weights[j] * wx;
    }
    // Nothing under the spans gives black instead of a division by zero.
    for (int c = 0; c < 3; ++c) mean[c] = area > 0.0 ? sum[c] / area : 0.0;
}

// The inner keyframe's share: none where the frame is the outer one's
// view (q = 1), all where it is the inner one's (q = 2), so that the frames
// pass from one keyframe to the next without a jump.
double innerShare(double q)
{
    // The logarithm makes the share grow evenly while the radius shrinks by a constant factor a
    // frame: q = 1.25 gives about 0.32, q = 1.5 about 0.58. The clamp keeps a q slightly outside 1
    // to 2 from extrapolating.
    return std::clamp(std::log2(q), 0.0, 1.0);
}

// Works in place: mean holds the outer keyframe's value on entry and the mixture on return.
void blend(double mean[3], const double sharper[3], double t)
{
    for (int c = 0; c < 3; ++c) mean[c] = mean[c] * (1.0 - t) + sharper[c] * t;
}

void storePixel(const double mean[3], uint8_t* rgb)
{
    for (int c = 0; c < 3; ++c) rgb[c] = srgbOfLinear(mean[c]);
}

}  // namespace

uint8_t srgbOfLinear(double linear)
{
    // Scaling by 256 and passing 256 as the count keeps eight binary places of the value: 1000.5
    // becomes 256128. The largest sum is 2^24 * 256 = 2^32, one more than 32 bits hold, so it is
    // passed as 64 bits.
    const double scaledSum = std::round(std::clamp(linear, 0.0, 16777216.0) * 256.0);
    return static_cast<uint8_t>(srgbOfLinearSum(static_cast<uint64_t>(scaledSum), 256));
}

LinearPicture linearOfPixels(const uint32_t* pixels, int32_t width, int32_t height)
{
    LinearPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    // A channel has only 256 values, so the conversion is done once for each and looked up per
    // pixel; the top byte of a pixel is ignored.
    float table[256];
    for (uint32_t v = 0; v < 256; ++v) table[v] = static_cast<float>(linearOfSrgb(v));
    for (int32_t y = 0; y < height; ++y) {
        // Turns the rows over: output row 0, the bottom one, is read from the last row of pixels.
        const uint32_t* line = pixels + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width);
        float* out = picture.rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int32_t x = 0; x < width; ++x) {
            out[3 * x + 0] = table[(line[x] >> 16) & 255];
            out[3 * x + 1] = table[(line[x] >> 8) & 255];
            out[3 * x + 2] = table[line[x] & 255];
        }
    }
    return picture;
}

// rgb must have room for width * height * 3 bytes. Both pictures are only read, and all threads
// have been joined on return.
void interpolateFrame(const LinearPicture& outer, const LinearPicture* inner, double q, int32_t oversize, int32_t width,
                      int32_t height, uint8_t* rgb, int32_t threads)
{
    // The spans of every column and row, once per frame.
    std::vector<Span> outerX(static_cast<std::size_t>(width)), innerX(static_cast<std::size_t>(width));
    std::vector<Span> outerY(static_cast<std::size_t>(height)), innerY(static_cast<std::size_t>(height));
    for (int32_t x = 0; x < width; ++x) {
        outerX[static_cast<std::size_t>(x)] = spanOf(footprint(x, width, oversize, q), outer.width);
        // The inner keyframe has half the radius, so its ratio to the frame is q / 2. With width
        // 4, oversize 2 and q = 1.5, pixels 1 and 2 cover about 1.17 to 3.83 and 3.83 to 6.5 of
        // its 8 samples and lie inside; pixels 0 and 3 reach over its edges.
        if (inner != nullptr)
            innerX[static_cast<std::size_t>(x)] = spanOf(footprint(x, width, oversize, q * 0.5), inner->width);
    }
    for (int32_t y = 0; y < height; ++y) {
        outerY[static_cast<std::size_t>(y)] = spanOf(footprint(y, height, oversize, q), outer.height);
        if (inner != nullptr)
            innerY[static_cast<std::size_t>(y)] = spanOf(footprint(y, height, oversize, q * 0.5), inner->height);
    }
    const double t = innerShare(q);
    // What the workers share, passed as one pointer because work captures nothing. It lives on
    // this stack frame, so every helper has to be joined before the function returns.
    struct Rows {
        const std::vector<Span>*outerX, *innerX, *outerY, *innerY;
        const LinearPicture* outer;
        const LinearPicture* inner;
        double t;
        int32_t width, height;
        uint8_t* rgb;
        std::atomic<int32_t> next{0};
    } rows{&outerX, &innerX, &outerY, &innerY, &outer, inner, t, width, height, rgb};
    // Rows are taken one at a time by this thread and the helpers; every
    // pixel depends on its spans alone, so the bytes are the same however
    // they are shared.
    const auto work = [](void* raw) {
        Rows& r = *static_cast<Rows*>(raw);
        // The counter hands each row to one worker, so no two write the same bytes and relaxed
        // order is enough. Each worker ends on its first number at or past height.
        for (int32_t y; (y = r.next.fetch_add(1, std::memory_order_relaxed)) < r.height;) {
            // Frame rows are bottom-up like the keyframes'; the output top-down.
            uint8_t* line = r.rgb + static_cast<std::size_t>(r.height - 1 - y) * static_cast<std::size_t>(r.width) * 3;
            const auto iy = static_cast<std::size_t>(y);
            for (int32_t x = 0; x < r.width; ++x) {
                const auto ix = static_cast<std::size_t>(x);
                // Both axes must lie inside: a pixel only partly covered by the inner keyframe is
                // drawn from the outer one alone.
                const bool sharp = r.inner != nullptr && (*r.innerX)[ix].inside && (*r.innerY)[iy].inside;
                double mean[3];
                meanUnder(*r.outer, (*r.outerX)[ix], (*r.outerY)[iy], mean);
                if (sharp) {
                    double sharper[3];
                    meanUnder(*r.inner, (*r.innerX)[ix], (*r.innerY)[iy], sharper);
                    blend(mean, sharper, r.t);
                }
                storePixel(mean, line + 3 * ix);
            }
        }
    };
    std::vector<WorkerThread> helpers;
    // This thread is a worker as well, so threads - 1 helpers are started, and no more than there
    // are rows to share. With threads at 1 or less the calling thread does it all.
    for (int32_t i = 1; i < std::min(threads, height); ++i) helpers.push_back(startWorkerThread(work, &rows, 1 << 16));
    work(&rows);
    for (WorkerThread& helper : helpers) joinWorkerThread(helper);
}

void interpolateFramePlain(const LinearPicture& outer, const LinearPicture* inner, double q, int32_t oversize,
                           int32_t width, int32_t height, uint8_t* rgb)
{
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const Footprint innerFx = footprint(x, width, oversize, q * 0.5);
            const Footprint innerFy = footprint(y, height, oversize, q * 0.5);
            // The same test as Span::inside on both axes, written out on the footprints.
            const bool sharp = inner != nullptr && innerFx.from >= 0.0 && innerFy.from >= 0.0 &&
                               innerFx.to <= static_cast<double>(inner->width) &&
                               innerFy.to <= static_cast<double>(inner->height);
            double means[2][3];
            // The outer mean goes to means[0]; means[1] is filled, and later read, only when the
            // pixel is sharp.
            for (int which = 0; which < (sharp ? 2 : 1); ++which) {
                const LinearPicture& from = which == 1 ? *inner : outer;
                const Footprint fx = which == 1 ? innerFx : footprint(x, width, oversize, q);
                const Footprint fy = which == 1 ? innerFy : footprint(y, height, oversize, q);
                // Every sample of the picture, those outside weighing nothing.
                double sum[3] = {0.0, 0.0, 0.0}, area = 0.0, wx = 0.0;
                for (int32_t i = 0; i < from.width; ++i) wx += overlap(i, fx);
                for (int32_t j = 0; j < from.height; ++j) {
                    const double wy = overlap(j, fy);
                    // Skipping zero weights saves time and leaves the sums as they are, so the
                    // additions that count come in meanUnder's order.
                    if (wy == 0.0) continue;
                    double line[3] = {0.0, 0.0, 0.0};
                    for (int32_t i = 0; i < from.width; ++i) {
                        const double w = overlap(i, fx);
                        if (w == 0.0) continue;
                        const float* p =
                            from.rgb.data() + (static_cast<std::size_t>(j) * static_cast<std::size_t>(from.width) +
                                               static_cast<std::size_t>(i)) *
                                                  3;
                        for (int c = 0; c < 3; ++c) line[c] += w * static_cast<double>(p[c]);
                    }
                    for (int c = 0; c < 3; ++c) sum[c] += wy * line[c];
                    area += wy * wx;
                }
                for (int c = 0; c < 3; ++c) means[which][c] = area > 0.0 ? sum[c] / area : 0.0;
            }
            double* mean = means[0];
            if (sharp) blend(mean, means[1], innerShare(q));
            // Row y counts from the bottom and the output from the top, as in interpolateFrame.
            storePixel(mean, rgb + (static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) *
                                       3);
        }
    }
}
