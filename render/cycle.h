#pragma once
// The cycle test of the periodic kernels: z is compared with a reference
// taken at ever longer intervals, at n = 1, 3, 6, 10, 15, ... against
// z0, z1, z3, z6, z10, ...

#include <cstdint>

constexpr double cycleTolerance = 1e-15;

struct CycleTest {
    double refX;
    double refY;
    int32_t k = 0;  // steps since the reference was taken
    int32_t p = 1;  // steps between two comparisons

    // At every iteration, after the escape test failed: true when z is taken
    // as periodic.
    bool found(double x, double y)
    {
        if (k != p) return false;
        if (refX - cycleTolerance <= x && x <= refX + cycleTolerance &&
            refY - cycleTolerance <= y && y <= refY + cycleTolerance)
            return true;
        refX = x;
        refY = y;
        ++p;
        k = 0;
        return false;
    }

    // After every step of the map.
    void stepped() { ++k; }
};
