#pragma once
// Cells of a whole picture computed the plain way, pixel by pixel, for
// comparing with what the engine produces.

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/params.h"
#include "render/escape.h"
#include "render/newton.h"

inline int32_t referenceCount(int32_t n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(n) << 4);
}

inline int32_t referenceSmooth(float v)
{
    const double t = std::trunc(16.0 * static_cast<double>(v));
    return (t >= -2147483648.0 && t <= 2147483647.0) ? static_cast<int32_t>(t) : INT32_MIN;
}

// Kinds outside 1 to 7 leave `cells` as given (Blank clears them).
inline void referencePicture(const FractalParams& p, int32_t width, int32_t height, double centreX,
                             double centreY, double radius, std::vector<int32_t>& cells)
{
    cells.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double step = (radius + radius) / height;
    const double originX = centreX - ((width * step) * 0.5);
    const double originY = centreY - ((height * step) * 0.5);
    const bool periodic = p.periodicityCheck != 0;
    const Complex seed{p.seedX, p.seedY};
    for (int32_t r = 0; r < height; ++r) {
        const double y = originY + r * step;
        double x = originX;
        for (int32_t i = 0; i < width; ++i, x += step) {
            const Complex pixel{x, y};
            int32_t& cell = cells[static_cast<std::size_t>(r) * width + i];
            const bool julia = p.type == Julia || p.type == JuliaSmooth || p.type == JuliaPower;
            const Complex z0 = julia ? pixel : Complex{0, 0};
            const Complex c = julia ? seed : pixel;
            switch (p.type) {
            case Blank: cell = 0; break;
            case Mandelbrot:
            case Julia:
                cell = referenceCount(periodic ? escapeQuadraticPeriodic(p.maxIterations, z0, c, p.bailout)
                                               : escapeQuadraticPlain(p.maxIterations, z0, c, p.bailout));
                break;
            case MandelbrotSmooth:
            case JuliaSmooth:
                cell = referenceSmooth(periodic ? escapeSmoothPeriodic(p.maxIterations, z0, c, p.bailout)
                                                : escapeSmoothPlain(p.maxIterations, z0, c, p.bailout));
                break;
            case MandelbrotPower:
            case JuliaPower:
                cell = referenceCount(periodic ? escapePowerPeriodic(p.maxIterations, p.exponent, z0, c, p.bailout)
                                               : escapePower(p.maxIterations, p.exponent, z0, c, p.bailout));
                break;
            case Newton: cell = referenceCount(newtonCubicPlain(p.maxIterations, pixel)); break;
            default: break;
            }
        }
    }
}
