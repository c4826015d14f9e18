// Kernels against their plain references, and whole frames through the engine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "app/state.h"
#include "render/escape.h"
#include "render/newton.h"
#include "render/workers.h"

namespace {

// A row of the default view's middle line, where orbits are long.
template <class Kernel>
void row(benchmark::State& bench, Kernel kernel)
{
    for (auto _ : bench) {
        // Restarting x here gives each pass the same 640 points, from -2.7 up to 1.29375 (639
        // steps of 0.00625).
        double x = -2.7;
        int64_t sum = 0;
        for (int i = 0; i < 640; ++i, x += 0.00625) sum += kernel(x);
        // Keeps the sum observable; without it the compiler could drop the kernel calls.
        benchmark::DoNotOptimize(sum);
    }
    // One item is one kernel call, so the reported rate is points per second.
    bench.SetItemsProcessed(bench.iterations() * 640);
}

void quadraticUnrolled(benchmark::State& b) { row(b, [](double x) { return escapeQuadratic(1000, {0, 0}, {x, 0.01}, 4.0); }); }
void quadraticPlain(benchmark::State& b) { row(b, [](double x) { return escapeQuadraticPlain(1000, {0, 0}, {x, 0.01}, 4.0); }); }
// The cast truncates the smooth value so that it adds to the integer sum, in both smooth variants
// alike.
void smoothUnrolled(benchmark::State& b) { row(b, [](double x) { return static_cast<int>(escapeSmooth(1000, {0, 0}, {x, 0.01}, 4.0)); }); }
void smoothPlain(benchmark::State& b) { row(b, [](double x) { return static_cast<int>(escapeSmoothPlain(1000, {0, 0}, {x, 0.01}, 4.0)); }); }
// Halving x narrows the row to -1.35 .. 0.646875.
void newtonUnrolled(benchmark::State& b) { row(b, [](double x) { return newtonCubic(256, {x * 0.5, 0.3}); }); }
void newtonPlain(benchmark::State& b) { row(b, [](double x) { return newtonCubicPlain(256, {x * 0.5, 0.3}); }); }

BENCHMARK(quadraticUnrolled);
BENCHMARK(quadraticPlain);
BENCHMARK(smoothUnrolled);
BENCHMARK(smoothPlain);
BENCHMARK(newtonUnrolled);
BENCHMARK(newtonPlain);

// W1: the start-up picture, 640 x 480, through startRender and the workers.
void startUpPicture(benchmark::State& bench)
{
    resetShellVariables();
    FractalState* state = new FractalState();
    initState(*state);
    for (auto _ : bench) {
        startRender(*state);
        // The frame counts as done when the row count reaches the height; the polling can add
        // about one sleep to the measured time.
        while (state->rowsRendered.load(std::memory_order_acquire) < state->height)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    shutdownState(*state);
    delete state;
}
// Wall-clock time, because this thread mostly sleeps while the workers render, and its own CPU
// time would miss their work.
BENCHMARK(startUpPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
