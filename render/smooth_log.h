#pragma once
// A natural logarithm of our own. C runtimes differ in the last bit of log(),
// and the smooth value rounds it to single precision; this one is plain IEEE
// double arithmetic, so every platform gets the same cells.

double smoothLog(double x);
