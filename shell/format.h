#pragma once
// printf-style number texts for the menu labels and the coordinates, the
// same on every C runtime and in every locale ('.' as the decimal point).

#include <string>

// "%.*f": every digit, however large the value; "nan", "inf", "-inf" otherwise.
std::string formatFixed(double value, int decimals);
