#pragma once
// f(0), f(1), ... f(V - 1) with each index a constant, so that arrays of V
// vectors stay in registers. (An index type of our own: nothing here may
// become a function shared between units built for different instruction
// sets.)

#include <utility>

namespace lanes {
namespace {

template <int I>
struct Index {
    constexpr operator int() const { return I; }
};

template <class F, int... I>
inline void eachOf(F&& f, std::integer_sequence<int, I...>)
{
    (f(Index<I>{}), ...);
}

template <int V, class F>
inline void each(F&& f)
{
    eachOf(f, std::make_integer_sequence<int, V>{});
}

}  // namespace
}  // namespace lanes
