// Zoom movies: how far an interpolated frame is from a direct render of the
// same view, and what rendering the keyframes in one state saves.
//
// PSNR: frames between two keyframes (a quarter, a half and three quarters
// of a doubling in) are interpolated from keyframes of s times the frame's
// size, and compared with the frame's view rendered at s times the frame's
// size and averaged s x s in linear light (the same sampling density), for
// s = 1, 2, 3, on a shallow and a deep zoom. 8-bit RGB, PSNR over all three
// channels; the least and the median of the frames are printed.
//
// Sharing: the deepest keyframes of the deep zoom rendered one after the
// other in one state (deepest first), where the engine takes the previous
// render's reference orbit, against each in a fresh state as the cluster
// renders them: whether the cells are the same, and the median of the time
// ratio shared / fresh.
//
// --short: small frames, for the test that it runs.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/movie.h"
#include "app/movie_frames.h"
#include "app/params_file.h"
#include "base/big_real.h"
#include "base/clock.h"
#include "colour/linear_light.h"
#include "render/deep.h"
#include "render/job.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

// A text that readParams takes: the record of a view.
ParamsRecord viewRecord(const std::string& x, const std::string& y, const std::string& radius, int32_t iterations)
{
    ParamsRecord r;
    r.kind = 2;
    r.iterations = iterations;
    r.bailout = 4.0;
    r.cycleTest = 1;
    r.intensity = 1.0f;
    r.cycleStep = 8;
    r.preset = 0;
    scanDouble(x.c_str(), r.centreX);
    scanDouble(y.c_str(), r.centreY);
    scanDouble(radius.c_str(), r.radius);
    if (x.size() > 20) r.deep = {x, y, radius};
    // Through the reader, so that the record is one a file gives.
    ParamsRecord read;
    ParamsProblem problem;
    if (!readParams(writeParams(r), read, problem)) {
        std::fprintf(stderr, "movie_bench: %s\n", problem.english.c_str());
        std::exit(1);
    }
    return read;
}

// The record at 2^doublings times END's radius.
ParamsRecord atDoublings(const ParamsRecord& end, double doublings)
{
    ParamsRecord r = end;
    const double whole = std::floor(doublings);
    const double factor = std::exp2(doublings - whole);
    if (end.deep.radius.empty()) {
        r.radius = std::ldexp(end.radius, static_cast<int>(whole)) * factor;
        return r;
    }
    const FloatExp radius = scaled(*parseFloatExp(end.deep.radius), static_cast<int64_t>(whole)) * factor;
    r.deep.radius = scientificText(radius, 17);
    scanDouble(r.deep.radius.c_str(), r.radius);
    return r;
}

struct Rendered {
    std::vector<uint32_t> pixels;  // composed, bottom-up
    std::vector<int32_t> cells;
    double seconds = 0.0;
    bool reused = false;  // the reference orbit came from the previous render
};

void renderInto(FractalState& s, const ParamsRecord& record, Rendered& out)
{
    const auto started = std::chrono::steady_clock::now();
    const std::shared_ptr<const std::vector<Complex>> before =
        s.currentJob && s.currentJob->deep ? s.currentJob->deep->main.z : nullptr;
    applyParams(record, s);
    loadPalette(record.preset, s);
    s.zoomAnimationMode = 0;
    startRender(s);
    while (publishedRows(s) < s.height) sleepOneMillisecond();
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    out.reused = before && s.currentJob->deep && s.currentJob->deep->main.z == before;
    out.pixels.resize(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height));
    composeFrame(s, out.pixels.data());
    const RenderJob& job = *s.currentJob;
    out.cells.assign(job.cells, job.cells + static_cast<std::size_t>(job.width) * job.height);
}

Rendered renderFresh(const ParamsRecord& record, int32_t width, int32_t height)
{
    FractalState s(width, height, 0);
    initState(s);
    Rendered out;
    renderInto(s, record, out);
    shutdownState(s);
    return out;
}

// The frame as 8-bit RGB, top row first, from a render of s x s samples a pixel.
std::vector<uint8_t> averaged(const Rendered& r, int32_t width, int32_t height, int32_t s)
{
    std::vector<uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    const auto sampleWidth = static_cast<std::size_t>(width) * s;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint64_t sum[3] = {0, 0, 0};
            for (int32_t j = 0; j < s; ++j)
                for (int32_t i = 0; i < s; ++i) {
                    const uint32_t p = r.pixels[static_cast<std::size_t>(y * s + j) * sampleWidth +
                                                static_cast<std::size_t>(x * s + i)];
                    sum[0] += linearOfSrgb(p >> 16 & 255);
                    sum[1] += linearOfSrgb(p >> 8 & 255);
                    sum[2] += linearOfSrgb(p & 255);
                }
            // Bottom-up samples to a top-down frame.
            uint8_t* out = rgb.data() + (static_cast<std::size_t>(height - 1 - y) * width + x) * 3;
            for (int c = 0; c < 3; ++c)
                out[c] = static_cast<uint8_t>(srgbOfLinearSum(sum[c], static_cast<uint32_t>(s * s)));
        }
    return rgb;
}

LinearPicture linearOf(const Rendered& r, int32_t width, int32_t height)
{
    // linearOfPixels takes top-down pixels.
    std::vector<uint32_t> topDown(r.pixels.size());
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(topDown.data() + static_cast<std::size_t>(y) * width,
                    r.pixels.data() + static_cast<std::size_t>(height - 1 - y) * width, sizeof(uint32_t) * width);
    return linearOfPixels(topDown.data(), width, height);
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += d * d;
    }
    if (sum == 0.0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct View {
    const char* name;
    ParamsRecord end;
};

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int32_t width = quick ? 96 : 320, height = quick ? 54 : 180;
    const std::string misiurewiczX =
        "-0.22815549365396181921457201409912600673739835117450803237959798108441566303601306675742104271197";
    const std::string misiurewiczY =
        "1.1151425080399373597457646363150140681887780904679546036274680334810409092946355168572572006874765";
    const std::vector<View> views = {
        {"shallow (seahorse valley, 1e-5)", viewRecord("-0.743643887037151", "0.13182590420533", "1e-5", 1500)},
        {"shallow (seahorse valley, 1e-3)", viewRecord("-0.743643887037151", "0.13182590420533", "1e-3", 500)},
        {"shallow (elephant valley, 1e-3)", viewRecord("0.2925", "0.015", "1e-3", 500)},
        {"shallow (whole set, 1.5)", viewRecord("-0.7", "0", "1.5", 256)},
        {"deep (Misiurewicz point, 1e-40)", viewRecord(misiurewiczX, misiurewiczY, "1e-40", 3000)},
    };
    const double fractions[] = {0.25, 0.5, 0.75};
    // The frame's view averaged from dense samples, nearer the mean of each
    // pixel's area than any still of s x s samples.
    const int32_t dense = quick ? 4 : 8;
    std::printf(
        "# interpolated frames of %d x %d, a quarter, a half and three quarters of a doubling past\n"
        "# a keyframe; PSNR in dB (least / median) against: the direct render of the same view at\n"
        "# the same density (s x s samples a pixel), and a dense render (%d x %d samples a pixel),\n"
        "# with the direct render's own PSNR against the dense one beside it\n",
        width, height, dense, dense);
    std::printf("# %-32s %2s %15s %15s %15s\n", "view", "s", "vs direct", "vs dense", "direct vs dense");
    for (const View& view : views) {
        std::vector<std::vector<uint8_t>> truths;
        for (int m = 1; m < 3; ++m)
            for (const double f : fractions)
                truths.push_back(averaged(renderFresh(atDoublings(view.end, m - f), width * dense, height * dense),
                                          width, height, dense));
        for (int32_t s = 1; s <= 3; ++s) {
            if (quick && s == 3) break;
            const int32_t kw = width * s, kh = height * s;
            std::vector<double> values, againstDense, directDense;
            // Keyframes at END * 2^m for m = 0 .. 2: frames between them.
            LinearPicture linear[3];
            for (int m = 0; m < 3; ++m) linear[m] = linearOf(renderFresh(atDoublings(view.end, m), kw, kh), kw, kh);
            std::size_t n = 0;
            for (int m = 1; m < 3; ++m)
                for (const double f : fractions) {
                    const double e = m - f;  // the frame's radius over END's, log2
                    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 3);
                    interpolateFrame(linear[m], &linear[m - 1], std::exp2(m - e), s, width, height, frame.data());
                    const std::vector<uint8_t> direct =
                        averaged(renderFresh(atDoublings(view.end, e), kw, kh), width, height, s);
                    values.push_back(psnr(frame, direct));
                    againstDense.push_back(psnr(frame, truths[n]));
                    directDense.push_back(psnr(direct, truths[n]));
                    ++n;
                }
            const auto both = [](const std::vector<double>& v) {
                char text[32];
                std::snprintf(text, sizeof text, "%.1f / %.1f", *std::min_element(v.begin(), v.end()), median(v));
                return std::string(text);
            };
            std::printf("  %-32s %2d %15s %15s %15s\n", view.name, s, both(values).c_str(), both(againstDense).c_str(),
                        both(directDense).c_str());
        }
    }

    // Deepest first in one state, against fresh states: the zoom above, and
    // one to 1e-300 with long orbits, where the reference costs more.
    std::vector<View> zooms = {views.back()};
    if (!quick) {
        const auto digitsOf = [](const char* word) {
            std::ifstream in(ZELTRIX_VIEWS_DIR "/misiurewicz.txt");
            for (std::string line; std::getline(in, line);)
                if (line.rfind(std::string(word) + " ", 0) == 0) return line.substr(std::strlen(word) + 1, 340);
            return std::string();
        };
        zooms.push_back(
            {"deep (Misiurewicz point, 1e-300)", viewRecord(digitsOf("re"), digitsOf("im"), "1e-300", 50000)});
    }
    const int32_t kw = width * movieOversize, kh = height * movieOversize;
    std::printf("# keyframes at %d x %d, deepest first in one state against fresh states\n", kw, kh);
    for (const View& zoom : zooms) {
        const int count = quick ? 3 : 8;
        FractalState shared(kw, kh, 0);
        initState(shared);
        int same = 0, reused = 0;
        std::vector<double> ratios;
        for (int m = 0; m < count; ++m) {
            const ParamsRecord record = atDoublings(zoom.end, m);
            Rendered inOne;
            renderInto(shared, record, inOne);
            const Rendered fresh = renderFresh(record, kw, kh);
            same += inOne.cells == fresh.cells ? 1 : 0;
            reused += inOne.reused ? 1 : 0;
            if (m > 0) ratios.push_back(inOne.seconds / fresh.seconds);
        }
        shutdownState(shared);
        std::printf(
            "  %s, %d keyframes: the previous reference taken %d times, cells the same %d times,\n"
            "    time shared / fresh (median of the %zu after the first) %.2f\n",
            zoom.name, count, reused, same, ratios.size(), median(ratios));
    }
    return 0;
}
