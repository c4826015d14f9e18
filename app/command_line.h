#pragma once
// The command line: literal option words followed by a number, in two passes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FractalState;

// The argument text after the program name, leading blanks and control
// characters removed; on Linux the arguments joined with single blanks.
std::string commandLineFromArguments(int argc, const char* const* argv, int first = 1);
std::string trimCommandLine(const std::string& text);

// Pass 1: -w, -h, -rfps, -zfps, -n into the shell variables.
void scanPass1(const std::string& line);
// Pass 2: the other fifteen options into the state and paletteChoice.
void scanPass2(const std::string& line, FractalState& state);

// The words of the line (split at blanks) of which no option of either pass
// read a character: no option word matched at the word's start with a
// number after it that scanned, and no number before it reached into it.
// "-iter" and "-x=-0.5" are unused; "-i500x" is used (its number took
// "500"), and so is "500" in "-i 500".
std::vector<std::string> unusedWords(const std::string& line);

// The conversions behind "%d", "%lf" and "%f": leading white space skipped,
// '.' as decimal point whatever the locale, the longest number that starts at
// text. Return the characters consumed, 0 when no number starts there.
std::size_t scanInt(const char* text, int32_t& value);
std::size_t scanDouble(const char* text, double& value);
std::size_t scanFloat(const char* text, float& value);
