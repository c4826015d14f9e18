#pragma once
// The millisecond tick count: 32 bits, wrapping. Back-ends and tests may
// replace its source (GetTickCount, a fake clock).

#include <cstdint>

using TickSource = uint32_t (*)();

uint32_t tickCount();
void setTickSource(TickSource source);  // nullptr restores the steady clock
void sleepOneMillisecond();
