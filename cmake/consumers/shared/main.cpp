// Calls the shared library, which runs code of both static libraries.
#include <iostream>

#include "stationdates.h"

int main() {
  std::cout << "shared library: " << describe_day(2019, 1, 13) << '\n';
  return 0;
}
