// Where the double path stops drawing right, and how the deep path takes
// over. For a table of views from a radius of 1e-9 down to 1e-14, each view
// is drawn by the double kernels and by the perturbation, both through the
// engine, and pixel by pixel in MPFR. One line a view:
//
//   <view> r <radius> bits <log2(largest coordinate / step)> <path the rule picks>
//     double <same %> <equal %> <apart %>  deep <same %> <equal %> <apart %>
//     across <within one %> <largest gap>
//     time deep/double <ratio>
//
// same: MPFR's cells to the bit (for the smooth kinds, sixteenths of an
// iteration); equal: the whole counts of MPFR; apart: more than one iteration off, or on
// the other side of the set. across: the double and the deep picture of the
// view at across x across*3/4 pixels, cell by cell (sixteenths of an
// iteration), within one iteration and on the same side; the largest gap in
// iterations; and the time of the deep picture over that of the double one
// (4 workers, one run each). The last line of a view names the first radius whose double
// picture has more than 0.1 % of its pixels apart.
//
// --short: two views, three radii, small pictures; to see that it runs.
// --view NAME, --radii R,R,..., --size WIDTH (of the MPFR pictures) and
// --across WIDTH choose other views, radii and sizes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/big_real.h"
#include "base/floatexp.h"
#include "render/deep_view.h"
#include "render/state.h"
#include "render/workers.h"

#if defined(ZELTRIX_MPFR)
#include "deep_reference.h"
#endif

namespace {

struct View {
    const char* name;
    FractalType type;
    int32_t exponent;
    double seedX, seedY;
    double centreX, centreY;
    int32_t maxIterations;
};

// The views of the table. Off their special points by a little, so that
// no pixel's orbit is the point's own.
const View views[] = {
    // A minibrot of period 52 near c = i, and the point with z_3 = z_4
    // beside it: the views the double path drew wrong.
    {"minibrot52", Mandelbrot, 0, 0, 0, -0.000000000000000000125953844450421708455464701968694747575519,
     1.000000000000000000012105022738991304927323539951040642739987, 20000},
    {"smoothMinibrot52", MandelbrotSmooth, 0, 0, 0, -0.000000000000000000125953844450421708455464701968694747575519,
     1.000000000000000000012105022738991304927323539951040642739987, 20000},
    {"misiurewicz", Mandelbrot, 0, 0, 0, -0.2281554936539618, 1.1151425080399374, 20000},
    {"smoothMisiurewicz", MandelbrotSmooth, 0, 0, 0, -0.2281554936539618, 1.1151425080399374, 20000},
    // Near 2: the real point with z_3 = z_4, and the antenna by -2.
    {"real", Mandelbrot, 0, 0, 0, -1.5436890126920764, 0.0, 5000},
    {"antenna", Mandelbrot, 0, 0, 0, -1.9990000000000001, 0.0, 5000},
    {"cubic", MandelbrotPower, 3, 0, 0, 0.3406250193166066, 1.2712298784187062, 5000},
    {"quintic", MandelbrotPower, 5, 0, 0, 0.5589088145066394, 0.6062218398659716, 5000},
    {"julia", Julia, 0, 0.0, 1.0, 1.2720196495140690, -0.7861513777574233, 5000},
    // Near 0: the Julia set of c = i passes through 0, and the rabbit's
    // boundary at a third of the way out.
    {"juliaNear0", Julia, 0, 0.0, 1.0, 0.0, 0.0, 5000},
    {"smoothJulia", JuliaSmooth, 0, -0.123, 0.745, 0.23405283026591397, 0.29494359740050624, 5000},
    {"juliaCubic", JuliaPower, 3, 0.0, 0.5, -0.3490865724341757, 1.0284894787658487, 2000},
};

const double radii[] = {1e-9, 3e-10, 1e-10, 3e-11, 1e-11, 3e-12, 1e-12, 3e-13, 1e-13, 3e-14, 1e-14};

FractalParams paramsOf(const View& v)
{
    FractalParams params;
    params.type = v.type;
    params.exponent = v.exponent;
    params.seedX = v.seedX;
    params.seedY = v.seedY;
    params.maxIterations = v.maxIterations;
    params.bailout = 4.0;
    params.periodicityCheck = 0;
    return params;
}

// The view's centre, a little off the point, as doubles (all that the double
// path can take).
void centreOf(const View& v, double radius, double& x, double& y)
{
    x = v.centreX + radius * 0.0123;
    y = v.centreY + radius * 0.0071;
}

// The engine's cells of the view, deep or from the doubles.
std::vector<int32_t> engineCells(const FractalParams& params, double x, double y, double radius, bool deep,
                                 int32_t width, int32_t height)
{
    FractalState state(width, height, 4);
    std::vector<int32_t> cells;
    if (initState(state) != 0) {
        shutdownState(state);
        return cells;
    }
    state.params = params;
    state.centreX = x;
    state.centreY = y;
    state.radius = radius;
    if (deep)
        state.deepView =
            std::make_shared<DeepView>(DeepView{BigReal::fromDouble(x), BigReal::fromDouble(y), toFloatExp(radius)});
    if (startRender(state) == 0) {
        while (publishedRows(state) < height) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const RenderJob& job = *state.currentJob;
        cells.assign(job.cells, job.cells + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    shutdownState(state);
    return cells;
}

int32_t wholeCount(int32_t cell)
{
    return cell >= 0 ? cell / 16 : -((-cell + 15) / 16);
}

struct Agreement {
    double same = 0.0;   // per cent of cells alike to the bit
    double equal = 0.0;  // per cent
    double apart = 0.0;  // per cent
};

Agreement agreement(const std::vector<int32_t>& engine, const std::vector<int32_t>& reference)
{
    Agreement a;
    if (engine.size() != reference.size() || engine.empty()) return a;
    int64_t same = 0;
    int64_t equal = 0;
    int64_t apart = 0;
    for (std::size_t k = 0; k < engine.size(); ++k) {
        same += engine[k] == reference[k];
        const int32_t e = wholeCount(engine[k]);
        const int32_t r = wholeCount(reference[k]);
        const bool sameSide = (engine[k] == 0) == (reference[k] == 0);
        equal += sameSide && e == r;
        apart += !sameSide || std::abs(e - r) > 1;
    }
    a.same = 100.0 * static_cast<double>(same) / static_cast<double>(engine.size());
    a.equal = 100.0 * static_cast<double>(equal) / static_cast<double>(engine.size());
    a.apart = 100.0 * static_cast<double>(apart) / static_cast<double>(engine.size());
    return a;
}

// The double against the deep picture, cell by cell.
void across(const std::vector<int32_t>& plain, const std::vector<int32_t>& deep, double& within, double& gap)
{
    within = 0.0;
    gap = 0.0;
    if (plain.size() != deep.size() || plain.empty()) return;
    int64_t near = 0;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const bool sameSide = (plain[k] == 0) == (deep[k] == 0);
        const double d = std::fabs(static_cast<double>(plain[k]) - static_cast<double>(deep[k])) / 16.0;
        near += sameSide && d <= 1.0;
        if (sameSide) gap = std::max(gap, d);
    }
    within = 100.0 * static_cast<double>(near) / static_cast<double>(plain.size());
}

// log2 of the largest coordinate over the step, as the hand-over rule sees it.
double bitsOf(double x, double y, double radius, int32_t width, int32_t height)
{
    const PictureGeometry g = pictureGeometry(x, y, radius, width, height);
    return std::log2(g.largest / g.step);
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::string only;
    std::vector<double> chosen(std::begin(radii), std::end(radii));
    int32_t width = 64;
    int32_t wide = 320;
    for (int k = 1; k < argc; ++k) {
        const bool more = k + 1 < argc;
        if (std::strcmp(argv[k], "--short") == 0) {
            quick = true;
            width = 16;
            wide = 32;
            chosen = {radii[0], radii[5], radii[10]};
        } else if (more && std::strcmp(argv[k], "--view") == 0) {
            only = argv[++k];
        } else if (more && std::strcmp(argv[k], "--size") == 0) {
            width = std::max(4, std::atoi(argv[++k]));
        } else if (more && std::strcmp(argv[k], "--across") == 0) {
            wide = std::max(4, std::atoi(argv[++k]));
        } else if (more && std::strcmp(argv[k], "--radii") == 0) {
            chosen.clear();
            for (char* text = argv[++k]; *text != 0;) {
                char* end = nullptr;
                const double r = std::strtod(text, &end);
                if (end == text) break;
                if (r > 0.0) chosen.push_back(r);
                text = *end == ',' ? end + 1 : end;
            }
        } else {
            std::fprintf(stderr, "usage: %s [--short] [--view NAME] [--radii R,R,...] [--size W] [--across W]\n",
                         argv[0]);
            return 2;
        }
    }
    const int32_t height = width * 3 / 4;
    const int32_t threads = static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 6u));
    int32_t shown = 0;
    for (const View& view : views) {
        if (!only.empty() ? only != view.name : quick && shown >= 2) continue;
        ++shown;
        const FractalParams params = paramsOf(view);
        double first = 0.0;
        for (const double radius : chosen) {
            double x = 0.0;
            double y = 0.0;
            centreOf(view, radius, x, y);
            const bool deepByRule = !doublesResolve(params, x, y, radius, width, height);
            std::printf("%-18s r %.0e bits %5.2f %-6s", view.name, radius, bitsOf(x, y, radius, width, height),
                        deepByRule ? "deep" : "double");
#if defined(ZELTRIX_MPFR)
            const DeepView exact{BigReal::fromDouble(x), BigReal::fromDouble(y), toFloatExp(radius)};
            const std::vector<int32_t> reference = referenceCells(params, exact, width, height, threads);
            const Agreement plain = agreement(engineCells(params, x, y, radius, false, width, height), reference);
            const Agreement deep = agreement(engineCells(params, x, y, radius, true, width, height), reference);
            std::printf("  double %6.2f %6.2f %5.2f  deep %6.2f %6.2f %5.2f", plain.same, plain.equal, plain.apart,
                        deep.same, deep.equal, deep.apart);
            if (first == 0.0 && plain.apart > 0.1) first = radius;
#endif
            double within = 0.0;
            double gap = 0.0;
            const auto start = std::chrono::steady_clock::now();
            const std::vector<int32_t> plainCells = engineCells(params, x, y, radius, false, wide, wide * 3 / 4);
            const auto middle = std::chrono::steady_clock::now();
            const std::vector<int32_t> deepCells = engineCells(params, x, y, radius, true, wide, wide * 3 / 4);
            const auto end = std::chrono::steady_clock::now();
            across(plainCells, deepCells, within, gap);
            const double plainTime = std::chrono::duration<double>(middle - start).count();
            const double deepTime = std::chrono::duration<double>(end - middle).count();
            std::printf("  across %6.2f %6.2f  time deep/double %5.2f\n", within, gap,
                        plainTime > 0.0 ? deepTime / plainTime : 0.0);
            std::fflush(stdout);
        }
        if (first != 0.0)
            std::printf("%-18s double apart > 0.1 %% from r %.0e\n", view.name, first);
        else
            std::printf("%-18s double within 0.1 %% throughout\n", view.name);
    }
    return 0;
}
