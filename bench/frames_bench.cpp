// Whole frames of 640 x 480 through the real engine (startRender and the
// workers), each workload with the reference kernels on one worker, the
// vector kernels on one worker and the vector kernels on every worker; at
// the end one line per ratio of the medians:
//
//   speedup <workload> <simd|total|formula> <ratio>
//   frame W7 <milliseconds>
//
// For the formula of W6, formula is the token passes against the compiled
// program as the engine runs it on one worker (in the vector kernels), and
// a last line gives the gain of the compilation alone, both per pixel:
//
//   per-pixel W6 formula <ratio>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/compile_formula.h"
#include "app/options.h"
#include "app/startup.h"
#include "base/clock.h"
#include "colour/gradient.h"
#include "render/simd.h"
#include "render/state.h"
#include "render/workers.h"
#include "view/animation.h"
#include "view/compose.h"

namespace {

constexpr int32_t frameWidth = 640;
constexpr int32_t frameHeight = 480;

struct Workload {
    const char* name;
    FractalType type;
    int32_t exponent;
    double seedX, seedY;
    int32_t maxIterations;
    int32_t periodic;
    double centreX, centreY, radius;
    const char* formula;
};

// The view of W2, a spiral of the seahorse valley.
constexpr double deepX = -0.743643887037151;
constexpr double deepY = 0.131825904205330;
constexpr double deepRadius = 1e-5;

const Workload workloads[] = {
    {"W1", MandelbrotSmooth, 0, 0, 0, 256, 1, -0.7, 0.0, 1.5, nullptr},
    {"W2", Mandelbrot, 0, 0, 0, 4096, 0, deepX, deepY, deepRadius, nullptr},
    {"W3", MandelbrotSmooth, 0, 0, 0, 4096, 1, deepX, deepY, deepRadius, nullptr},
    {"W4", JuliaPower, 5, 0.55, 0.4, 1024, 1, 0.0, 0.0, 1.5, nullptr},
    {"W5", Newton, 0, 0, 0, 256, 1, 0.0, 0.0, 1.5, nullptr},
    {"W6", FormulaWithC, 0, 0, 0, 1024, 1, deepX, deepY, deepRadius, "z^2+c"},
};

// How a frame is computed.
struct Variant {
    const char* name;
    RowKernels kernels;  // Avx2 stands for the best the processor has
    bool allWorkers;
};

const Variant reference{"reference", RowKernels::Reference, false};
const Variant simd{"simd", RowKernels::Avx2, false};
const Variant total{"total", RowKernels::Avx2, true};
const Variant compiled{"compiled", RowKernels::Compiled, false};

// An engine of its own for one benchmark: state, jobs and workers.
class Engine {
public:
    Engine(int32_t workers, const Workload* workload)
    {
        state_ = std::make_unique<FractalState>(frameWidth, frameHeight, workers);
        initState(*state_);
        loadPalette(0, *state_);
        if (workload == nullptr) return;
        FractalParams& p = state_->params;
        if (workload->formula != nullptr)
            compileFormula(*state_, workload->formula, [](const std::string&, const std::string&) {});
        else
            p.type = workload->type;
        p.exponent = workload->exponent;
        p.seedX = workload->seedX;
        p.seedY = workload->seedY;
        p.maxIterations = workload->maxIterations;
        p.periodicityCheck = workload->periodic;
        state_->centreX = workload->centreX;
        state_->centreY = workload->centreY;
        state_->radius = workload->radius;
    }

    ~Engine() { shutdownState(*state_); }

    FractalState& state() { return *state_; }

    void renderFrame()
    {
        startRender(*state_);
        while (publishedRows(*state_) < state_->height) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

private:
    std::unique_ptr<FractalState> state_;
};

void frame(benchmark::State& bench, const Workload& workload, const Variant& variant)
{
    useRowKernels(variant.kernels);
    Engine engine(variant.allWorkers ? 0 : 1, &workload);
    for (auto _ : bench) engine.renderFrame();
    bench.counters["workers"] = engine.state().threadCount;
    useRowKernels(bestRowKernels());
}

// W7: what the UI thread does for one frame of a zoom animation at its
// busiest: the animation frame (the old picture resampled to an interpolated
// view) and a full composition of the picture.
uint32_t fakeTicks = 0;
uint32_t fakeClock()
{
    return fakeTicks;
}

void uiFrame(benchmark::State& bench)
{
    Engine engine(0, nullptr);
    FractalState& state = engine.state();
    engine.renderFrame();
    // A zoom by 4 into the start-up picture, its animation half way.
    HistoryEntry& before = state.history[historySize - 1];
    before = {1, state.centreX, state.centreY, state.radius, nullptr};
    state.centreX = -0.75;
    state.centreY = 0.1;
    state.radius = 0.375;
    engine.renderFrame();
    setTickSource(fakeClock);
    fakeTicks = 1000;
    startZoomAnimation(state);
    fakeTicks = 1500;
    std::vector<uint32_t> picture(static_cast<std::size_t>(frameWidth) * frameHeight);
    for (auto _ : bench) {
        benchmark::DoNotOptimize(drawAnimationFrame(state, picture.data()));
        mapCellsFor(state, frameWidth * frameHeight, state.currentJob->cells, picture.data());
        benchmark::ClobberMemory();
    }
    state.animationClock = 0;
    setTickSource(nullptr);
}

// Keeps the medians of the repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> medians;  // run name -> seconds

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.str()] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    // The median of a benchmark, or 0 when it did not run.
    double median(const std::string& name) const
    {
        for (const auto& [key, seconds] : medians)
            if (key.rfind(name + "/", 0) == 0 || key == name) return seconds;
        return 0.0;
    }
};

std::string benchName(const Workload& w, const Variant& v)
{
    return std::string(w.name) + "/" + v.name;
}

void printRatio(const MedianReporter& reporter, const char* workload, const char* kind, const std::string& slow,
                const std::string& fast)
{
    const double a = reporter.median(slow);
    const double b = reporter.median(fast);
    if (a > 0.0 && b > 0.0) std::printf("speedup %s %s %.1f\n", workload, kind, a / b);
}

}  // namespace

int main(int argc, char** argv)
{
    // Five repetitions of each, interleaved at random so that a slow spell of
    // the machine does not fall on one variant alone; the ratios take the
    // medians.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    const auto given = [&](const char* flag) {
        return std::any_of(args.begin() + 1, args.end(),
                           [&](const char* a) { return std::strncmp(a, flag, std::strlen(flag)) == 0; });
    };
    if (!given("--benchmark_repetitions")) args.insert(args.begin() + 1, repetitions.data());
    if (!given("--benchmark_enable_random_interleaving")) args.insert(args.begin() + 1, interleave.data());
    if (!given("--benchmark_report_aggregates_only")) args.insert(args.begin() + 1, aggregates.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    for (const Workload& w : workloads) {
        for (const Variant* v : {&reference, &simd, &total}) {
            benchmark::RegisterBenchmark(benchName(w, *v).c_str(), frame, w, *v)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2);
        }
        if (w.formula != nullptr)
            benchmark::RegisterBenchmark(benchName(w, compiled).c_str(), frame, w, compiled)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(0.2);
    }
    benchmark::RegisterBenchmark("W7/ui", uiFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nkernels: %s, workers: %d\n", rowKernelsName(bestRowKernels()), hardwareWorkerCount());
    for (const Workload& w : workloads) {
        printRatio(reporter, w.name, "simd", benchName(w, reference), benchName(w, simd));
        printRatio(reporter, w.name, "total", benchName(w, reference), benchName(w, total));
        if (w.formula != nullptr) printRatio(reporter, w.name, "formula", benchName(w, reference), benchName(w, simd));
    }
    for (const Workload& w : workloads) {
        if (w.formula == nullptr) continue;
        const double a = reporter.median(benchName(w, reference));
        const double b = reporter.median(benchName(w, compiled));
        if (a > 0.0 && b > 0.0) std::printf("per-pixel %s formula %.1f\n", w.name, a / b);
    }
    if (const double ui = reporter.median("W7/ui"); ui > 0.0) std::printf("frame W7 %.2f\n", ui * 1000.0);
    return 0;
}
