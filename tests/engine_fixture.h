/*
 * Drives one real engine state per test: start() builds it, view() moves it, waitComplete() polls
 * its row counter, and TearDown() ends it. Call start() first, because the other helpers
 * dereference the state without checking it.
 */
#pragma once
// A running engine of its own size, with its workers, for one test.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/options.h"
#include "app/startup.h"
#include "render/state.h"
#include "render/workers.h"

class EngineTest : public testing::Test {
protected:
    std::unique_ptr<FractalState> state;

    void start(int32_t width, int32_t height, int32_t workers = 1)
    {
        state = std::make_unique<FractalState>(width, height, workers);
        initState(*state);
    }

    void TearDown() override
    {
        // Still null when a test never called start().
        if (state != nullptr) {
            shutdownState(*state);
            state.reset();
        }
    }

    // Waits for the current render; fails the test after a minute.
    bool waitComplete()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (state->rowsRendered.load(std::memory_order_acquire) < state->height) {
            if (std::chrono::steady_clock::now() > deadline) {
                // ADD_FAILURE records the failure but does not leave the test, so the caller must
                // look at the returned false.
                ADD_FAILURE() << "render did not complete";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void view(double centreX, double centreY, double radius)
    {
        state->centreX = centreX;
        state->centreY = centreY;
        state->radius = radius;
    }

    std::vector<int32_t> cells(const RenderJob& job) const
    {
        // Widening the width first makes the product a size_t; 50000 x 50000 would not fit in 32
        // bits.
        return std::vector<int32_t>(job.cells, job.cells + static_cast<std::size_t>(job.width) * job.height);
    }
};
