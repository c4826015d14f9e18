/*
 * Serves time through one replaceable function pointer, initially the steady clock.
 */
#include "base/clock.h"

#include <chrono>
#include <thread>

namespace {

uint32_t steadyTicks()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits, so 4294967296 ms reads as 0 again.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TickSource tickSource = steadyTicks;

}  // namespace

uint32_t tickCount()
{
    return tickSource();
}

void setTickSource(TickSource source)
{
    tickSource = source != nullptr ? source : steadyTicks;
}

void sleepOneMillisecond()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
