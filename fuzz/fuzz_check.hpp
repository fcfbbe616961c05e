#pragma once

// Invariant checks inside fuzz targets: a broken one prints what broke and aborts, which
// libFuzzer reports as a crash and keeps the input.

#include <cstdio>
#include <cstdlib>

#define LOCKMERE_FUZZ_CHECK(condition)                                                       \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
