/*
 * Holds the fixed table that says how each fractal type is drawn: its first view, its scalar row
 * function, its lane kernels and, for the types that go below the double limit, its deep settings.
 * fractalKind turns a type number into a pointer into that table, and callers such as setupJob
 * read the flags from there instead of switching on the type. The table is constexpr, so these
 * pointers hold for the whole run and may be read from several threads at once.
 */
#include "render/kinds.h"

#include <array>

#include "render/deep_view.h"
#include "render/rows.h"

namespace {

// The Mandelbrot set reaches from -2 to 0.25 on the real axis, so its view is centred left of 0.
constexpr InitialView mandelbrotView{-0.7, 0.0, 1.5};
constexpr InitialView centredView{0.0, 0.0, 1.5};

// The two flags must agree with pixelIsZ0 and usesExponent of the table entries that point here.
// The number after them is 2 for the quadratic kinds and 0 where the power comes from the
// parameters.
constexpr DeepKind mandelbrotDeep{false, false, 2, deepMaxIterations, &powerMaps};
constexpr DeepKind powerDeep{false, true, 0, deepMaxIterations, &powerMaps};
// Two orbits, the centre's and the seed's, in the same room.
constexpr DeepKind juliaDeep{true, false, 2, deepMaxIterations / 2, &powerMaps};
// 2^26 iterations at 64 bytes each fill the same 4 GiB as 2^27 at 32.
constexpr DeepKind juliaPowerDeep{true, true, 0, deepMaxIterations / 2, &powerMaps};

// In the order of FractalType, so that a kind is its own index.
constexpr std::array<FractalKind, 10> kinds{{
    {.type = Blank,
     .pixelIsZ0 = false,
     .smooth = false,
     .usesExponent = false,
     .usesFormula = false,
     .deep = nullptr,
     .initialView = centredView,
     .scalarRow = scalarBlankRow,
     .lanes = nullptr,
     .periodicLanes = nullptr},
    {.type = Mandelbrot,
     .pixelIsZ0 = false,
     .smooth = false,
     .usesExponent = false,
     .usesFormula = false,
     .deep = &mandelbrotDeep,
     .initialView = mandelbrotView,
     .scalarRow = scalarQuadraticRow,
     .lanes = &LaneKernels::quadratic,
     .periodicLanes = &LaneKernels::quadraticPeriodic},
    {.type = MandelbrotSmooth,
     .pixelIsZ0 = false,
     .smooth = true,
     .usesExponent = false,
     .usesFormula = false,
     .deep = &mandelbrotDeep,
     .initialView = mandelbrotView,
     .scalarRow = scalarSmoothRow,
     .lanes = &LaneKernels::smooth,
     .periodicLanes = &LaneKernels::smoothPeriodic},
    {.type = MandelbrotPower,
     .pixelIsZ0 = false,
     .smooth = false,
     .usesExponent = true,
     .usesFormula = false,
     .deep = &powerDeep,
     .initialView = centredView,
     .scalarRow = scalarPowerRow,
     .lanes = &LaneKernels::power,
     .periodicLanes = &LaneKernels::powerPeriodic},
    {.type = Julia,
     .pixelIsZ0 = true,
     .smooth = false,
     .usesExponent = false,
     .usesFormula = false,
     .deep = &juliaDeep,
     .initialView = centredView,
     .scalarRow = scalarQuadraticRow,
     .lanes = &LaneKernels::quadratic,
     .periodicLanes = &LaneKernels::quadraticPeriodic},
    {.type = JuliaSmooth,
     .pixelIsZ0 = true,
     .smooth = true,
     .usesExponent = false,
     .usesFormula = false,
     .deep = &juliaDeep,
     .initialView = centredView,
     .scalarRow = scalarSmoothRow,
     .lanes = &LaneKernels::smooth,
     .periodicLanes = &LaneKernels::smoothPeriodic},
    {.type = JuliaPower,
     .pixelIsZ0 = true,
     .smooth = false,
     .usesExponent = true,
     .usesFormula = false,
     .deep = &juliaPowerDeep,
     .initialView = centredView,
     .scalarRow = scalarPowerRow,
     .lanes = &LaneKernels::power,
     .periodicLanes = &LaneKernels::powerPeriodic},
    // Newton has no cycle test: its orbits settle on a root anyway.
    {.type = Newton,
     .pixelIsZ0 = false,
     .smooth = false,
     .usesExponent = false,
     .usesFormula = false,
     .deep = nullptr,
     .initialView = centredView,
     .scalarRow = scalarNewtonRow,
     .lanes = &LaneKernels::newton,
     .periodicLanes = &LaneKernels::newton},
    {.type = FormulaWithC,
     .pixelIsZ0 = false,
     .smooth = false,
     .usesExponent = false,
     .usesFormula = true,
     .deep = nullptr,
     .initialView = centredView,
     .scalarRow = scalarFormulaRow,
     .lanes = &LaneKernels::formula,
     .periodicLanes = &LaneKernels::formulaPeriodic},
    {.type = FormulaOfZ,
     .pixelIsZ0 = true,
     .smooth = false,
     .usesExponent = false,
     .usesFormula = true,
     .deep = nullptr,
     .initialView = centredView,
     .scalarRow = scalarFormulaRow,
     .lanes = &LaneKernels::formula,
     .periodicLanes = &LaneKernels::formulaPeriodic},
}};

// fractalKind indexes by type without comparing the type field, so an entry out of place would
// draw another kind's picture. With Julia (4) and JuliaSmooth (5) swapped, the build stops here at
// i = 4.
static_assert([] {
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (static_cast<std::size_t>(kinds[i].type) != i) return false;
    return true;
}());

}  // namespace

const FractalKind* fractalKind(int32_t type)
{
    // Types 0 to 9 pass; -1 and 10 give nullptr, so a caller with an unchecked type must test the
    // result, as setupJob does.
    if (type < 0 || static_cast<std::size_t>(type) >= kinds.size()) return nullptr;
    return &kinds[static_cast<std::size_t>(type)];
}

int32_t fractalKindCount()
{
    // One past the last valid type: fractalKind returns an entry for every number from 0 up to
    // this count less one.
    return static_cast<int32_t>(kinds.size());
}
