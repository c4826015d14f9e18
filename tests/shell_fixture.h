/*
 * Gives each test a viewer to drive: start() clears the shell's globals, installs the fakes and
 * launches it, and s() then reaches its state. Drawing runs alongside the test, so waitRendered()
 * comes before any look at the cells.
 */
#pragma once
// The shell started on the fake platform, with real workers.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/options.h"
#include "app/startup.h"
#include "base/clock.h"
#include "fake_platform.h"
#include "render/state.h"
#include "shell/commands.h"
#include "shell/main_loop.h"
#include "shell/shell_state.h"

class ShellTest : public testing::Test {
protected:
    bool started = false;

    FractalState& start(const std::string& line = "")
    {
        resetShellVariables();
        fake::install();
        started = startViewer(line);
        EXPECT_TRUE(started);
        return *fractalState;
    }

    void TearDown() override
    {
        // Tests that start several viewers call TearDown() themselves and the framework calls it
        // again; the flag keeps stopViewer() to one call per start.
        if (started) stopViewer();
        started = false;
        setTickSource(nullptr);
        resetShellVariables();
    }

    FractalState& s() { return *fractalState; }

    void waitRendered()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        // The acquire load keeps later reads of the cells from moving ahead of it.
        while (s().rowsRendered.load(std::memory_order_acquire) < s().height) {
            // A timeout returns from this function only; the caller carries on.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "render did not complete";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Check marks of the "Fraktal" menu.
    static std::vector<int32_t> fractalMarks()
    {
        std::vector<int32_t> ids;
        // Counts on the menu's ids forming one range, both ends included.
        for (int32_t id : fake::checked())
            if (id >= CmdMandelbrot && id <= CmdFormula) ids.push_back(id);
        return ids;
    }
};
