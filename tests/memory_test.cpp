// When memory runs out: the start-up refuses the picture with a box, and a
// later command is refused with a box while the picture in progress stays.
// This program replaces operator new so that a test can make large
// allocations fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "app/compile_formula.h"
#include "app/params_file.h"
#include "render/deep.h"
#include "render/deep_view.h"
#include "render/job.h"
#include "render/workers.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/menu_marks.h"
#include "shell/save_picture.h"
#include "shell_fixture.h"

namespace {

// Allocations of at least failFrom bytes fail while it is not 0, after
// the first spareLarge of them.
std::atomic<std::size_t> failFrom{0};
std::atomic<int> spareLarge{0};

void* allocate(std::size_t size)
{
    const std::size_t limit = failFrom.load(std::memory_order_relaxed);
    if (limit != 0 && size >= limit && spareLarge.fetch_sub(1, std::memory_order_relaxed) <= 0) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

struct Failing {
    explicit Failing(std::size_t from, int spare = 0)
    {
        spareLarge = spare;
        failFrom = from;
    }
    ~Failing() { failFrom = 0; }
};

bool saw(const std::string& call)
{
    return std::find(fake::calls.begin(), fake::calls.end(), call) != fake::calls.end();
}

class MemoryTest : public ShellTest {};

TEST_F(MemoryTest, APictureTooLargeForMemoryIsRefusedAtStartUp)
{
    resetShellVariables();
    fake::install();
    {
        Failing failing(1 << 20);  // each of the 1024 x 512 jobs is 2 MiB
        EXPECT_FALSE(startViewer("-w 1024 -h 512"));
    }
    EXPECT_EQ(fractalState, nullptr);
    EXPECT_TRUE(saw("warning Zeltrix: Nicht genug Speicher für ein Bild von 1024 × 512 Bildpunkten (8 MiB)."));
    EXPECT_FALSE(saw("create window"));
    resetShellVariables();
}

TEST_F(MemoryTest, ZoomsGlidesAndStepsBackAllocateNoPicture)
{
    // Three jobs of 256 KiB each: after the start-up none is made again.
    start("-w 256 -h 256");
    waitRendered();
    Failing failing(64 * 1024);
    const uint32_t renders = s().rendersStarted;
    for (const int32_t id : {CmdZoomIn, CmdZoomOut, CmdDynamicAnimation, CmdZoomIn, CmdStepBack, CmdNoAnimation,
                             CmdZoomIn, CmdOneSecondAnimation, CmdInitialView}) {
        handleCommand(id);
        fake::now += 400;
        mainLoopPass();
    }
    rightButtonUp(10, 10);
    leftButtonDown(100, 100);
    mouseMoved(140, 130, true);
    leftButtonUp(140, 130);
    fake::now += 1200;
    mainLoopPass();
    EXPECT_FALSE(saw(std::string("warning Zeltrix: ") + memoryRefusal));
    EXPECT_EQ(s().rendersStarted, renders + 8);
}

TEST_F(MemoryTest, ACommandThatFindsTooLittleMemoryChangesNothing)
{
    start("-w 64 -h 48");
    // A formula whose every copy takes some 100 KiB.
    std::string formula = "z^2+c";
    for (int i = 0; i < 2500; ++i) formula += "+0";
    openFormulaWindow();
    formulaButtonPressed(formula);
    ASSERT_EQ(s().params.type, FormulaWithC);
    const FractalState& st = s();
    const std::string refusal = std::string("warning Zeltrix: ") + memoryRefusal;

    // Whichever large allocation fails, the command is either refused whole
    // (a box, nothing changed, the render in progress goes on) or done whole.
    // Each large allocation in turn fails, until the command gets through.
    for (int action = 0; action < 3; ++action) {
        bool done = false;
        for (int spare = 0; !done; ++spare) {
            ASSERT_LT(spare, 500);
            SCOPED_TRACE(testing::Message() << "spare " << spare << ", action " << action);
            fake::now += 2000;  // the glide before has run out
            mainLoopPass();
            fake::calls.clear();
            const double x = st.centreX, y = st.centreY, r = st.radius;
            const HistoryEntry last = st.history[historySize - 1];
            const int32_t limit = st.params.maxIterations;
            const uint32_t renders = st.rendersStarted;
            const RenderJob* current = st.currentJob.get();
            {
                Failing failing(32 * 1024, spare);
                if (action == 0) handleCommand(CmdZoomIn);
                if (action == 1) rightButtonUp(5, 5);
                if (action == 2) handleCommand(CmdIterationsMore);
            }
            if (saw(refusal)) {
                EXPECT_EQ(st.rendersStarted, renders);
                EXPECT_EQ(st.currentJob.get(), current);
                EXPECT_EQ(st.centreX, x);
                EXPECT_EQ(st.centreY, y);
                EXPECT_EQ(st.radius, r);
                EXPECT_EQ(st.params.maxIterations, limit);
                EXPECT_EQ(st.history[historySize - 1].radius, last.radius);
                EXPECT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: " + std::to_string(limit));
            } else {
                EXPECT_EQ(st.rendersStarted, renders + 1);
                EXPECT_GT(spare, 1);  // the copy before and startRender's own were refused
                done = true;
            }
            // The picture in progress is always the one of the state.
            EXPECT_EQ(st.currentJob->step, (st.radius + st.radius) / 48.0);
            EXPECT_EQ(st.currentJob->params.maxIterations, st.params.maxIterations);
            EXPECT_EQ(st.currentJob->params.formula.size(), st.params.formula.size());
        }
    }
    // The first large allocation of each command was refused.
    fake::calls.clear();
    {
        Failing failing(32 * 1024);
        handleCommand(CmdZoomIn);
    }
    EXPECT_TRUE(saw(refusal));

    // A new formula is refused the same way; with memory back, all works.
    fake::calls.clear();
    const uint32_t renders = st.rendersStarted;
    const double r = st.radius;
    for (int spare = 0; spare < 3; ++spare) {
        Failing failing(32 * 1024, spare);
        formulaButtonPressed(formula + "+1");
    }
    EXPECT_TRUE(saw(std::string("warning ") + formulaErrorCaption + ": " + formulaMemoryRefusal));
    EXPECT_EQ(st.params.formula.size(), 2 + 3 + 2 * 2500);
    EXPECT_EQ(st.rendersStarted, renders);
    handleCommand(CmdZoomIn);
    EXPECT_EQ(st.rendersStarted, renders + 1);
    EXPECT_EQ(st.radius, r * 0.25);
}

// A formula refused for memory at a deep view leaves the deep view.
TEST_F(MemoryTest, AFormulaRefusedAtADeepViewKeepsTheDeepView)
{
    start("-w 64 -h 48 -x -0.75 -y 0.1 -r 1e-20");
    const FractalState& st = s();
    ASSERT_TRUE(st.deepView);
    const std::shared_ptr<const DeepView> deep = st.deepView;
    std::string formula = "z^2+c";
    for (int i = 0; i < 2500; ++i) formula += "+0";
    openFormulaWindow();
    // Each large allocation in turn fails, until the formula gets through.
    bool done = false;
    for (int spare = 0; spare < 50 && !done; ++spare) {
        SCOPED_TRACE(spare);
        fake::calls.clear();
        const uint32_t renders = st.rendersStarted;
        {
            Failing failing(32 * 1024, spare);
            formulaButtonPressed(formula);
        }
        done = st.rendersStarted != renders;
        if (done) break;
        ASSERT_TRUE(saw(std::string("warning ") + formulaErrorCaption + ": " + formulaMemoryRefusal));
        EXPECT_EQ(st.deepView, deep);
        EXPECT_EQ(st.radius, 1e-20);
    }
    EXPECT_TRUE(done);
}

// "Parameter laden…" is refused whole or done whole, whichever large
// allocation fails: the view, the history, the formula, the colours.
TEST_F(MemoryTest, ALoadThatFindsTooLittleMemoryChangesNothing)
{
    start("-w 64 -h 48");
    std::string formula = "z^2+c";
    for (int i = 0; i < 2500; ++i) formula += "+0";
    ParamsRecord record = paramsOfState(s(), 4, formula);
    record.kind = FormulaWithC;
    record.radius = 0.5;
    record.intensity = 0.5f;
    record.cycleStep = 3;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zeltrix-memory-load.zeltrix";
    std::ofstream(file, std::ios::binary) << writeParams(record);
    fake::openPath = file.string();
    const FractalState& st = s();
    const std::string refusal = std::string("warning Zeltrix: ") + memoryRefusal;
    bool done = false;
    for (int spare = 0; !done; ++spare) {
        ASSERT_LT(spare, 500);
        SCOPED_TRACE(testing::Message() << "spare " << spare);
        fake::now += 2000;
        mainLoopPass();
        fake::calls.clear();
        const double r = st.radius;
        const HistoryEntry last = st.history[historySize - 1];
        const uint32_t renders = st.rendersStarted;
        const float intensity = st.intensity;
        {
            Failing failing(32 * 1024, spare);
            handleCommand(CmdLoadParameters);
        }
        if (saw(refusal)) {
            EXPECT_EQ(st.rendersStarted, renders);
            EXPECT_EQ(st.radius, r);
            EXPECT_EQ(st.history[historySize - 1].valid, last.valid);
            EXPECT_EQ(st.params.type, MandelbrotSmooth);
            EXPECT_TRUE(st.params.formula.empty());
            EXPECT_EQ(st.intensity, intensity);
            EXPECT_EQ(st.cycleStep, 8);
            EXPECT_EQ(markedPreset(), 0);
            EXPECT_TRUE(shell.installedFormula.empty());
        } else {
            EXPECT_EQ(st.rendersStarted, renders + 1);
            EXPECT_GT(spare, 1);
            done = true;
        }
    }
    EXPECT_EQ(st.params.type, FormulaWithC);
    EXPECT_EQ(st.radius, 0.5);
    EXPECT_EQ(st.intensity, 0.5f);
    EXPECT_EQ(st.cycleStep, 3);
    EXPECT_EQ(markedPreset(), 4);
    EXPECT_EQ(shell.installedFormula, formula);
    EXPECT_EQ(st.history[historySize - 1].radius, 1.5);
    std::filesystem::remove(file);
}

// A picture to save that does not fit: its state (when asked for) or its
// file (when done) is refused with a box, no file is left and the viewer
// goes on.
TEST_F(MemoryTest, APictureSaveThatFindsTooLittleMemoryLeavesNoFile)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zeltrix-memory-picture";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "bild.png").string();
    struct Case {
        bool failingAtStart;
        const char* why;
    };
    const Case cases[] = {
        {true, ": Nicht genug Speicher für ein Bild von 800 × 600 Bildpunkten (7 MiB)."},
        {false, ": Nicht genug Speicher für ein Bild von 800 × 600 Bildpunkten."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failingAtStart);
        // Enough iterations that the picture to save is not finished by the
        // time the command returns (it polls once), before memory runs out.
        start("-w 200 -h 150 -p 0 -i 3000");
        waitRendered();
        fake::savePath = path;
        fake::saveFilter = 5;  // four times the size: 1.8 MiB of cells a job
        if (c.failingAtStart) {
            Failing failing(1 << 20);
            handleCommand(CmdSavePicture);
            EXPECT_FALSE(pictureSaveRunning());
        } else {
            handleCommand(CmdSavePicture);
            Failing failing(1 << 20);
            while (pictureSaveRunning()) mainLoopPass();
        }
        EXPECT_TRUE(saw("warning Zeltrix: Das Bild konnte nicht gespeichert werden.\n" + path + c.why));
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        EXPECT_EQ(fake::title, "Zeltrix");
        handleCommand(CmdZoomIn);
        EXPECT_EQ(s().radius, 0.375);
        stopViewer();
        started = false;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A deep view whose reference orbit never escapes (c = -2, the tip): its
// orbit and tables take (iterations + 1) * 26 bytes, the pixels end at once.
constexpr const char* deepTip = "-w 64 -h 48 -x -2 -y 0 -r 1e-20";

}  // namespace

// The renderer's path: the engine reserves the reference's memory before it
// touches the render, refuses the view and says how much it wanted.
TEST_F(MemoryTest, AReferenceOrbitThatFindsNoMemoryIsRefusedBeforeTheRender)
{
    start(std::string(deepTip) + " -i 1000");
    waitRendered();
    FractalState& st = s();
    ASSERT_TRUE(st.deepView);
    takeDeepMemoryRefusal();
    const uint32_t renders = st.rendersStarted;
    const RenderJob* shown = st.currentJob.get();
    st.params.maxIterations = 100000;
    {
        Failing failing(1 << 20);  // the orbit alone is 1.6 MB
        EXPECT_EQ(startRender(st), -1);
    }
    EXPECT_EQ(st.rendersStarted, renders);
    EXPECT_EQ(st.currentJob.get(), shown);
    EXPECT_EQ(st.currentJob->params.maxIterations, 1000);
    const DeepMemoryRefusal refused = takeDeepMemoryRefusal();
    EXPECT_EQ(refused.iterations, 100000);
    // The orbit and the tables in doubles: 16 bytes a value, 40 a skip.
    EXPECT_GE(refused.bytes, 100001 * 16 + 100000 / 8 * 40);
    EXPECT_LE(refused.bytes, 100001 * 32);
    EXPECT_EQ(takeDeepMemoryRefusal().iterations, 0);
    // With the memory there, the same view renders, and no reference ran out.
    EXPECT_EQ(startRender(st), 0);
    waitRendered();
    EXPECT_EQ(referenceOutOfMemory(st).iterations, 0);
    EXPECT_NE(st.currentJob->cells[0], 0);  // escaped: drawn, not black
}

// The viewer's path: the command that needs a longer reference is refused
// with the box, and the picture, the view and the limit stay.
TEST_F(MemoryTest, MoreIterationsThanTheReferenceFindsMemoryForAreRefusedWithTheBox)
{
    start(std::string(deepTip) + " -i 50000");
    waitRendered();
    FractalState& st = s();
    ASSERT_TRUE(st.deepView);
    const uint32_t renders = st.rendersStarted;
    const std::shared_ptr<const DeepView> deep = st.deepView;
    fake::calls.clear();
    {
        Failing failing(1 << 20);  // 100,000 iterations: an orbit of 1.6 MB
        handleCommand(CmdIterationsMore);
    }
    EXPECT_TRUE(saw(std::string("warning Zeltrix: ") + memoryRefusal));
    EXPECT_EQ(st.rendersStarted, renders);
    EXPECT_EQ(st.params.maxIterations, 50000);
    EXPECT_EQ(st.deepView, deep);
    EXPECT_EQ(st.currentJob->params.maxIterations, 50000);
    // Zooming in at the same centre keeps the orbit; its tables, 0.6 MB on
    // their first level, are reserved anew and refused alike.
    fake::calls.clear();
    {
        Failing failing(256 * 1024);
        handleCommand(CmdZoomIn);
    }
    EXPECT_TRUE(saw(std::string("warning Zeltrix: ") + memoryRefusal));
    EXPECT_EQ(st.rendersStarted, renders);
    EXPECT_EQ(st.deepView, deep);
    // And with the memory there, both go through.
    handleCommand(CmdIterationsMore);
    EXPECT_EQ(st.rendersStarted, renders + 1);
    EXPECT_EQ(st.params.maxIterations, 100000);
    waitRendered();
    EXPECT_EQ(referenceOutOfMemory(st).iterations, 0);
}

// At start-up, a deep view on the command line whose reference finds no
// memory is refused with the reference's size, not the picture's.
TEST_F(MemoryTest, AReferenceOrbitWithoutMemoryIsRefusedAtStartUp)
{
    resetShellVariables();
    fake::install();
    takeDeepMemoryRefusal();
    {
        Failing failing(1 << 20);  // the orbit of 100,000 iterations is 1.6 MB, the pictures 12 KiB
        EXPECT_FALSE(startViewer(std::string(deepTip) + " -i 100000"));
    }
    EXPECT_EQ(fractalState, nullptr);
    EXPECT_TRUE(saw("warning Zeltrix: Nicht genug Speicher für die Referenzbahn von 100000 Iterationen (2 MiB)."))
        << (fake::calls.empty() ? "" : fake::calls.back());
    EXPECT_FALSE(saw("create window"));
    resetShellVariables();
}
