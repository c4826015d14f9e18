#pragma once
// A broken rule is a finding like a crash: say which, then stop.

#include <cstdio>
#include <cstdlib>

#define require(rule)                                                               \
    do {                                                                            \
        if (!(rule)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #rule); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)
