#pragma once
// The typed texts of the formula language with their outcome: "" for an
// accepted text, else the message of the warning box.

#include <utility>

inline constexpr std::pair<const char*, const char*> formulaOutcomes[] = {
    {"z^2+c", ""},
    {"(z+1)/(z-1)", ""},
    {"2z(z+1)", ""},
    {"(0-1)z+c", ""},
    {"z^(0-2)+c", ""},
    {"z^2+0.25", ""},
    {"2^3^2", ""},
    {"z)+(c", ""},
    {"((z))", ""},
    {"-z", "Ungültiger Funktionsterm"},
    {"z * -1", "Ungültiger Funktionsterm"},
    {"z+", "Ungültiger Funktionsterm"},
    {"z++c", "Ungültiger Funktionsterm"},
    {"z()", "Ungültiger Funktionsterm"},
    {"(z+1", "Unvollständige Klammersetzung"},
    {"z+1)", "Unvollständige Klammersetzung"},
    {"x+1", "Ungültiger Token: x"},
    {"Z^2", "Ungültiger Token: Z"},
    {"z^2,5", "Ungültiger Token: ,"},
    {"sin(z)", "Ungültiger Token: s"},
    {"2e3", "Ungültiger Token: e"},
    {"x+(z", "Ungültiger Token: x"},           // kinds before brackets
    {"(z+", "Unvollständige Klammersetzung"},  // brackets before operands
    {"", "Ungültiger Funktionsterm"},          // no value at all
    {"()", "Ungültiger Funktionsterm"},
    {"(())", "Ungültiger Funktionsterm"},
};
