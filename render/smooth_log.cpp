#include "render/smooth_log.h"

#include "render/escape.h"
#include "render/smooth_value.h"

namespace {

// Plain doubles for the arithmetic of render/smooth_value.h.
struct OneLane {
    using Vec = double;
    static constexpr int lanes = 1;
    static Vec set1(double v) { return v; }
    static Vec load(const double* p) { return *p; }
    static void store(double* p, Vec v) { *p = v; }
    static Vec add(Vec a, Vec b) { return a + b; }
    static Vec sub(Vec a, Vec b) { return a - b; }
    static Vec mul(Vec a, Vec b) { return a * b; }
    static Vec div(Vec a, Vec b) { return a / b; }
    static Vec toFloat(Vec a) { return static_cast<double>(static_cast<float>(a)); }
};

}  // namespace

double smoothLog(double x)
{
    return smooth::log<OneLane>(x);
}

float smoothValue(int32_t n, double x, double y)
{
    const double count = static_cast<double>(static_cast<float>(n));
    return static_cast<float>(smooth::value<OneLane>(count, x, y));
}
