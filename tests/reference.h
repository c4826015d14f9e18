#pragma once
// The plain computation, for comparing with what the kernels and the engine
// produce: the maps as simple loops of their own, and cells of a whole
// picture pixel by pixel.

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/constants.h"
#include "base/power.h"
#include "render/escape.h"
#include "render/newton.h"
#include "render/params.h"

// The orbit of z^2 + c: the escaping iterate z_n, or n = maxIterations when
// it did not escape (a limit below 0 runs nothing and reports z0 at n = 0).
struct PlainOrbit {
    int32_t n;
    double x;
    double y;
};

inline PlainOrbit quadraticOrbitPlain(int32_t maxIterations, Complex z0, Complex c, double bailout)
{
    double x = z0.re;
    double y = z0.im;
    int32_t n = 0;
    while (n < maxIterations) {
        const double xx = x * x;
        const double yy = y * y;
        if (xx + yy > bailout) break;
        const double xy = x * y;
        x = (xx - yy) + c.re;
        y = (xy + xy) + c.im;
        ++n;
    }
    return {n, x, y};
}

inline int32_t escapeQuadraticPlain(int32_t maxIterations, Complex z0, Complex c, double bailout)
{
    const PlainOrbit orbit = quadraticOrbitPlain(maxIterations, z0, c, bailout);
    return orbit.n == maxIterations ? 0 : orbit.n;
}

inline float escapeSmoothPlain(int32_t maxIterations, Complex z0, Complex c, double bailout)
{
    const PlainOrbit orbit = quadraticOrbitPlain(maxIterations, z0, c, bailout);
    return orbit.n == maxIterations ? 0.0f : smoothValue(orbit.n, orbit.x, orbit.y);
}

// One powerStep per unit of |n|, without looking for repeats. The steps are
// the library's one copy, so that the NaN an operation on two of them passes
// on is the same as in complexPowInt.
inline Complex complexPowIntPlain(Complex z, int32_t n)
{
    if (n == 0) return z;
    Complex w = z;
    double d = 0.0;
    uint32_t steps = static_cast<uint32_t>(n) - 1u;
    if (n < 0) {
        d = z.re * z.re + z.im * z.im;
        w = {z.re / d, -(z.im / d)};
        steps = (0u - static_cast<uint32_t>(n)) - 1u;
    }
    for (uint32_t i = 0; i < steps; ++i) w = powerStep(z, d, n < 0, w);
    return w;
}

// Newton's method for z^3 - 1, step by step.
inline int32_t newtonCubicPlain(int32_t maxIterations, Complex z0)
{
    double x = z0.re;
    double y = z0.im;
    for (int32_t n = 0; n < maxIterations; ++n) {
        const double tx = 3.0 * x;
        const double ty = 3.0 * y;
        const double dRe = tx * x - ty * y;
        const double dIm = tx * y + x * ty;
        const double sRe = x * x - y * y;
        const double sIm = x * y + x * y;
        const double cRe = sRe * x - sIm * y;
        const double cIm = sIm * x + sRe * y;
        const double fRe = cRe - 1.0;
        const double fIm = cIm;
        const double den = dIm * dIm + dRe * dRe;
        const double qRe = (fRe * dRe + fIm * dIm) / den;
        const double qIm = (dRe * fIm - dIm * fRe) / den;
        const double nx = x - qRe;
        const double ny = y - qIm;
        const double t = newtonTolerance;
        if (x - t <= nx && nx <= x + t && y - t <= ny && ny <= y + t) return n;
        x = nx;
        y = ny;
    }
    return 0;
}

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
inline void referencePicture(const FractalParams& p, int32_t width, int32_t height, double centreX, double centreY,
                             double radius, std::vector<int32_t>& cells)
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
