#pragma once
// The viewer's options as --help lists them, shared by the viewer and
// zeltrix-render.

#include <string>

// "The viewer's options, ..." and a line for each option. The headless text
// marks what a picture without a window leaves unused and names the formula
// kinds of --formula.
std::string viewerOptionsHelp(bool headless);

// The release, e.g. "0.1.0".
const char* zeltrixVersion();
