#include "render/kinds.h"

#include <array>

#include "render/rows.h"

namespace {

constexpr InitialView mandelbrotView{-0.7, 0.0, 1.5};
constexpr InitialView centredView{0.0, 0.0, 1.5};

// In the order of FractalType, so that a kind is its own index.
constexpr std::array<FractalKind, 10> kinds{{
    {Blank, false, false, false, false, centredView, scalarBlankRow, nullptr, nullptr},
    {Mandelbrot, false, false, false, false, mandelbrotView, scalarQuadraticRow,
     &LaneKernels::quadratic, &LaneKernels::quadraticPeriodic},
    {MandelbrotSmooth, false, true, false, false, mandelbrotView, scalarSmoothRow,
     &LaneKernels::smooth, &LaneKernels::smoothPeriodic},
    {MandelbrotPower, false, false, true, false, centredView, scalarPowerRow,
     &LaneKernels::power, &LaneKernels::powerPeriodic},
    {Julia, true, false, false, false, centredView, scalarQuadraticRow,
     &LaneKernels::quadratic, &LaneKernels::quadraticPeriodic},
    {JuliaSmooth, true, true, false, false, centredView, scalarSmoothRow,
     &LaneKernels::smooth, &LaneKernels::smoothPeriodic},
    {JuliaPower, true, false, true, false, centredView, scalarPowerRow,
     &LaneKernels::power, &LaneKernels::powerPeriodic},
    // Newton has no cycle test: its orbits settle on a root anyway.
    {Newton, false, false, false, false, centredView, scalarNewtonRow,
     &LaneKernels::newton, &LaneKernels::newton},
    {FormulaWithC, false, false, false, true, centredView, scalarFormulaRow,
     &LaneKernels::formula, &LaneKernels::formulaPeriodic},
    {FormulaOfZ, true, false, false, true, centredView, scalarFormulaRow,
     &LaneKernels::formula, &LaneKernels::formulaPeriodic},
}};

static_assert([] {
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (static_cast<std::size_t>(kinds[i].type) != i) return false;
    return true;
}());

}  // namespace

const FractalKind* fractalKind(int32_t type)
{
    if (type < 0 || static_cast<std::size_t>(type) >= kinds.size()) return nullptr;
    return &kinds[static_cast<std::size_t>(type)];
}

int32_t fractalKindCount()
{
    return static_cast<int32_t>(kinds.size());
}
