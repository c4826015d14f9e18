#pragma once
// A parameter file or a PNG with the parameter chunk, read from a path.

#include <string>

#include "app/params_file.h"

// The file through the parameter reader, a piece at a time (a PNG of any
// size is walked, a text read up to its limit). False with error ("cannot
// read PATH: reason", or "PATH: line N: ..." with problem) when it fails.
bool readParamsAt(const std::string& path, ParamsRecord& record, ParamsProblem& problem, std::string& error);
