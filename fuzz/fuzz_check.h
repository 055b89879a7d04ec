// Checks for the fuzz targets: a failed check aborts, which libFuzzer reports with the input.
#ifndef VANTORA_FUZZ_FUZZ_CHECK_H
#define VANTORA_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "check failed: %s at %s:%d\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

#endif  // VANTORA_FUZZ_FUZZ_CHECK_H
