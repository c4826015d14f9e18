/*
 * Runs the shared logarithm and smooth-value templates on one lane.
 */
#include "render/smooth_log.h"

#include "base/one_lane.h"
#include "render/escape.h"
#include "render/smooth_value.h"

double smoothLog(double x)
{
    return smooth::log<OneLane>(x);
}

float smoothValue(int32_t n, double x, double y)
{
    // Rounded to float first, as value expects: 16777217 becomes 16777216.
    const double count = static_cast<double>(static_cast<float>(n));
    return static_cast<float>(smooth::value<OneLane>(count, x, y));
}
