#pragma once
// printf-style number texts for the menu labels and the coordinates, the
// same on every C runtime and in every locale ('.' as the decimal point).

#include <string>

// "%.*f": every digit, however large the value; "nan", "inf", "-inf" otherwise.
std::string formatFixed(double value, int decimals);

// "%.*f", or "%.*e" when the fixed form would show fewer than four
// significant digits of a value that is not 0.
std::string formatFixedOrScientific(double value, int decimals);

// The shortest text that reads back to the same value (strtod, strtof).
std::string formatShortest(double value);
std::string formatShortest(float value);

// The text as one word of a POSIX shell: between single quotes, each quote
// written as '\''.
std::string shellQuoted(const std::string& text);
