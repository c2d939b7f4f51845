#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with a message when an invariant of the code under test fails: libFuzzer
// reports the abort as a crash and saves the input that caused it.
#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, \
                   #condition);                                                  \
      std::abort();                                                              \
    }                                                                            \
  } while (false)
