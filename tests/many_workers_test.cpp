/*
 * Renders whole pictures through the engine fixture with varying row kernels and worker counts,
 * and holds them against the reference kernels with one worker or against a separately computed
 * picture. The kernels are chosen by a free function before the engine starts, so the fixture puts
 * the best set back afterwards. Two further tests watch a render while it runs: one composes
 * frames as rows finish, the other starts a new render over very long rows and times the stop. The
 * last test follows the worker option from the command line to the thread list.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/compile_formula.h"
#include "app/startup.h"
#include "colour/gradient.h"
#include "engine_fixture.h"
#include "reference.h"
#include "render/simd.h"
#include "render/workers.h"
#include "view/compose.h"

namespace {

using Clock = std::chrono::steady_clock;

// More workers than rows of some pictures below, and more than cores.
constexpr int32_t manyWorkers = 9;

// Restores the kernels every other test expects.
class KernelsTest : public EngineTest {
protected:
    // render() has already torn the engine down when gtest calls this, so the base TearDown must
    // bear being called twice in a row.
    void TearDown() override
    {
        EngineTest::TearDown();
        useRowKernels(bestRowKernels());
    }

    // Returns the cells of one finished render. A formula, when given, decides the kind through
    // compileFormula and type is then not stored; without one, type is stored directly.
    std::vector<int32_t> render(const char* formula, FractalType type, int32_t periodic, RowKernels kernels,
                                int32_t workers)
    {
        useRowKernels(kernels);
        start(37, 23, workers);
        FractalParams& p = state->params;
        if (formula != nullptr) {
            EXPECT_TRUE(compileFormula(*state, formula, nullptr));
        } else {
            p.type = type;
        }
        // One negative and one positive power, so that the two power kinds take different paths
        // through the exponent.
        p.exponent = type == JuliaPower ? -2 : 3;
        p.seedX = -0.8;
        p.seedY = 0.156;
        p.maxIterations = 300;
        p.periodicityCheck = periodic;
        view(formula != nullptr ? 0.1 : -0.3, 0.05, 0.9);
        startRender(*state);
        EXPECT_TRUE(waitComplete());
        std::vector<int32_t> result = cells(*state->currentJob);
        // The cells are copied by now. Ending the engine here lets the next call start from a new
        // state within the same test.
        EngineTest::TearDown();
        return result;
    }
};

TEST_F(KernelsTest, WholeFramesOfEveryKindAreTheSameWithEveryKernelSetAndWorkerCount)
{
    struct Kind {
        FractalType type;
        const char* formula;
    };
    const Kind kinds[] = {{Mandelbrot, nullptr}, {MandelbrotSmooth, nullptr}, {MandelbrotPower, nullptr},
                          {Julia, nullptr},      {JuliaSmooth, nullptr},      {JuliaPower, nullptr},
                          {Newton, nullptr},     {Blank, "z^3-z+c"},          {Blank, "z^2+(0-0.8)+0.156i"},
                          {Blank, nullptr}};
    // Compiled goes in without asking for support; the other three depend on the processor. With
    // all four sets, each kind and periodicity setting takes 1 + 4 * 2 = 9 renders.
    std::vector<RowKernels> sets = {RowKernels::Compiled};
    for (RowKernels k : {RowKernels::Portable, RowKernels::Sse2, RowKernels::Avx2})
        if (rowKernelsSupported(k)) sets.push_back(k);
    for (const Kind& kind : kinds) {
        for (const int32_t periodic : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "type " << kind.type << " " << (kind.formula ? kind.formula : "")
                                            << " periodic " << periodic);
            const std::vector<int32_t> expected = render(kind.formula, kind.type, periodic, RowKernels::Reference, 1);
            // A picture worth comparing: escapes at several counts.
            if (kind.type != Blank) {
                // The two formula entries carry Blank as their type, so they are left out of this
                // check along with the empty picture.
                EXPECT_GT(std::set<int32_t>(expected.begin(), expected.end()).size(), 3u);
            }
            for (const RowKernels set : sets)
                for (const int32_t workers : {1, manyWorkers})
                    EXPECT_EQ(render(kind.formula, kind.type, periodic, set, workers), expected)
                        << rowKernelsName(set) << ", " << workers << " workers";
        }
    }
}

// With many workers rows finish out of order; composition must still show
// only finished rows, from the top.
TEST_F(KernelsTest, CompositionWithManyWorkersNeverShowsAnUnfinishedRow)
{
    // The reference kernels keep the render slow enough to be watched.
    useRowKernels(RowKernels::Reference);
    start(120, 90, manyWorkers);
    state->params.type = Mandelbrot;
    state->params.maxIterations = 3000;
    state->params.periodicityCheck = 0;
    view(-0.75, 0.0, 0.3);
    loadPalette(2, *state);
    std::vector<int32_t> expected;
    referencePicture(state->params, 120, 90, -0.75, 0.0, 0.3, expected);
    std::vector<uint32_t> expectedColours(expected.size());
    // The colours come from the same state and palette that composition uses, so a mismatch below
    // points at the rows shown.
    mapCellsFor(*state, static_cast<int32_t>(expected.size()), expected.data(), expectedColours.data());
    // A fill value to tell rows that composition has not written yet from rows it has.
    std::vector<uint32_t> frame(expected.size(), 0x00FF00FFu);
    startRender(*state);
    int partial = 0;
    for (;;) {
        // Read before composing: once this says 90, the composition that follows can see the whole
        // picture, and the loop may end after checking it. Read afterwards, the loop could end on
        // a frame composed too early.
        const int32_t rendered = state->rowsRendered.load(std::memory_order_acquire);
        composeFrame(*state, frame.data());
        // Composed rows are job rows height - 1 down; the rest stay untouched.
        for (int32_t k = 0; k < state->height; ++k) {
            // With 90 rows, k = 0 is row 89 and k = 89 is row 0.
            const int32_t row = state->height - 1 - k;
            const auto at = static_cast<std::ptrdiff_t>(row) * 120;
            const bool composed = k < state->rowsComposed;
            for (int32_t i = 0; i < 120; ++i)
                ASSERT_EQ(frame[static_cast<std::size_t>(at + i)],
                          composed ? expectedColours[static_cast<std::size_t>(at + i)] : 0x00FF00FFu)
                    << "row " << row << " composed " << composed;
        }
        if (rendered == state->height) break;
        if (state->rowsComposed > 0) ++partial;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(state->rowsComposed, state->height);
    // At least three passes must have seen some rows composed before the end, or the loop would
    // have proved little about unfinished rows.
    EXPECT_GT(partial, 2);
}

TEST_F(KernelsTest, StartRenderStopsEveryWorkerAtOnce)
{
    std::vector<RowKernels> sets = {RowKernels::Reference};
    for (RowKernels k : {RowKernels::Portable, RowKernels::Sse2, RowKernels::Avx2})
        if (rowKernelsSupported(k)) sets.push_back(k);
    for (const RowKernels set : sets) {
        for (const FractalType type : {Mandelbrot, MandelbrotPower, FormulaWithC}) {
            SCOPED_TRACE(testing::Message() << rowKernelsName(set) << " type " << type);
            useRowKernels(set);
            start(64, 48, manyWorkers);
            if (type == FormulaWithC) {
                ASSERT_TRUE(compileFormula(*state, "z^2+c", nullptr));
            }
            // Every pixel lies deep inside: rows of 2^30 iterations (the
            // powers of 2^31 - 1 reach a repeat of their products and end).
            state->params.type = type;
            state->params.exponent = INT32_MAX;
            state->params.periodicityCheck = 0;
            state->params.maxIterations = 1 << 30;
            view(0.0, 0.0, 0.1);
            startRender(*state);
            // Every worker in an endless row (they may be slow to wake on a
            // busy machine).
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            // rowsInFlight is read under jobLock, and the loop gives up at the deadline, so a
            // machine that never gets nine workers going fails the next check instead of hanging.
            int32_t inFlight = 0;
            while (inFlight < manyWorkers && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::lock_guard<std::mutex> lock(state->jobLock);
                inFlight = state->rowsInFlight;
            }
            EXPECT_EQ(inFlight, manyWorkers);
            // A changed view for the second render, which has to take the place of the one whose
            // rows are still running.
            state->radius = 0.05;
            const auto before = Clock::now();
            startRender(*state);
            EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
            EXPECT_EQ(state->rowsRendered.load(), 0);
            const auto stopping = Clock::now();
            // Times the shutdown as well, again with a render under way, and clears the engine for
            // the next start().
            EngineTest::TearDown();
            EXPECT_LT(Clock::now() - stopping, std::chrono::seconds(2));
        }
    }
}

TEST(WorkerOption, TheNumberOfWorkersComesFromTheFirstPass)
{
    struct Case {
        const char* line;
        int32_t workers;  // what the state runs
        bool note;
    };
    // Zero asks for the hardware's count without a note; a negative number ends there too but with
    // a note. Too large a number is cut to the maximum, and of two -n options the later one
    // counts.
    const Case cases[] = {
        {"", hardwareWorkerCount(), false},
        {"-n 1", 1, false},
        {"-n3 -w 40", 3, false},
        {"-n 0", hardwareWorkerCount(), false},
        {"-n -2", hardwareWorkerCount(), true},
        {"-n 100000", maxWorkerCount, true},
        {"-x 1 -n 2 -n 5", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The start options are globals that outlive a case; without the reset, the -n of one line
        // would carry over into the next.
        resetStartOptions();
        windowWidth = 16;
        windowHeight = 12;
        const std::string line = trimCommandLine(c.line);
        const OptionAdjustments adjustments = startUpPass1(line);
        EXPECT_EQ(!adjustments.notes.empty(), c.note);
        createFractalState(line);
        EXPECT_EQ(fractalState->threadCount, c.workers);
        EXPECT_EQ(fractalState->threads.size(), static_cast<std::size_t>(c.workers));
        destroyFractalState();
    }
    // Leaves the globals as other tests expect them; a workerCount of 0 is the state with no
    // option given.
    resetStartOptions();
    EXPECT_EQ(workerCount, 0);
}

}  // namespace
