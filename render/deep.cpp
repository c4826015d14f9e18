#include "render/deep.h"

#include "render/job.h"
#include "render/kinds.h"

bool rendersDeep(const FractalParams& params)
{
    switch (params.type) {
    case Mandelbrot:
    case MandelbrotSmooth:
    case Julia:
    case JuliaSmooth: return true;
    case MandelbrotPower:
    case JuliaPower: return params.exponent >= 2 && params.exponent <= 6;
    default: return false;
    }
}
