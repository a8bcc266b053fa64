// The fuzz targets' check: a failed one aborts, so that the fuzzer keeps the
// input and prints the stack.
#pragma once

#include <cstdio>
#include <cstdlib>

#define KOVEX_FUZZ_CHECK(bCondition)                                                           \
    do {                                                                                       \
        if (!(bCondition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #bCondition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)
