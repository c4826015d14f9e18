// Views deeper than doubles resolve, whole frames through the engine on all
// its workers, against MPFR orbits pixel by pixel on as many threads. A whole
// frame in MPFR would take hours, so MPFR computes a grid of sampled pixels
// (the minibrot's inside among them), each timed alone, and their mean time
// per pixel is scaled to the frame's pixels shared by the threads:
//
//   deep <workload> ms <median of the engine's frames>
//   deep <workload> ratio <estimated MPFR frame / engine frame>
//
// --short: small frames, one run and fewer samples, to see that it runs.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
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

struct Centre {
    const char* re;
    const char* im;
};

// Nuclei of minibrots by the Misiurewicz point c with z_3 = z_4, of periods
// 63 (about 1e-60 across) and 308 (about 1e-300).
constexpr Centre nucleus63{
    "-0.2281554936539618192145720140999005403183052226958360261830402620647581814852593111687264317122687",
    "1.11514250803993735974576463631395693746970463996981182353127593189424139000432306832736816584969141"};

constexpr Centre nucleus308{
    "-0.2281554936539618192145720140991260067373983511745080323795979810844156630360130667574210427119704"
    "3726893958538681646990536062176833892949423854539054847536603527420680559265973810085343290993436096"
    "7182519601092763854266235015784727381032601539238643408449653525786979385248634863284555764157524833"
    "1009202197629111800003280754811937268585610048394066034484404920951",
    "1.11514250803993735974576463631501406818877809046795460362746803348104090929463551685725720068747652"
    "2887210032245103332467408949081745718845259984253014942107006638158460202806911611530566425861623425"
    "6435567609018659828088757333318161373056164153990235699042423370748086847624844190366747407541036757"
    "718352318049519940797092194024212911083005037838085943172521843131"};

struct Workload {
    const char* name;
    Centre centre;
    const char* radius;
    int32_t maxIterations;
};

const Workload workloads[] = {
    {"minibrot60", nucleus63, "1.2e-60", 20000},
    {"deep300", nucleus308, "1.2e-300", 100000},
};

DeepView viewOf(const Workload& w, int32_t height)
{
    DeepView view;
    view.radius = parseFloatExp(w.radius).value();
    const int64_t lastBit = deepStep(view, height).e - 96;
    view.centreX = BigReal::parse(w.centre.re, lastBit).value();
    view.centreY = BigReal::parse(w.centre.im, lastBit).value();
    return view;
}

FractalParams paramsOf(const Workload& w)
{
    FractalParams params;
    params.type = Mandelbrot;
    params.maxIterations = w.maxIterations;
    params.bailout = 4.0;
    params.periodicityCheck = 1;  // the viewer's default
    return params;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median of the engine's frames, in seconds; the workers it ran on.
double engineSeconds(const Workload& w, int32_t width, int32_t height, int32_t runs, int32_t& workers)
{
    FractalState state(width, height, 0);
    if (initState(state) != 0) {
        std::fprintf(stderr, "no room for the state\n");
        return 0.0;
    }
    workers = state.threadCount;
    const DeepView view = viewOf(w, height);
    state.params = paramsOf(w);
    state.deepView = std::make_shared<DeepView>(view);
    state.centreX = view.centreX.toDouble();
    state.centreY = view.centreY.toDouble();
    state.radius = toDouble(view.radius);
    std::vector<double> times;
    for (int32_t k = 0; k < runs; ++k) {
        const auto start = std::chrono::steady_clock::now();
        if (startRender(state) != 0) break;
        while (publishedRows(state) < height) std::this_thread::sleep_for(std::chrono::microseconds(50));
        times.push_back(secondsSince(start));
    }
    shutdownState(state);
    if (times.empty()) return 0.0;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

#if defined(ZELTRIX_MPFR)
// The estimated time of the whole frame in MPFR on this many threads: the
// mean time of a grid of side x side pixels, each timed alone, times the
// frame's pixels over the threads (as if they shared the work perfectly).
double mpfrFrameSeconds(const Workload& w, int32_t width, int32_t height, int32_t side, int32_t threads,
                        int32_t& inside, double& wall)
{
    const DeepView view = viewOf(w, height);
    const FractalParams params = paramsOf(w);
    const int32_t samples = side * side;
    std::vector<int32_t> cells(static_cast<std::size_t>(samples));
    std::vector<double> seconds(static_cast<std::size_t>(samples));
    std::atomic<int32_t> next{0};
    const auto work = [&] {
        for (int32_t k = next++; k < samples; k = next++) {
            const int32_t column =
                static_cast<int32_t>((static_cast<int64_t>(2 * (k % side) + 1) * width) / (2 * side));
            const int32_t row = static_cast<int32_t>((static_cast<int64_t>(2 * (k / side) + 1) * height) / (2 * side));
            const auto start = std::chrono::steady_clock::now();
            cells[static_cast<std::size_t>(k)] = referenceCell(params, view, width, height, column, row);
            seconds[static_cast<std::size_t>(k)] = secondsSince(start);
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

}  // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--short") == 0;
    const int32_t width = quick ? 64 : 640;
    const int32_t height = quick ? 48 : 480;
    const int32_t runs = quick ? 1 : 5;
    const int32_t side = quick ? 3 : 8;
    for (const Workload& w : workloads) {
        int32_t workers = 0;
        const double engine = engineSeconds(w, width, height, runs, workers);
        std::printf("deep %s ms %.1f\n", w.name, engine * 1e3);
#if defined(ZELTRIX_MPFR)
        int32_t inside = 0;
        double wall = 0.0;
        const double mpfr = mpfrFrameSeconds(w, width, height, side, workers, inside, wall);
        std::printf(
            "# %s: MPFR took %.3f s for %d sampled pixels (%d inside) on %d threads; their mean time per "
            "pixel, scaled to %d x %d pixels on %d threads: %.1f s\n",
            w.name, wall, side * side, inside, workers, width, height, workers, mpfr);
        if (engine > 0.0) std::printf("deep %s ratio %.1f\n", w.name, mpfr / engine);
#endif
        std::fflush(stdout);
    }
    return 0;
}
