#include "render/smooth_log.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

// ln 2 split so that e * ln2Hi is exact for every binary exponent e.
constexpr double ln2Hi = 0x1.62e42fee00000p-1;
constexpr double ln2Lo = 0x1.a39ef35793c76p-33;
constexpr double sqrt2 = 0x1.6a09e667f3bcdp+0;

}  // namespace

double smoothLog(double x)
{
    if (x != x || x < 0.0) return std::numeric_limits<double>::quiet_NaN();
    if (x == 0.0) return -std::numeric_limits<double>::infinity();
    if (x == std::numeric_limits<double>::infinity()) return x;

    // x = m * 2^e with m in (sqrt(1/2), sqrt(2)].
    int e = 0;
    uint64_t bits = std::bit_cast<uint64_t>(x);
    if ((bits >> 52) == 0) {  // subnormal
        x *= 0x1p54;
        bits = std::bit_cast<uint64_t>(x);
        e = -54;
    }
    e += static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    double m = std::bit_cast<double>((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    if (m > sqrt2) {
        m *= 0.5;
        ++e;
    }

    // ln(1 + f) = 2 atanh(s) with s = f / (2 + f), |s| < 0.172:
    // ln(1 + f) = f - (f^2/2 - s (f^2/2 + R)), R = sum 2 s^(2k) / (2k + 1).
    const double f = m - 1.0;  // exact
    const double s = f / (2.0 + f);
    const double z = s * s;
    double r = 2.0 / 25.0;
    r = 2.0 / 23.0 + z * r;
    r = 2.0 / 21.0 + z * r;
    r = 2.0 / 19.0 + z * r;
    r = 2.0 / 17.0 + z * r;
    r = 2.0 / 15.0 + z * r;
    r = 2.0 / 13.0 + z * r;
    r = 2.0 / 11.0 + z * r;
    r = 2.0 / 9.0 + z * r;
    r = 2.0 / 7.0 + z * r;
    r = 2.0 / 5.0 + z * r;
    r = 2.0 / 3.0 + z * r;
    const double bigR = z * r;
    const double hfsq = 0.5 * f * f;
    const double k = static_cast<double>(e);
    return k * ln2Hi - ((hfsq - (s * (hfsq + bigR) + k * ln2Lo)) - f);
}
