#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "colour/gradient.h"
#include "engine_fixture.h"
#include "reference.h"
#include "render/job.h"
#include "render/simd.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

using Clock = std::chrono::steady_clock;

struct FrameCase {
    const char* name;
    int32_t width, height;
    int32_t type, exponent;
    double seedX, seedY;
    int32_t maxIterations;
    double bailout;
    int32_t periodic;
    double centreX, centreY, radius;
};

const FrameCase frameCases[] = {
    {"default smooth Mandelbrot", 64, 48, 2, 0, 0, 0, 256, 4.0, 1, -0.7, 0.0, 1.5},
    {"Mandelbrot odd size", 37, 23, 1, 0, 0, 0, 300, 4.0, 0, -0.74, 0.13, 0.02},
    {"Mandelbrot periodic", 31, 17, 1, 0, 0, 0, 500, 4.0, 1, -0.5, 0.0, 1.2},
    {"smooth, no cycle test", 33, 21, 2, 0, 0, 0, 200, 16.0, 0, -0.1, 0.9, 0.1},
    {"Mandelbrot^5", 29, 19, 3, 5, 0, 0, 100, 4.0, 1, 0.0, 0.0, 1.5},
    {"power 0 and negative", 9, 7, 3, -2, 0, 0, 50, 4.0, 0, 0.3, 0.1, 1.0},
    {"Julia", 41, 31, 4, 0, -0.8, 0.156, 400, 4.0, 1, 0.0, 0.0, 1.5},
    {"smooth Julia", 25, 25, 5, 0, 0.285, 0.01, 300, 4.0, 0, 0.0, 0.0, 1.3},
    {"Julia^3", 27, 13, 6, 3, 0.4, 0.1, 120, 4.0, 1, 0.0, 0.0, 1.5},
    {"Newton", 35, 27, 7, 0, 0, 0, 256, 4.0, 1, 0.0, 0.0, 1.5},
    {"one pixel", 1, 1, 2, 0, 0, 0, 256, 4.0, 1, -0.7, 0.0, 1.5},
    {"blank", 12, 5, 0, 0, 0, 0, 256, 4.0, 1, 0.0, 0.0, 1.5},
};

class Frames : public EngineTest, public testing::WithParamInterface<int32_t> {};

TEST_P(Frames, EveryKindEqualsThePlainComputation)
{
    const int32_t workers = GetParam();
    for (const FrameCase& c : frameCases) {
        SCOPED_TRACE(c.name);
        start(c.width, c.height, workers);
        FractalParams& p = state->params;
        p.type = static_cast<FractalType>(c.type);
        p.exponent = c.exponent;
        p.seedX = c.seedX;
        p.seedY = c.seedY;
        p.maxIterations = c.maxIterations;
        p.bailout = c.bailout;
        p.periodicityCheck = c.periodic;
        view(c.centreX, c.centreY, c.radius);
        startRender(*state);
        ASSERT_TRUE(waitComplete());
        std::vector<int32_t> expected;
        referencePicture(p, c.width, c.height, c.centreX, c.centreY, c.radius, expected);
        EXPECT_EQ(cells(*state->currentJob), expected);
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, Frames, testing::Values(1, 4, 16));

class Progress : public EngineTest, public testing::WithParamInterface<int32_t> {};

// Whatever the number of workers, every row within the published count is
// final when it is seen, counted from the top of the picture.
TEST_P(Progress, PublishedRowsAreFinishedFromTheTop)
{
    // The reference kernels keep the render slow enough to be watched.
    useRowKernels(RowKernels::Reference);
    start(120, 90, GetParam());
    state->params.type = Mandelbrot;
    state->params.maxIterations = 12000;  // slow enough to be seen part-way on any machine
    state->params.periodicityCheck = 0;
    view(-0.75, 0.0, 0.3);
    std::vector<int32_t> expected;
    referencePicture(state->params, 120, 90, -0.75, 0.0, 0.3, expected);
    startRender(*state);
    int32_t seen = 0;
    int checks = 0;
    while (seen < state->height) {
        const int32_t rendered = state->rowsRendered.load(std::memory_order_acquire);
        ASSERT_GE(rendered, seen);
        const int32_t finished = rendered < state->height ? rendered - state->threadCount + 1 : rendered;
        for (int32_t k = 0; k < finished; ++k) {
            const int32_t row = state->height - 1 - k;
            const std::size_t at = static_cast<std::size_t>(row) * 120;
            ASSERT_TRUE(std::equal(expected.begin() + static_cast<std::ptrdiff_t>(at),
                                   expected.begin() + static_cast<std::ptrdiff_t>(at + 120),
                                   state->currentJob->cells + at))
                << "row " << row << " published unfinished";
        }
        if (rendered != seen) ++checks;
        seen = rendered;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    useRowKernels(bestRowKernels());
    EXPECT_GT(checks, 3);
}

INSTANTIATE_TEST_SUITE_P(Workers, Progress, testing::Values(1, 4));

// Every pixel of this view lies deep inside the set: one row of 2^30
// iterations a pixel would take hours.
void makeEndless(FractalState& state)
{
    state.params.type = Mandelbrot;
    state.params.periodicityCheck = 0;
    state.params.maxIterations = 1 << 30;
    state.centreX = 0.0;
    state.centreY = 0.0;
    state.radius = 0.1;
}

TEST_F(EngineTest, StartRenderCutsTheRowInFlightShort)
{
    start(64, 48);
    ASSERT_TRUE(waitComplete());
    makeEndless(*state);
    startRender(*state);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::lock_guard<std::mutex> lock(state->jobLock);
        EXPECT_EQ(state->rowsInFlight, 1);
        EXPECT_EQ(state->rowsPending, 47);  // the top row went first
    }
    const RenderJob* abandoned = state->currentJob.get();

    state->radius = 0.05;  // still endless
    const auto before = Clock::now();
    startRender(*state);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
    EXPECT_EQ(state->rowsRendered.load(), 0);
    EXPECT_EQ(state->rowsComposed, 0);
    ASSERT_EQ(state->previousJob.get(), abandoned);

    // The abandoned job is no longer written.
    const std::vector<int32_t> snapshot = cells(*state->previousJob);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(cells(*state->previousJob), snapshot);

    const auto shutdownStart = Clock::now();
    shutdownState(*state);
    EXPECT_LT(Clock::now() - shutdownStart, std::chrono::seconds(2));
    state.reset();
}

TEST_F(EngineTest, TwoRestartsInQuickSuccessionResampleThePrefill)
{
    start(40, 30);
    state->params.type = Mandelbrot;
    view(-0.6, 0.1, 1.2);
    startRender(*state);
    ASSERT_TRUE(waitComplete());
    RenderJob picture;
    allocateCells(picture, 40, 30);
    std::copy(state->currentJob->cells, state->currentJob->cells + 1200, picture.cells);
    setupJob(picture, state->params, -0.6, 0.1, 1.2);

    // A kind that writes nothing shows exactly what the restarts pre-filled.
    state->params.type = static_cast<FractalType>(99);
    view(-0.5, 0.2, 0.6);
    startRender(*state);
    view(-0.45, 0.25, 0.3);
    startRender(*state);
    ASSERT_TRUE(waitComplete());

    RenderJob first;
    allocateCells(first, 40, 30);
    setupJob(first, state->params, -0.5, 0.2, 0.6);
    resampleJob(first, picture);
    RenderJob second;
    allocateCells(second, 40, 30);
    setupJob(second, state->params, -0.45, 0.25, 0.3);
    resampleJob(second, first);
    EXPECT_EQ(cells(*state->previousJob), cells(first));
    EXPECT_EQ(cells(*state->currentJob), cells(second));
}

TEST_F(EngineTest, WithoutAnimationTheRenderBeforeLastStays)
{
    start(30, 20);
    state->zoomAnimationMode = NoZoomAnimation;
    state->params.type = Mandelbrot;
    view(-0.6, 0.0, 1.0);
    startRender(*state);
    ASSERT_TRUE(waitComplete());
    const std::vector<int32_t> pictureA = cells(*state->currentJob);
    view(0.3, 0.5, 0.2);
    startRender(*state);
    ASSERT_TRUE(waitComplete());
    const std::vector<int32_t> pictureB = cells(*state->currentJob);
    // Kinds that write nothing: the two jobs take turns and keep their pictures.
    int turn = 0;
    for (int32_t type : {99, -1, 10, INT32_MIN}) {
        SCOPED_TRACE(type);
        state->params.type = static_cast<FractalType>(type);
        startRender(*state);
        ASSERT_TRUE(waitComplete());
        EXPECT_EQ(state->rowsRendered.load(), state->height);
        EXPECT_EQ(cells(*state->currentJob), turn++ % 2 == 0 ? pictureA : pictureB);
    }
}

TEST_F(EngineTest, BlankClearsWhatWasPrefilled)
{
    start(30, 20);
    ASSERT_TRUE(waitComplete());
    state->params.type = Blank;
    startRender(*state);
    ASSERT_TRUE(waitComplete());
    EXPECT_EQ(cells(*state->currentJob), std::vector<int32_t>(600, 0));
}

}  // namespace

// The processor time of this process so far, or -1 where it is not known.
double processSeconds()
{
#ifdef _WIN32
    return -1.0;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
#endif
}

TEST_F(EngineTest, IdleWorkersSleepUntilRowsAreHandedOut)
{
    start(32, 24, 64);
    ASSERT_TRUE(waitComplete());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto wakeups = [&] {
        std::lock_guard<std::mutex> lock(state->jobLock);
        return state->idleWakeups;
    };
    const uint64_t before = wakeups();
    const double cpuBefore = processSeconds();
    // A poll every millisecond would wake each of the 64 workers 300 times,
    // some 20,000 wake-ups and a tenth of a second of processor time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(wakeups(), before);
    if (cpuBefore >= 0.0) {
        EXPECT_LT(processSeconds() - cpuBefore, 0.03);
    }
    // And a new render still reaches them at once.
    state->radius = 1.0;
    startRender(*state);
    ASSERT_TRUE(waitComplete());
}

uint32_t glideTicks = 0;
uint32_t glideClock()
{
    return glideTicks;
}

TEST_F(EngineTest, TheEndOfAGlideShowsThePrefillOfRowsInFlight)
{
    start(64, 48, 2);
    // A picture with a colour everywhere: every point escapes at once.
    state->params.type = Julia;
    state->params.seedX = 10.0;
    startRender(*state);
    ASSERT_TRUE(waitComplete());
    loadPalette(0, *state);
    // The top rows: most pixels escape within a few iterations, the rest
    // lie inside and run for hours; the two rows in flight are half written.
    makeEndless(*state);
    state->centreX = -1.0;
    state->radius = 0.6;
    startRender(*state);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::lock_guard<std::mutex> lock(state->jobLock);
        ASSERT_EQ(state->rowsInFlight, 2);
    }
    // The glide ran out: its end returns at once and shows the picture
    // before, resampled, wherever no row is counted.
    setTickSource(glideClock);
    glideTicks = 5000;
    state->animationClock = 3000;
    std::vector<uint32_t> frame(64 * 48, 0xDEADBEEFu);
    EXPECT_EQ(composeFrame(*state, frame.data()), 1);
    setTickSource(nullptr);
    EXPECT_EQ(state->rowsComposed, 0);
    std::vector<uint32_t> expected(64 * 48);
    const std::vector<int32_t> prefill(64 * 48, 16);
    mapCellsFor(*state, 64 * 48, prefill.data(), expected.data());
    EXPECT_EQ(frame, expected);
}
