// Views deeper than doubles resolve, whole frames through the engine on all
// its workers, each frame a fresh view: a state of its own, so that the
// reference orbit is computed again every time, as when a view is opened.
// The centres come from the text files in bench/views/ (zeltrix-find-views
// writes them). Printed, each the median of the frames:
//
//   view <name> ms <frame> reference% <share of the frame until the
//        reference orbits and their skip tables were ready>
//   depth <radius> ms <frame> reference% <share>     (one point, deeper and deeper)
//
// and, where the build has MPFR, the per-pixel MPFR reference as yardstick:
// a grid of one pixel in 16 spread over the frame, on as many threads as the
// engine has workers, each pixel timed alone in its thread's processor time
// (which other processes' load moves less than wall time); their mean time
// per pixel scaled to the frame's pixels over the threads is the MPFR frame:
//
//   mpfr <name> s <MPFR frame>
//   ratio <name> cycles-on|cycles-off <MPFR frame / engine frame>
//
// --short: small frames, one run, short orbits and few samples, to see that
// it runs. --view NAME: of the six views only those named (repeatable).
// --views DIR: the view files elsewhere. --part views|depth|mpfr: only that
// part (repeatable). --workers N: that many workers (0, the default: one per
// hardware thread). --kernels scalar|portable|sse2|avx2: the pixels by the
// scalar walk or by those lanes (default: the walk the engine takes).
// --plain-interior: without the interior test, the walk it is measured
// against. --no-tail-skips: single steps over the end of the orbit instead of
// its short skips. --no-whole: no skip over a whole period.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(ZELTRIX_MPFR)
#include <time.h>
#endif

#include "base/big_real.h"
#include "base/floatexp.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/simd.h"
#include "render/state.h"
#include "render/workers.h"

#if defined(ZELTRIX_MPFR)
#include "deep_reference.h"
#endif

#ifndef ZELTRIX_VIEWS_DIR
#define ZELTRIX_VIEWS_DIR "bench/views"
#endif

namespace {

struct Centre {
    std::string re;
    std::string im;
};

// "re" and "im" of a view file; empty when it cannot be read.
Centre readCentre(const std::string& path)
{
    std::ifstream in(path);
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t space = line.find(' ');
        if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
    }
    return {values["re"], values["im"]};
}

struct Workload {
    std::string name;
    std::string file;
    std::string radius;
    int32_t maxIterations;
    int32_t width;
    int32_t height;
};

struct Loaded {
    Workload w;
    Centre centre;
};

DeepView viewOf(const Loaded& l)
{
    DeepView view;
    view.radius = parseFloatExp(l.w.radius).value();
    const int64_t lastBit = deepStep(view, l.w.height).e - 96;
    view.centreX = BigReal::parse(l.centre.re, lastBit).value();
    view.centreY = BigReal::parse(l.centre.im, lastBit).value();
    return view;
}

FractalParams paramsOf(const Loaded& l, bool cycles)
{
    FractalParams params;
    params.type = Mandelbrot;
    params.maxIterations = l.w.maxIterations;
    params.bailout = 4.0;
    params.periodicityCheck = cycles ? 1 : 0;  // on is the viewer's default
    return params;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
    double frame = 0.0;      // median, seconds
    double reference = 0.0;  // the median frame's time until the reference was ready
    int32_t frames = 0;
    int32_t workers = 0;
};

// One fresh frame: a new state, so nothing of an earlier orbit serves.
int32_t workerCount = 0;

bool freshFrame(const Loaded& l, bool cycles, double& frame, double& reference, int32_t& workers)
{
    FractalState state(l.w.width, l.w.height, workerCount);
    if (initState(state) != 0) {
        std::fprintf(stderr, "no room for the state\n");
        return false;
    }
    workers = state.threadCount;
    const DeepView view = viewOf(l);
    state.params = paramsOf(l, cycles);
    state.deepView = std::make_shared<DeepView>(view);
    state.centreX = view.centreX.toDouble();
    state.centreY = view.centreY.toDouble();
    state.radius = toDouble(view.radius);
    const auto start = std::chrono::steady_clock::now();
    bool ok = startRender(state) == 0;
    reference = -1.0;
    while (ok && publishedRows(state) < l.w.height) {
        if (reference < 0.0 && referencePermille(state) < 0) reference = secondsSince(start);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    frame = secondsSince(start);
    if (reference < 0.0) reference = frame;
    shutdownState(state);
    return ok;
}

// Fresh frames until there are enough for a median: five, three once a
// frame takes over a second, one over ten seconds.
Timing engineTiming(const Loaded& l, bool cycles, int32_t maxRuns)
{
    std::vector<std::pair<double, double>> runs;
    Timing t;
    for (int32_t k = 0; k < maxRuns; ++k) {
        double frame = 0.0, reference = 0.0;
        if (!freshFrame(l, cycles, frame, reference, t.workers)) break;
        runs.emplace_back(frame, reference);
        if (k == 0 && frame > 10.0) break;
        if (k == 0 && frame > 1.0) maxRuns = std::min(maxRuns, 3);
    }
    if (runs.empty()) return t;
    std::sort(runs.begin(), runs.end());
    const auto& median = runs[runs.size() / 2];
    t.frame = median.first;
    t.reference = median.second;
    t.frames = static_cast<int32_t>(runs.size());
    return t;
}

#if defined(ZELTRIX_MPFR)
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The estimated time of the whole frame in MPFR on this many threads: the
// mean processor time of a grid of columns x rows pixels at the centres of
// equal cells of the frame, each timed alone, times the frame's pixels over
// the threads (as if they shared the work perfectly).
double mpfrFrameSeconds(const Loaded& l, int32_t columns, int32_t rows, int32_t threads, int32_t& inside, double& wall)
{
    const DeepView view = viewOf(l);
    const FractalParams params = paramsOf(l, true);
    const int32_t width = l.w.width, height = l.w.height;
    const int32_t samples = columns * rows;
    std::vector<int32_t> cells(static_cast<std::size_t>(samples));
    std::vector<double> seconds(static_cast<std::size_t>(samples));
    std::atomic<int32_t> next{0};
    const auto work = [&] {
        for (int32_t k = next++; k < samples; k = next++) {
            const int32_t column =
                static_cast<int32_t>((static_cast<int64_t>(2 * (k % columns) + 1) * width) / (2 * columns));
            const int32_t row =
                static_cast<int32_t>((static_cast<int64_t>(2 * (k / columns) + 1) * height) / (2 * rows));
            const double start = threadSeconds();
            cells[static_cast<std::size_t>(k)] = referenceCell(params, view, width, height, column, row);
            seconds[static_cast<std::size_t>(k)] = threadSeconds() - start;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int32_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    wall = secondsSince(start);
    inside = static_cast<int32_t>(std::count(cells.begin(), cells.end(), 0));
    double total = 0.0;
    for (const double t : seconds) total += t;
    return total / samples * (static_cast<double>(width) * static_cast<double>(height)) / threads;
}
#endif

void printTiming(const char* what, const std::string& name, const Timing& t)
{
    std::printf("%s %s ms %.1f reference%% %.0f\n", what, name.c_str(), t.frame * 1e3,
                t.frame > 0.0 ? 100.0 * t.reference / t.frame : 0.0);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    std::string dir = ZELTRIX_VIEWS_DIR;
    std::vector<std::string> parts;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (option == "--short") {
            quick = true;
        } else if (option == "--views" && !value.empty()) {
            dir = value, ++i;
        } else if (option == "--part" && (value == "views" || value == "depth" || value == "mpfr")) {
            parts.push_back(value), ++i;
        } else if (option == "--view" && !value.empty()) {
            only.push_back(value), ++i;
        } else if (option == "--plain-interior") {
            useDeepInteriorTest(false);
        } else if (option == "--no-whole") {
            useDeepPeriodSkip(false);
        } else if (option == "--no-tail-skips") {
            useDeepTailSkips(false);
        } else if (option == "--workers" && !value.empty()) {
            workerCount = std::atoi(value.c_str()), ++i;
        } else if (option == "--kernels" && !value.empty()) {
            const std::pair<const char*, RowKernels> names[] = {{"scalar", RowKernels::Compiled},
                                                                {"portable", RowKernels::Portable},
                                                                {"sse2", RowKernels::Sse2},
                                                                {"avx2", RowKernels::Avx2}};
            bool known = false;
            for (const auto& [name, kernels] : names) {
                if (value != name) continue;
                useRowKernels(kernels);
                useDeepLanes(kernels != RowKernels::Compiled);
                known = true;
            }
            if (!known) return 2;
            ++i;
        } else {
            std::fprintf(
                stderr,
                "usage: zeltrix-deep-bench [--short] [--views DIR] [--part views|depth|mpfr]... [--workers N]\n"
                "       [--kernels scalar|portable|sse2|avx2] [--plain-interior]\n"
                "       [--no-tail-skips] [--no-whole] [--view NAME]...\n");
            return 2;
        }
    }
    const auto wanted = [&](const char* part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };

    // Minibrots of periods 64 to 3067 by the Misiurewicz point z_3 = z_4,
    // each a little larger than the view, and the point itself.
    const std::vector<Workload> views = {
        {"minibrot64", "nucleus64.txt", "1e-61", 20000, 640, 360},
        {"minibrot308", "nucleus308.txt", "1.2e-300", 100000, 640, 360},
        {"misiurewicz1000", "misiurewicz.txt", "1e-1000", 10000, 640, 360},
        {"misiurewicz3000", "misiurewicz.txt", "1e-3000", 20000, 640, 360},
        {"minibrot1024", "nucleus1024.txt", "1e-1001", 100000, 640, 360},
        {"minibrot3067", "nucleus3067.txt", "3.3e-3002", 200000, 640, 360},
    };
    // The point's pixels leave its fixed point after about log(1 / radius) /
    // log |2 z_3| iterations (two a decade): a margin above that.
    const std::vector<Workload> depths = {
        {"1e-20", "misiurewicz.txt", "1e-20", 1000, 640, 480},
        {"1e-100", "misiurewicz.txt", "1e-100", 1000, 640, 480},
        {"1e-300", "misiurewicz.txt", "1e-300", 2000, 640, 480},
        {"1e-1000", "misiurewicz.txt", "1e-1000", 10000, 640, 480},
        {"1e-3000", "misiurewicz.txt", "1e-3000", 20000, 640, 480},
        {"1e-10000", "misiurewicz.txt", "1e-10000", 31000, 640, 480},
    };
    // The yardstick: the period-63 minibrot near 1e-60.
    const Workload yardstick{"minibrot63", "nucleus63.txt", "1.2e-60", 20000, 640, 480};

    // --short: the same views, small and with short orbits.
    const auto load = [&](Workload w, Loaded& out) {
        if (quick) {
            w.width = 64;
            w.height = 36;
            w.maxIterations = std::min(w.maxIterations, 2000);
        }
        out.w = w;
        out.centre = readCentre(dir + "/" + w.file);
        if (out.centre.re.empty() || out.centre.im.empty() || !parseFloatExp(w.radius) ||
            !BigReal::parse(out.centre.re, 0) || !BigReal::parse(out.centre.im, 0)) {
            std::fprintf(stderr, "zeltrix-deep-bench: no centre in %s/%s\n", dir.c_str(), w.file.c_str());
            return false;
        }
        return true;
    };
    const int32_t runs = quick ? 1 : 5;

    Loaded l;
    int32_t workers = 0;
    bool printed = false;
    std::printf("# fresh views, the reference included; median of 5 frames (3 over 1 s, 1 over 10 s)\n");
    for (const Workload& w : views) {
        if (!wanted("views")) break;
        if (!only.empty() && std::find(only.begin(), only.end(), w.name) == only.end()) continue;
        if (!load(w, l)) return 1;
        const Timing t = engineTiming(l, true, runs);
        workers = t.workers;
        if (!printed) std::printf("# %d x %d, %d workers\n", l.w.width, l.w.height, workers);
        printed = true;
        printTiming("view", w.name, t);
    }
    std::printf("# the Misiurewicz point, deeper and deeper\n");
    for (const Workload& w : depths) {
        if (!wanted("depth")) break;
        if (quick && w.name == "1e-10000") continue;  // its orbit alone takes seconds
        if (!load(w, l)) return 1;
        if (w.name == depths.front().name) std::printf("# %d x %d\n", l.w.width, l.w.height);
        printTiming("depth", w.name, engineTiming(l, true, runs));
    }

    if (!wanted("mpfr")) return 0;
    if (!load(yardstick, l)) return 1;
    std::printf("# %s, %d x %d, %d iterations\n", yardstick.name.c_str(), l.w.width, l.w.height, l.w.maxIterations);
    const Timing on = engineTiming(l, true, runs);
    const Timing off = engineTiming(l, false, runs);
    printTiming("view", yardstick.name + "-cycles-on", on);
    printTiming("view", yardstick.name + "-cycles-off", off);
#if defined(ZELTRIX_MPFR)
    // One pixel in 16 (160 x 120), the same ones every run.
    const int32_t columns = quick ? 4 : l.w.width / 4, rows = quick ? 3 : l.w.height / 4;
    int32_t inside = 0;
    double wall = 0.0;
    const double mpfr = mpfrFrameSeconds(l, columns, rows, on.workers, inside, wall);
    std::printf("# MPFR took %.2f s for %d x %d pixels (%d inside) on %d threads, %.3f ms a pixel\n", wall, columns,
                rows, inside, on.workers, 1e3 * mpfr * on.workers / (static_cast<double>(l.w.width) * l.w.height));
    std::printf("mpfr %s s %.2f\n", yardstick.name.c_str(), mpfr);
    if (on.frame > 0.0) std::printf("ratio %s cycles-on %.0f\n", yardstick.name.c_str(), mpfr / on.frame);
    if (off.frame > 0.0) std::printf("ratio %s cycles-off %.0f\n", yardstick.name.c_str(), mpfr / off.frame);
#endif
    return 0;
}
