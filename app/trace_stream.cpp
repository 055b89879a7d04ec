// The trace's lines before main's set-up go to std::cout, for the tests, the benchmarks and the
// fuzz targets (trace.h).
#include <iostream>

#include "trace.h"

namespace vantora {

void print_line_before_set_up(std::string_view text) {
  std::cout << text << '\n';
}

}  // namespace vantora
