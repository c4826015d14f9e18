/*
 * Number texts are built with std::to_chars, which ignores the locale, in buffers on the stack;
 * shellQuoted prepares text for a command line.
 */
#include "shell/format.h"

#include <charconv>
#include <cmath>

std::string formatFixed(double value, int decimals)
{
    // Spelled out here because the C++ libraries may write a NaN differently.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // 309 integer digits at most, a sign, a point and the decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatFixedOrScientific(double value, int decimals)
{
    const std::string fixed = formatFixed(value, decimals);
    if (value == 0.0 || !std::isfinite(value)) return fixed;
    // Digits count from the first nonzero one, trailing zeros included. With 6 decimals 0.00012345
    // gives "0.000123", three digits, so the result is "1.234500e-04". If all digits round to
    // zero, first is npos, the loop does not run and the scientific form is used.
    const std::size_t first = fixed.find_first_of("123456789");
    int significant = 0;
    for (std::size_t i = first; i < fixed.size(); ++i) significant += fixed[i] != '.';
    if (first != std::string::npos && significant >= 4) return fixed;
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, decimals);
    return std::string(buffer, result.ptr);
}

std::string formatShortest(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string formatShortest(float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so the quoting closes, adds an escaped quote
    // and reopens: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
