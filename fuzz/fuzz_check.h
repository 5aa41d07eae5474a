#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property is a crash to libFuzzer: say which one, then abort so the
// input is kept as an artifact.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
