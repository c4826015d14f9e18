// Thousands of random commands, mouse actions, formula compiles and main-loop
// passes on the fake platform with the real workers; after every step the
// state must still be sound.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shell/format.h"
#include "shell/formula_window.h"
#include "shell/menu.h"
#include "shell/shell_state.h"
#include "shell_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

class ShellSoak : public ShellTest {
protected:
    std::mt19937 random{20261222};
    int reachable = 0;  // views stepBack can still reach
    int preset = 0;     // the colour preset loaded last

    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    // Every item of the menu, in the table's order, and two ids that are none.
    static std::vector<int32_t> commandIds()
    {
        std::vector<int32_t> ids;
        for (std::size_t i = 0; i < menuTableSize; ++i)
            if (menuTable[i].kind == MenuEntryKind::Item) ids.push_back(menuTable[i].id);
        ids.push_back(40015);
        ids.push_back(40099);
        return ids;
    }

    std::string randomFormula()
    {
        static const char alphabet[] = "zzcci0123456789..+-*/^^()( x\x7f\xe4";
        std::string text;
        const int length = pick(14);
        for (int i = 0; i < length; ++i) text += alphabet[pick(sizeof alphabet - 1)];
        return text;
    }

    // One random action, and what it does to the history the test keeps.
    void act()
    {
        FractalState& st = s();
        const int choice = pick(100);
        const auto x = static_cast<uint16_t>(pick(80) - 8);  // now and then outside, wrapping as 16 bits
        const auto y = static_cast<uint16_t>(pick(64) - 8);
        const int32_t pickBefore = shell.seedPickType;
        if (choice < 45) {
            static const std::vector<int32_t> ids = commandIds();
            const int32_t id = ids[static_cast<std::size_t>(pick(static_cast<int>(ids.size())))];
            const uint32_t renders = st.rendersStarted;
            if (id == CmdStepBack && st.history[255].valid != 0) reachable = std::max(reachable - 1, 0);
            if (id == CmdInitialView) reachable = 0;
            if (id >= CmdPreset0 && id <= CmdPreset6) preset = id - CmdPreset0;
            handleCommand(id);
            // A zoom beyond the usable depth is refused and starts nothing;
            // so is a paste of what the clipboard cannot show.
            if ((id == CmdZoomIn || id == CmdZoomOut || id == CmdPasteCoordinates) && st.rendersStarted != renders)
                reachable = std::min(reachable + 1, 256);
            // A paste brings the colours of the line.
            if (id == CmdPasteCoordinates && st.rendersStarted != renders) preset = shell.presetMark;
            // Kind commands that reset the view empty the history.
            if (id >= CmdMandelbrot && id <= CmdNewton && st.history[255].valid == 0) reachable = 0;
        } else if (choice < 55) {
            leftButtonDown(x, y);
            if (pickBefore != 0) reachable = 0;
        } else if (choice < 70) {
            mouseMoved(x, y, pick(4) != 0);
        } else if (choice < 78) {
            const uint32_t renders = st.rendersStarted;
            leftButtonUp(x, y);
            if (st.rendersStarted != renders) reachable = std::min(reachable + 1, 256);
        } else if (choice < 82) {
            const uint32_t renders = st.rendersStarted;
            rightButtonUp(x, y);
            if (st.rendersStarted != renders) reachable = std::min(reachable + 1, 256);
        } else if (choice < 88) {
            if (!shell.formulaWindowOpen) openFormulaWindow();
            const uint32_t renders = st.rendersStarted;
            formulaButtonPressed(randomFormula());
            if (st.rendersStarted != renders) reachable = 0;
        } else if (choice < 90) {
            if (shell.formulaWindowOpen) {
                fake::formulaOpen = false;  // its close box
                formulaWindowDestroyed();
            }
        } else {
            fake::now += static_cast<uint32_t>(pick(120));
            mainLoopPass();
        }
    }

    void checkInvariants(int step)
    {
        const FractalState& st = s();
        SCOPED_TRACE(testing::Message() << "step " << step);
        ASSERT_GE(st.rowsComposed, 0);
        ASSERT_LE(st.rowsComposed, st.height);
        ASSERT_LE(st.rowsRendered.load(), st.height);
        int valid = 0;
        while (valid < 256 && st.history[255 - valid].valid != 0) ++valid;
        ASSERT_EQ(valid, reachable);
        // The marks follow the state.
        const int32_t type = st.params.type;
        const int32_t exponent = st.params.exponent;
        ASSERT_EQ(fake::checks[CmdMandelbrot], type == Mandelbrot);
        ASSERT_EQ(fake::checks[CmdMandelbrotSmooth], type == MandelbrotSmooth);
        ASSERT_EQ(fake::checks[CmdJulia], type == Julia);
        ASSERT_EQ(fake::checks[CmdJuliaSmooth], type == JuliaSmooth);
        for (int e = 3; e <= 6; ++e) {
            ASSERT_EQ(fake::checks[CmdMandelbrot3 - 3 + e], type == MandelbrotPower && exponent == e);
            ASSERT_EQ(fake::checks[CmdJulia3 - 3 + e], type == JuliaPower && exponent == e);
        }
        ASSERT_EQ(fake::checks[CmdNewton], type == Newton);
        ASSERT_EQ(fake::checks[CmdFormula], type == FormulaWithC || type == FormulaOfZ);
        for (int i = 0; i < 7; ++i) ASSERT_EQ(fake::checks[CmdPreset0 + i], i == preset);
        ASSERT_EQ(fake::checks[CmdPeriodicity], st.params.periodicityCheck != 0);
        for (int mode = 0; mode < 3; ++mode)
            ASSERT_EQ(fake::checks[CmdNoAnimation + mode], st.zoomAnimationMode == mode);
        ASSERT_EQ(fake::checks[CmdCycling], st.colourCycling != 0);
        ASSERT_EQ(fake::checks[CmdCoordinates], shell.showCoordinates);
        ASSERT_EQ(fake::texts[CmdIterationsLabel], "Iterationen: " + std::to_string(st.params.maxIterations) +
                                                       (iterationsChosen != 0 ? " (automatisch)" : ""));
        ASSERT_EQ(fake::checks[CmdAutoIterations], shell.autoIterations);
        ASSERT_EQ(fake::texts[CmdBailoutLabel], "Grenzwert: " + formatFixed(st.params.bailout, 1));
        ASSERT_EQ(fake::texts[CmdIntensityLabel], "Stärke: " + formatFixed(st.intensity, 4));
        ASSERT_EQ(shell.formulaWindowOpen, fake::formulaOpen);
    }
};

TEST_F(ShellSoak, RandomUseKeepsTheStateSound)
{
    start("-w 64 -h 48");
    fake::checks[CmdCycling] = false;
    fake::checks[CmdCoordinates] = false;
    auto slowest = Clock::duration::zero();
    for (int step = 0; step < 4000; ++step) {
        const auto before = Clock::now();
        act();
        slowest = std::max(slowest, Clock::now() - before);
        checkInvariants(step);
        if (HasFatalFailure()) return;
    }
    // Restarts cut the row in flight short, whatever the iteration limit.
    EXPECT_LT(slowest, std::chrono::seconds(2));
}

}  // namespace

namespace {

// Renders that never finish: the centre of the view is inside the set, the
// cycle test is off and the limit is 2^31 - 1. Every command, glide and the
// exit must still take effect at once.
class SlowSoak : public ShellTest {
protected:
    std::mt19937 random{20261223};
    int pick(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }

    void act()
    {
        const int choice = pick(100);
        if (choice < 30) {
            static const int32_t ids[] = {CmdZoomIn,
                                          CmdZoomOut,
                                          CmdStepBack,
                                          CmdStepBack,
                                          CmdInitialView,
                                          CmdNoAnimation,
                                          CmdOneSecondAnimation,
                                          CmdDynamicAnimation,
                                          CmdIterationsMore,
                                          CmdMandelbrot,
                                          CmdNewton,
                                          CmdMandelbrot3};
            handleCommand(ids[pick(static_cast<int>(std::size(ids)))]);
        } else if (choice < 40) {
            rightButtonUp(static_cast<uint16_t>(pick(64)), static_cast<uint16_t>(pick(48)));
        } else if (choice < 50) {
            leftButtonDown(static_cast<uint16_t>(pick(64)), static_cast<uint16_t>(pick(48)));
            mouseMoved(static_cast<uint16_t>(pick(64)), static_cast<uint16_t>(pick(48)), true);
            leftButtonUp(static_cast<uint16_t>(pick(64)), static_cast<uint16_t>(pick(48)));
        } else if (choice < 55) {
            shell.zoomFps = pick(3) == 0 ? 0 : 30;
        } else {
            // Time passes: glides run out (the one-second glide after 1000 ms,
            // at once with -zfps 0) while rows of the new job are in flight.
            fake::now += static_cast<uint32_t>(pick(1500));
            mainLoopPass();
        }
    }
};

TEST_F(SlowSoak, CommandsGlidesAndTheExitNeverWaitForRowsInFlight)
{
    start("-w 64 -h 48 -n 4 -i 2147483647 -p 0 -x -0.2 -y 0 -r 0.1");
    auto slowest = Clock::duration::zero();
    // Rows in flight everywhere before the first action.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int step = 0; step < 400; ++step) {
        const auto before = Clock::now();
        act();
        slowest = std::max(slowest, Clock::now() - before);
        ASSERT_LE(s().rowsRendered.load(), s().height);
    }
    // A glide that runs out with every worker busy on the new job.
    handleCommand(CmdOneSecondAnimation);
    rightButtonUp(10, 10);
    mainLoopPass();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    fake::now += 1001;
    auto before = Clock::now();
    mainLoopPass();
    slowest = std::max(slowest, Clock::now() - before);
    EXPECT_FALSE(isZoomAnimating(s()));
    before = Clock::now();
    stopViewer();
    started = false;
    slowest = std::max(slowest, Clock::now() - before);
    // Waiting for one of these rows would take years; a cut takes milliseconds.
    EXPECT_LT(slowest, std::chrono::seconds(2));
}

}  // namespace
