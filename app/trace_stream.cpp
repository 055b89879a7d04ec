// The trace's lines before main's set-up go to std::cout. The programs define their own
// print_line_before_set_up (program.cpp), so this file is linked only where no program.cpp is:
// the tests, the benchmarks and the fuzz targets.
#include <iostream>

#include "trace.h"

namespace vantora {

void print_line_before_set_up(std::string_view text) {
  std::cout << text << '\n';
}

}  // namespace vantora
