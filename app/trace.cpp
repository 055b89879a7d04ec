#include "trace.h"

#include <iostream>

namespace vantora {

void print_line(std::string_view text) {
  std::cout << text << '\n';
}

}  // namespace vantora
